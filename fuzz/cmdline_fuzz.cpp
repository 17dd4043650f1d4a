// Argument lists into the command-line reader, one argument per line of the input, in a
// scratch directory of its own (a drop-file switch may name files there). Every list must end
// in a complete session or in a fatal error, never in a crash.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/session/cmdline.h"
#include "doorkit/testing/fake_door.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char scratch[] = "/tmp/talmo-cmdline-fuzz-XXXXXX";
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size && args.size() <= 8; ++i) {
    if (data[i] == '\n') {
      args.emplace_back();
    } else if (args.back().size() < 255) {
      args.back() += static_cast<char>(data[i]);
    }
  }
  talmo::FakeDoor fake(args);
  try {
    talmo::ProcessCommandLine(fake.door);
  } catch (const talmo::ProgramEnd& end) {
    if (end.exitCode != 255 && end.exitCode != 0) abort();
  }
  return 0;
}
