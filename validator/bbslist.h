// The BBS list entry of a visiting SysOp: the form, its review, and the record appended to
// BBSBASE.DAT.
//
// BBSBASE.DAT layout: 145-byte records, one after the other, nothing before, between or after.
// Every field is a counted string (length byte, then the characters); the bytes after the text
// within a field are zero.
//   offset size field
//        0   41 bbsName    the board's name, at most 40 characters
//       41   13 bbsNumber  its telephone number, at most 12 characters
//       54    9 software   the BBS software, at most 8 characters, upper case
//       63    6 maxBaud    the highest speed, digits only, at most 5 characters
//       69   76 features   special features, at most 75 characters, proper case
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/result.h"
#include "platform/sys.h"
#include "validator/bbslist_layout.h"
#include "validator/scans.h"

namespace talmo {

struct CharClasses;

inline constexpr size_t kBbsListEntrySize = bbsbase_record::kSize;

// The five answers of the form as the caller typed them.
struct BbsListForm {
  std::string name;
  std::string number;
  std::string software;
  std::string maxBaud;
  std::string features;
};

// One record of BBSBASE.DAT, its texts already cut to their capacities.
struct BbsListEntry {
  std::string bbsName;
  std::string bbsNumber;
  std::string software;
  std::string maxBaud;
  std::string features;
};

// The record made of the form: software raised to upper case, features in proper case, every
// text cut to its field.
BbsListEntry BuildBbsListEntry(const CharClasses& chars, const BbsListForm& form);

// The 145 bytes of the record.
std::array<uint8_t, kBbsListEntrySize> EncodeBbsListEntry(const BbsListEntry& entry);

// Where a saved entry goes: BBSBASE.DAT in the current directory, through the real system calls
// unless a test puts its own in between.
struct BbsListFile {
  std::string name = "BBSBASE.DAT";
  Sys* sys = &RealSys();
};

// Appends the record after the last whole record of the file (a partial one after them goes),
// creating the file when it is missing; a record that does not fit on the disk leaves nothing. An
// existing file that cannot be opened is left as it is: the result is a failure saying why.
// Other file errors end the run with the run-time error report.
Result AppendBbsListEntry(Door& door, const BbsListFile& file, const BbsListEntry& entry);

// Shows the form, lets the caller review and correct it, and saves or discards the entry.
// True only when the entry was saved; a file that cannot be opened is told to the caller and
// logged, and gives false. A saved entry is also copied to *saved when it is given.
bool EnterBbsListEntry(Door& door, bool withinUsa, const LogLine& log, const BbsListFile& file = {},
                       BbsListEntry* saved = nullptr);

}  // namespace talmo
