// Fatal start-up errors: the banner on the local screen, a five-line entry in the error log, a
// five-second pause for the SysOp to read it, and exit code 255 through the exit steps.
#pragma once

#include <string>

namespace talmo {

struct Door;
class DosFile;

// The numbered fatal errors. The link's own failures (31 no driver, 32 no serial device) are
// numbered where the link is opened.
enum FatalErrorNumber : int {
  kUnknownArgument = 2,
  kRefusedDropFile = 3,
  kDropFileNotFound = 4,
  kBadDropFile = 5,
  kDuplicateDirectives = 7,
  kBadHallOfFamePath = 8,
  kBadDropFileDirectory = 9,
  kBadHallOfFameNumber = 11,
  kHallOfFameOutOfRange = 12,
  kBadPort = 13,
  kLocalWithPort = 16,
  kBadIrqFormat = 17,
  kBadIrqAddress = 18,
  kBadAutoNumber = 19,
  kAutoTooSmall = 20,
};

// The message of a numbered fatal error, built with text where the number takes one; "" for
// numbers without a message.
std::string FatalErrorMessage(int number, const std::string& text);

// Shows the banner, logs the error, waits five seconds and ends the program with 255.
[[noreturn]] void FatalError(Door& door, int number, const std::string& text);

// Writes the entry of one numbered error to the open log (skipped when the log is not open) and
// shows the message on the local screen; true when the entry is in the log.
bool WriteErrorLog(Door& door, DosFile& log, int number, const std::string& message);

}  // namespace talmo
