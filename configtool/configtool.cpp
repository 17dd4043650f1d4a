// Placeholder configuration utility.
#include "configtool/configtool.h"

#include <cstdio>

namespace talmo {

int ConfigToolMain(int, char**) {
  std::printf("talmocfg: not built yet\n");
  return 1;
}

}  // namespace talmo
