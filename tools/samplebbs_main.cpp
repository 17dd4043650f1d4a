// talmo-samplebbs DIR: writes the demo's sample BBS under DIR (drive C of the demo).
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dosfile.h"
#include "tools/samplebbs.h"

int main(int argc, char** argv) {
  const talmo::SampleBbsCommand command =
      talmo::ParseSampleBbsArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (!command.write) {
    std::fputs(command.out.c_str(), stdout);
    std::fputs(command.err.c_str(), stderr);
    return command.exitCode;
  }
  const std::filesystem::path root = command.dir;
  for (const talmo::SampleFile& file : talmo::SampleBbsFiles()) {
    const std::filesystem::path path = root / file.path;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      std::fprintf(stderr, "talmo-samplebbs: %s: %s\n", path.parent_path().c_str(),
                   error.message().c_str());
      return 1;
    }
    talmo::DosFile out;
    if (out.OpenHost(path.string(), talmo::FileAccess::kWrite,
                     talmo::FileCreation::kCreateOrTruncate) != 0 ||
        out.Write(file.bytes.data(), file.bytes.size()) != 0 || out.Close() != 0) {
      std::fprintf(stderr, "talmo-samplebbs: %s\n", out.Describe().c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
