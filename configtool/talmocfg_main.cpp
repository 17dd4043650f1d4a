// talmocfg: writes TALMO.CFG.
#include "configtool/configtool.h"

int main(int argc, char** argv) { return talmo::ConfigToolMain(argc, argv); }
