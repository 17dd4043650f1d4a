// talmo-show: a read-only look at the host BBS's files for the SysOp — the users of a
// USERS.DAT, one user's fields, the validation levels, the BBS lists, and an audit of every
// account against the door's scans — in either the classic or the present-day Renegade layout.
// The work is pure: files come through ShowHost, text goes out.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace talmo {

class Clock;
class Environment;

// A file open for reading only, read from its start.
class ShowFile {
 public:
  virtual ~ShowFile() = default;
  // The size in bytes when it was opened.
  virtual int64_t Size() const = 0;
  // Fills the buffer from the file's position on, fewer bytes only at the end of the file; a
  // failure's message names the file.
  virtual Result Read(std::span<uint8_t> buffer, size_t* got) = 0;
  // The whole file as far as its size at opening, in place, where the host can give it without
  // a copy; empty where it cannot, and then it is Read.
  virtual std::span<const uint8_t> InPlace() { return {}; }
};

// How a file name is to be found.
enum class PathKind : uint8_t {
  // As the SysOp typed it on the command line.
  kHost,
  // A DOS path from TALMO.CFG or RENEGADE.DAT (or TALMO.CFG itself), found the way the door
  // finds it: drive mapping and case-insensitive lookup.
  kDos,
};

// Why a file could not be opened.
struct OpenFailure {
  // A message naming the file.
  std::string error;
  // There is no such file.
  bool missing = false;
  // The DOS error number of the failed open, 0 where the host gave none.
  int dosError = 0;
};

// What talmo-show needs of the host.
class ShowHost {
 public:
  virtual ~ShowHost() = default;
  // Opens a file for reading only; null with *failure filled in.
  virtual std::unique_ptr<ShowFile> Open(const std::string& path, PathKind kind,
                                         OpenFailure* failure) = 0;
  // Today's year on the local clock, which places the birth-date window as the door does.
  virtual int TodayYear() = 0;
  // Whether what is shown goes to a terminal that reads UTF-8 (the locale says so): text from
  // the BBS's files is then shown in its code page 437 characters rather than as \xNN.
  virtual bool Utf8Terminal() { return false; }
  // For a DOS path that failed to open, one line on where it led on this host: the host path
  // tried, or for a drive with no mapping the variable to set. Empty when the host cannot tell.
  // Asked only where it is shown, since finding out walks the path again.
  virtual std::string WhereItLed(const std::string& /*dosPath*/, const OpenFailure& /*failure*/) {
    return {};
  }
};

// The host's files, DOS paths resolved through env's drive mapping as the door resolves them,
// and the local date of clock.
std::unique_ptr<ShowHost> MakePosixShowHost(const Environment& env, Clock& clock);

// Reads a whole file, or at most limit bytes of it; a failure's message names the file.
Result ReadWholeShowFile(ShowFile& file, std::vector<uint8_t>* bytes, size_t limit = SIZE_MAX);

struct ShowOutcome {
  int exitCode = 0;
  std::string out;
  std::string err;
};

// Runs one command line (without the program name).
ShowOutcome RunShow(const std::vector<std::string>& args, ShowHost& host);

// The usage text.
std::string ShowUsage();

// The version line, as the other programs print theirs.
std::string ShowVersion();

}  // namespace talmo
