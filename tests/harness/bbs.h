// A Renegade BBS as the door reads it, built byte by byte from the record layouts (not by the
// door's own encoder), for process tests: TALMO.CFG in the BBS directory, RENEGADE.DAT under
// BBS\, USERS.DAT under BBS\DATA\ and SYSOP.LOG under BBS\LOGS\ (drive C: is the directory).
//
//   Bbs bbs;
//   bbs.users.push_back({.name = "NEW CALLER", .phone = "555-123-4567", ...});
//   InstallBbs(door, bbs);
//   ... run the door ...
//   EXPECT_EQ(UserField(door.ReadFile(kUsersFile), 0, UserOffset::kNote), "Validated by TALMO.");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace talmo::harness {

// Where InstallBbs puts the host files, relative to the BBS directory.
inline constexpr const char* kUsersFile = "BBS/DATA/USERS.DAT";
inline constexpr const char* kSysopLog = "BBS/LOGS/SYSOP.LOG";
inline constexpr const char* kRenegadeDat = "BBS/RENEGADE.DAT";

// One record of USERS.DAT; fields not named here are zero bytes.
struct BbsUser {
  std::string name = "";
  std::string password = "SECRET";
  std::string phone = "";
  std::string birthDate = "";
  std::string street = "";
  std::string zipCode = "";
  std::string note = "";
  uint8_t primaryLevel = 20;
  uint8_t secondaryLevel = 20;
};

// One validation level of RENEGADE.DAT.
struct BbsLevel {
  char letter;
  std::string description;
  uint8_t primaryLevel;
  uint8_t secondaryLevel;
  std::string levelText;
};

struct Bbs {
  char passLevel = 'B';
  char sysopLevel = 'C';
  char useSysopValidator = 'Y';
  std::vector<BbsUser> users = {};
  std::vector<BbsLevel> levels = {{'B', "Validated User", 50, 50, "VALID"},
                                  {'C', "Visiting SysOp", 80, 80, "SYSOP"}};
  // Lines already in SYSOP.LOG.
  std::string sysopLog = "";
};

// Byte offsets of the USERS.DAT fields the door reads or writes.
enum class UserOffset : size_t {
  kName = 0,
  kPassword = 74,
  kPhone = 95,
  kBirthDate = 108,
  kStreet = 135,
  kZipCode = 197,
  kNote = 316,
  kLevelText = 352,
  kPrimaryLevel = 451,
  kSecondaryLevel = 452,
};
inline constexpr size_t kUserRecordSize = 1567;
inline constexpr size_t kRenegadeDatSize = 9471;

// The bytes of one USERS.DAT record.
std::string UserRecordBytes(const BbsUser& user);
// The bytes of RENEGADE.DAT for these levels, naming BBS\DATA and BBS\LOGS on drive C:.
std::string RenegadeDatBytes(const Bbs& bbs);
// Writes TALMO.CFG and the host files into the door's BBS directory.
void InstallBbs(DoorRun& door, const Bbs& bbs);
// Writes a counted string (its length byte, then its characters) at offset in bytes.
void PutCounted(std::string& bytes, size_t offset, const std::string& text);
// Writes a 32-bit number, low byte first, at offset in bytes.
void PutLong(std::string& bytes, size_t offset, uint32_t value);
// The counted string of a field of record n in the bytes of USERS.DAT.
std::string UserField(const std::string& usersDat, size_t record, UserOffset field);

}  // namespace talmo::harness
