// talmo-show: a read-only look at the host BBS's files for the SysOp — the users of a
// USERS.DAT, one user's fields, the validation levels and the BBS lists — in either the classic
// or the present-day Renegade layout. The work is pure: file bytes in, text out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace talmo {

// Reads a whole host file; false with a message naming the file in *error when it cannot.
using ReadHostFile =
    std::function<bool(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)>;

struct ShowOutcome {
  int exitCode = 0;
  std::string out;
  std::string err;
};

// Runs one command line (without the program name).
ShowOutcome RunShow(const std::vector<std::string>& args, const ReadHostFile& read);

// The usage text.
std::string ShowUsage();

}  // namespace talmo
