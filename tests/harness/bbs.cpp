// Host files for process tests, written field by field at the offsets of the layouts.
#include "tests/harness/bbs.h"

namespace talmo::harness {

namespace {

// Offsets in RENEGADE.DAT and in one of its validation levels.
constexpr size_t kDataDirOffset = 0;
constexpr size_t kLogDirOffset = 123;
constexpr size_t kLevelsOffset = 7031;
constexpr size_t kLevelSize = 55;
constexpr size_t kLevelPrimaryOffset = 26;
constexpr size_t kLevelSecondaryOffset = 27;
constexpr size_t kLevelTextOffset = 46;
static_assert(kLevelsOffset + 26 * kLevelSize == 8461);

void PutCounted(std::string& bytes, UserOffset field, const std::string& text) {
  harness::PutCounted(bytes, static_cast<size_t>(field), text);
}

}  // namespace

void PutCounted(std::string& bytes, size_t offset, const std::string& text) {
  bytes[offset] = static_cast<char>(text.size());
  bytes.replace(offset + 1, text.size(), text);
}

void PutLong(std::string& bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

std::string UserRecordBytes(const BbsUser& user) {
  std::string record(kUserRecordSize, '\0');
  PutCounted(record, UserOffset::kName, user.name);
  PutCounted(record, UserOffset::kPassword, user.password);
  PutCounted(record, UserOffset::kPhone, user.phone);
  PutCounted(record, UserOffset::kBirthDate, user.birthDate);
  PutCounted(record, UserOffset::kStreet, user.street);
  PutCounted(record, UserOffset::kZipCode, user.zipCode);
  PutCounted(record, UserOffset::kNote, user.note);
  record[static_cast<size_t>(UserOffset::kPrimaryLevel)] = static_cast<char>(user.primaryLevel);
  record[static_cast<size_t>(UserOffset::kSecondaryLevel)] = static_cast<char>(user.secondaryLevel);
  return record;
}

std::string RenegadeDatBytes(const Bbs& bbs) {
  std::string bytes(kRenegadeDatSize, '\0');
  PutCounted(bytes, kDataDirOffset, "C:\\BBS\\DATA");
  PutCounted(bytes, kLogDirOffset, "C:\\BBS\\LOGS");
  for (const BbsLevel& level : bbs.levels) {
    size_t at = kLevelsOffset + kLevelSize * static_cast<size_t>(level.letter - 'A');
    PutCounted(bytes, at, level.description);
    bytes[at + kLevelPrimaryOffset] = static_cast<char>(level.primaryLevel);
    bytes[at + kLevelSecondaryOffset] = static_cast<char>(level.secondaryLevel);
    PutCounted(bytes, at + kLevelTextOffset, level.levelText);
  }
  return bytes;
}

void InstallBbs(DoorRun& door, const Bbs& bbs) {
  door.WriteFile("TALMO.CFG", std::string("C:\\BBS\\\r\n") + bbs.passLevel + "\r\n" +
                                  bbs.sysopLevel + "\r\n" + bbs.useSysopValidator + "\r\n");
  door.WriteFile(kRenegadeDat, RenegadeDatBytes(bbs));
  std::string users;
  for (const BbsUser& user : bbs.users) users += UserRecordBytes(user);
  door.WriteFile(kUsersFile, users);
  door.WriteFile(kSysopLog, bbs.sysopLog);
}

std::string UserField(const std::string& usersDat, size_t record, UserOffset field) {
  size_t at = record * kUserRecordSize + static_cast<size_t>(field);
  if (at >= usersDat.size()) return "";
  size_t length = static_cast<uint8_t>(usersDat[at]);
  return usersDat.substr(at + 1, length);
}

}  // namespace talmo::harness
