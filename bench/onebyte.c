/* The reference program: the least a door can do. Its first byte reaches the link at once; then
 * it blocks reading the link until the caller leaves, which is all a door waiting for a key
 * needs to do. */
#include <unistd.h>

int main(void) {
  char buffer[256];
  if (write(1, "x", 1) != 1) return 1;
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
