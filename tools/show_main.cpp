// talmo-show: read-only views of a BBS's USERS.DAT, RENEGADE.DAT, VALIDATE.DAT and lists.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "tools/show.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto read = [](const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    talmo::DosFile file;
    if (file.OpenHost(path, talmo::FileAccess::kRead) != 0) {
      *error = file.Describe();
      return false;
    }
    int64_t size = file.Size();
    if (size < 0) {
      *error = file.Describe();
      return false;
    }
    bytes->resize(static_cast<size_t>(size));
    if (size > 0 && file.ReadExact(bytes->data(), bytes->size()) != 0) {
      *error = file.Describe();
      return false;
    }
    return true;
  };
  talmo::ShowOutcome outcome = talmo::RunShow(args, read);
  std::fputs(outcome.out.c_str(), stdout);
  std::fputs(outcome.err.c_str(), stderr);
  return outcome.exitCode;
}
