/* The start-up reference: the least a program can do before its first byte reaches the link. */
#include <unistd.h>

int main(void) { return write(1, "x", 1) == 1 ? 0 : 1; }
