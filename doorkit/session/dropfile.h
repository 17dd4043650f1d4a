// Drop files written by the BBS before it starts the door.
//
// Line kinds: text lines counted from 1, read with CR LF, LF alone or a mix of them (BBSes on
// Linux write LF only), a Ctrl-Z ends the text, each line is kept up to 255 characters, and
// lines past the end read as empty. Names are found without regard to case, so a lower-case
// "door.sys" or "dorinfo1.def" is read as well. Time lines may carry blanks and decimals
// ("    3600.00"); screen-length lines are whole numbers.
//
// Record kinds (little-endian, offsets from 0; bytes past the end of a short file read as 0):
//   PCBoard.Sys (/P): 84 name (25), 109 minutes (int16), 125 port ("0"-"4", 0-4 or "L").
//   LastUser.Dat (/O): 0 second name (36), 104 name (32), 173 screen length - 2,
//     1024 zero when local, 1026 port from 0, 1030 minutes (int16).
//   Older PCBoard.Sys (/1) and Auntie.Sys (/7): 10 "L" when local, 14 name (25),
//     76 seconds left as a Microsoft Binary Format single.
// Text fields are NUL-terminated or blank-padded.
//
// DOOR32.SYS (/T), the kind present-day BBSes write for native doors: 1 comm type (0 local,
// 1 serial, 2 telnet), 2 COM number or socket descriptor, 3 baud, 4 BBS id, 5 user record,
// 6 real name, 7 alias, 8 security level, 9 minutes left, 10 emulation, 11 node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmo {

struct Door;

// The extra step a line kind runs after its port digit.
enum class LineExtra : uint8_t {
  kNone,
  kAppendedName,   // UserName + " " + the extra line
  kNameAndDetail,  // appended name from the extra line, UserDetail from line 3
  kChain,          // local test on line 15, UserDetail "#" + line 1 + " " + line 3
  kNumber,         // UserDetail "#" + line 1, local test on line 5
  kLocalWord,      // "LOCAL" anywhere on the extra line
  kDoor32,         // comm type, handle and name choice of DOOR32.SYS
};

struct LineLayout {
  char letter;
  const char* fileName;
  int nameLine;
  int timeLine;
  bool timeInSeconds;
  int screenLine;  // 0: the kind gives no screen length
  int portLine;
  int portPosition;
  LineExtra extra;
  int extraLine;
};

// The layout of a line kind by its switch letter, or nullptr.
const LineLayout* FindLineLayout(char letter);

// What a line drop file says, before any of it reaches the session.
struct LineDropFacts {
  std::string name;
  int16_t minutes = 0;
  std::optional<uint8_t> screenLines;
  char portCharacter = 0;  // 0 when the line is shorter than the position
  std::string appendedName;
  bool appendName = false;
  std::optional<std::string> detail;
  bool localLogin = false;
  // DOOR32.SYS only.
  int commType = -1;
  int handle = -1;
};

// Splits a drop file into its lines.
std::vector<std::string> DropFileLines(std::string_view bytes);

// Reads a line drop file's facts; nullopt when a time, screen-length or DOOR32.SYS number line
// is not a number.
std::optional<LineDropFacts> ParseLineDropFile(std::string_view bytes, const LineLayout& layout);

struct PcboardRecord {
  std::string name;
  int16_t minutes = 0;
  uint8_t port = 0;
};
PcboardRecord DecodePcboardRecord(std::string_view bytes);

struct LastUserRecord {
  std::string secondName;
  std::string name;
  uint8_t screenLength = 0;
  uint8_t remote = 0;
  uint8_t port = 0;
  int16_t minutes = 0;
};
LastUserRecord DecodeLastUserRecord(std::string_view bytes);

struct OldPcboardRecord {
  bool local = false;
  std::string name;
  double seconds = 0;
};
OldPcboardRecord DecodeOldPcboardRecord(std::string_view bytes);

enum class RecordKind : uint8_t { kPcboard, kLastUser };

// The full name of the drop file for a drop-file switch; fatal errors 7 and 9. A file that is not
// there is fatal error 4 when it is read.
std::string ResolveDropFilePath(Door& door, const std::string& argument,
                                const std::string& fileName);

void ReadLineDropFile(Door& door, const std::string& argument, const std::string& fileName,
                      const LineLayout& layout);
void ReadRecordDropFile(Door& door, const std::string& argument, const std::string& fileName,
                        RecordKind kind);
void ReadOldPcboardFile(Door& door, const std::string& argument, const std::string& fileName);

// Handles the drop-file switches (readers, refused kinds, /9); false for any other letter.
bool HandleDropFileSwitch(Door& door, char letter, const std::string& argument);

// Exit step of the door core: blanks a PCBoard.Sys read by /P after its first 9 bytes when the
// caller dropped carrier, so the BBS sees that the caller has gone.
void DoorExitHandler(Door& door);

}  // namespace talmo
