// TALMO.CFG bytes into the door's reader: any file must give a valid configuration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "validator/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  talmo::ValidatorConfig config =
      talmo::ParseConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  bool levelsValid = config.passLevel >= 'A' && config.passLevel <= 'Z' &&
                     config.sysopLevel >= 'A' && config.sysopLevel <= 'Z';
  bool flagValid = config.useSysopValidator == 'Y' || config.useSysopValidator == 'N';
  if (!levelsValid || !flagValid || config.renegadeDir.size() > 255) std::abort();
  return 0;
}
