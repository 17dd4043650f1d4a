// The data files of present-day Renegade (1.19 to 1.40), decoded and changed field by field.
//
// Layout notes (all numbers little-endian, "string[n]" = length byte + n characters):
// - RENEGADE.DAT: 11392 bytes (1.19-1.25) or 11473 (1.30-1.40, zero padded); the fields read
//   here all lie in the first 11392 bytes. A smaller file is the classic layout.
//   275 DataPath string[40] (ends in a backslash), 357 LogsPath string[40], 808 BBS name
//   string[40], 849 SysOp name string[40], 880 version string[20] (installer text, may read
//   "1.XX": shown, never relied on), 1798 MultiNode Boolean, 4224 TimeAllow 256 x LongInt.
// - USERS.DAT: 562-byte records; record 0 is the new-user template, users start at 1; deleted
//   records (status bit 02h at 560) are reused, so a user is a number and a name together.
//   A text field the caller has not answered holds a single blank.
// - VALIDATE.DAT: 134-byte records keyed by a character "!" to "~".
// - BBSLIST.DAT: 595-byte records, kept sorted by name and numbered 1 to N.
// - MULTNODE.DAT: 228-byte node records; node n at record n - 1.
// Dates are local wall-clock seconds since 1970 with no time zone, every fourth year a leap year.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "validator/bbslist_layout.h"

namespace talmo {

inline constexpr size_t kCurrentConfigSize = 11392;
inline constexpr size_t kCurrentUserSize = 562;
inline constexpr size_t kCurrentLevelSize = 134;
inline constexpr size_t kCurrentBbsListSize = bbslist_record::kSize;
inline constexpr size_t kCurrentNodeSize = 228;
// Characters of a BBS name that BBSLIST.DAT keeps.
inline constexpr size_t kCurrentBbsNameCap = bbslist_record::kName.capacity;

// Birth dates that mean "not given" (1.19 to 1.25, and 1.30 on).
inline constexpr int32_t kBirthNotGivenOld = -2145916799;
inline constexpr int32_t kBirthNotGivenNew = -1869054590;

// The fields of RENEGADE.DAT the door uses.
struct CurrentConfig {
  std::string dataPath;
  std::string logsPath;
  std::string bbsName;
  std::string sysopName;
  std::string version;
  bool multiNode = false;
  std::array<int32_t, 256> timeAllow{};
};

// Decodes the first kCurrentConfigSize bytes (the span must hold at least that many).
CurrentConfig DecodeCurrentConfig(std::span<const uint8_t> bytes);

// One record of VALIDATE.DAT.
struct CurrentLevel {
  char key = 0;
  char expireTo = ' ';
  std::string description;
  std::string message;
  uint8_t newSL = 0, newDSL = 0, newMenu = 0;
  uint16_t expirationDays = 0;
  int32_t newFilePoints = 0, newCredit = 0;
  bool softAR = false, softAC = false;
  std::array<uint8_t, 4> newAR{};
  std::array<uint8_t, 3> newAC{};
};

CurrentLevel DecodeCurrentLevel(std::span<const uint8_t> record);
// Every record of a VALIDATE.DAT that is a whole number of records.
std::vector<CurrentLevel> DecodeCurrentLevels(std::span<const uint8_t> file);

// Field offsets of the 562-byte user record.
namespace current_user {
inline constexpr size_t kName = 0, kNameCap = 36;
inline constexpr size_t kRealName = 37, kRealNameCap = 36;
inline constexpr size_t kStreet = 74, kStreetCap = 30;
inline constexpr size_t kZip = 157, kZipCap = 10;
inline constexpr size_t kPhone = 168, kPhoneCap = 12;
inline constexpr size_t kNote = 330, kNoteCap = 35;
inline constexpr size_t kSubscription = 401;
inline constexpr size_t kExpireTo = 402;
inline constexpr size_t kSL = 406, kDSL = 407;
inline constexpr size_t kMenu = 415;
inline constexpr size_t kBirthDate = 418;
inline constexpr size_t kExpiration = 438;
inline constexpr size_t kTimeLeftToday = 452;
inline constexpr size_t kCredit = 470;
inline constexpr size_t kPassword = 478;
inline constexpr size_t kFilePoints = 530;
inline constexpr size_t kAR = 553;
inline constexpr size_t kAC = 557;
inline constexpr size_t kStatus = 560;
inline constexpr uint8_t kDeletedMask = 0x02;
}  // namespace current_user

// The application as the door's scans read it: a field the caller left as Renegade's single
// blank reads as empty; the birth date is MM/DD/YY text, empty when not given.
struct CurrentApplication {
  std::string name;
  std::string street;
  std::string zipCode;
  std::string phone;
  std::string birthDate;
  bool deleted = false;
};

CurrentApplication DecodeCurrentApplication(std::span<const uint8_t> record);

// Standard reflected CRC-32 (polynomial EDB88320h), as Renegade stores passwords.
uint32_t Crc32(std::string_view text);

// Renegade's seconds since 1970 for a local date and time.
int32_t RenegadeSeconds(int year, int month, int day, int hour, int minute, int second);
// The MM/DD/YY text of a stored birth date, empty for "not given" or a value outside 1901-2099.
std::string BirthDateText(int32_t seconds);
// The same text written into text, without making a string (an audit does it for every record);
// returns its length, 8 or 0.
size_t WriteBirthDateText(int32_t seconds, std::span<char, 8> text);
// The year of a stored birth date, 0 where its text is empty: all that the birth-date scan
// judges of a date the BBS wrote, so that an audit need not write the text of every one.
int BirthYear(int32_t seconds);

// What became of a level applied to a user record.
enum class LevelOutcome : uint8_t {
  kApplied,
  // No level with that key in VALIDATE.DAT.
  kMissingKey,
  // Renegade would refuse the level: expiry days without an expiry key, or a key without days.
  kExpiryMismatch,
  // Renegade would refuse the level: its expiry key names no level of VALIDATE.DAT.
  kUnknownExpiryLevel,
};

// Applies the level with the given key to the record exactly as the BBS does; on any outcome
// but kApplied the record is unchanged. nowSeconds is Renegade's "now".
LevelOutcome ApplyCurrentLevel(std::span<uint8_t> record, const std::vector<CurrentLevel>& levels,
                               char key, const std::array<int32_t, 256>& timeAllow,
                               int32_t nowSeconds);

// The fields of a new BBS list entry, as the door maps them from its own form.
struct CurrentBbsListEntry {
  int32_t userId = 0;
  std::string bbsName, sysopName, telnet, web, phone, software, speed, description1, description2;
  int32_t dateAdded = 0;
};

// Appends the entry the way the BBS does (a zero-filled record, then the whole file sorted by
// name with a plain byte comparison and numbered 1 to N) and returns the new file. A trailing
// partial record is kept at the end untouched.
std::vector<uint8_t> AddToBbsList(std::span<const uint8_t> file, const CurrentBbsListEntry& entry);

// The index of the node record that holds this user number and name, if any.
std::optional<size_t> FindNodeOfUser(std::span<const uint8_t> file, uint16_t userNumber,
                                     std::string_view name);
// Status bit 04h at 128: the node re-reads its user's record at the next menu.
inline constexpr size_t kNodeUserNumber = 0, kNodeUserName = 2, kNodeUserNameCap = 36,
                        kNodeStatus = 128;
inline constexpr uint8_t kNodeRereadMask = 0x04;

}  // namespace talmo
