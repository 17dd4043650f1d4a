// Argument lists into the command-line reader, one argument per line of the input, in a
// scratch directory of its own (a drop-file switch may name files there). Every list must end
// in a complete session or in a fatal error, never in a crash.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "doorkit/session/cmdline.h"
#include "doorkit/testing/fake_door.h"

namespace {

constexpr char kScratchPrefix[] = "/tmp/talmo-cmdline-fuzz-";

// Empties the scratch directory (the current one): each input starts from nothing, and the
// error log that fatal errors append to never grows past one input's entries.
void EmptyScratch() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(".", ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

// Takes the scratch directory away when the fuzzer ends.
void RemoveScratch() {
  std::error_code ignored;
  const std::filesystem::path scratch = std::filesystem::current_path(ignored);
  if (scratch.string().rfind(kScratchPrefix, 0) != 0) return;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string scratch = std::string(kScratchPrefix) + "XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr || chdir(scratch.c_str()) != 0) abort();
  atexit(RemoveScratch);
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
  {
    talmo::FakeDoor fake(args);
    try {
      talmo::ProcessCommandLine(fake.door);
    } catch (const talmo::ProgramEnd& end) {
      if (end.exitCode != 255 && end.exitCode != 0) abort();
    }
  }
  EmptyScratch();
  return 0;
}
