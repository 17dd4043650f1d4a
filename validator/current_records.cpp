#include "validator/current_records.h"

#include <algorithm>

#include "doorkit/session/le_bytes.h"
#include "validator/hostbytes.h"

namespace talmo {

namespace {

// RENEGADE.DAT offsets.
constexpr size_t kDataPath = 275, kLogsPath = 357, kBbsName = 808, kSysopName = 849, kVersion = 880,
                 kMultiNode = 1798, kTimeAllow = 4224;
// The time table holds 256 four-byte values and is the furthest read in the configuration, so its
// end bounds the offsets above.
static_assert(kTimeAllow + 256 * 4 <= kCurrentConfigSize);

// VALIDATE.DAT offsets.
constexpr size_t kLevelKey = 0, kLevelExpireTo = 1, kLevelDescription = 2, kLevelMessage = 33,
                 kLevelSL = 112, kLevelDSL = 113, kLevelMenu = 114, kLevelDays = 115,
                 kLevelFilePoints = 117, kLevelCredit = 121, kLevelSoftAR = 125, kLevelSoftAC = 126,
                 kLevelAR = 127, kLevelAC = 131;
static_assert(kLevelAC + 3 == kCurrentLevelSize);

static_assert(current_user::kStatus + 2 == kCurrentUserSize);

// AC bits the BBS lets a level set: restrictions 0-9 and exemptions 20-23.
constexpr uint8_t kSettingsMask[3] = {0xFF, 0x03, 0xF0};

constexpr int32_t kSecondsPerDay = 86400;
// Days from 1 January 1901 to 1 January 1970 with every fourth year a leap year.
constexpr int32_t kDays1901To1970 = 69 * 365 + 17;
constexpr int32_t kDaysPerCycle = 4 * 365 + 1;

// The year (0 to 3), month (0 to 11) and day of the month (0 on) of each day of a four-year
// cycle whose last year is the leap year, worked out month by month when the door is built:
// an audit turns a birth date into text for every record of the user file.
struct CycleDay {
  uint8_t year, month, day;
};
// Index 0 is 1 January of the cycle's first year. Index 59 gives {0, 2, 0}, 1 March of that year,
// while index 1154 gives {3, 1, 28}, the 29 February that only the last year has.
constexpr std::array<CycleDay, kDaysPerCycle> kCycleDays = [] {
  constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::array<CycleDay, kDaysPerCycle> days{};
  size_t at = 0;
  for (int year = 0; year < 4; ++year)
    for (int month = 0; month < 12; ++month)
      for (int day = 0; day < kMonthDays[month] + (month == 1 && year == 3 ? 1 : 0); ++day)
        days[at++] = {uint8_t(year), uint8_t(month), uint8_t(day)};
  return days;
}();

std::string UnansweredIsEmpty(const std::string& text) {
  return text == " " ? std::string() : text;
}

bool IsNoKey(char c) { return c == ' ' || c == '\0'; }

}  // namespace

CurrentConfig DecodeCurrentConfig(std::span<const uint8_t> bytes) {
  CurrentConfig config;
  config.dataPath = hostbytes::ReadCounted(bytes, {kDataPath, 40});
  config.logsPath = hostbytes::ReadCounted(bytes, {kLogsPath, 40});
  config.bbsName = hostbytes::ReadCounted(bytes, {kBbsName, 40});
  config.sysopName = hostbytes::ReadCounted(bytes, {kSysopName, 40});
  config.version = hostbytes::ReadCounted(bytes, {kVersion, 20});
  config.multiNode = bytes[kMultiNode] != 0;
  for (size_t level = 0; level < 256; ++level) {
    config.timeAllow[level] = le::ReadI32(bytes, kTimeAllow + 4 * level);
  }
  return config;
}

CurrentLevel DecodeCurrentLevel(std::span<const uint8_t> record) {
  CurrentLevel level;
  level.key = static_cast<char>(record[kLevelKey]);
  level.expireTo = static_cast<char>(record[kLevelExpireTo]);
  level.description = hostbytes::ReadCounted(record, {kLevelDescription, 30});
  level.message = hostbytes::ReadCounted(record, {kLevelMessage, 78});
  level.newSL = record[kLevelSL];
  level.newDSL = record[kLevelDSL];
  level.newMenu = record[kLevelMenu];
  level.expirationDays = le::ReadU16(record, kLevelDays);
  level.newFilePoints = le::ReadI32(record, kLevelFilePoints);
  level.newCredit = le::ReadI32(record, kLevelCredit);
  level.softAR = record[kLevelSoftAR] != 0;
  level.softAC = record[kLevelSoftAC] != 0;
  std::copy_n(record.begin() + kLevelAR, 4, level.newAR.begin());
  std::copy_n(record.begin() + kLevelAC, 3, level.newAC.begin());
  return level;
}

// Levels keep their file order, which matters when two share a key, because the lookup in
// ApplyCurrentLevel takes the first. Bytes after the last whole record are ignored: with 134-byte
// records, a 300-byte file gives two levels.
std::vector<CurrentLevel> DecodeCurrentLevels(std::span<const uint8_t> file) {
  std::vector<CurrentLevel> levels;
  for (size_t at = 0; at + kCurrentLevelSize <= file.size(); at += kCurrentLevelSize) {
    levels.push_back(DecodeCurrentLevel(file.subspan(at, kCurrentLevelSize)));
  }
  return levels;
}

CurrentApplication DecodeCurrentApplication(std::span<const uint8_t> record) {
  using namespace current_user;
  CurrentApplication application;
  application.name = hostbytes::ReadCounted(record, {kName, kNameCap});
  application.street = UnansweredIsEmpty(hostbytes::ReadCounted(record, {kStreet, kStreetCap}));
  application.zipCode = UnansweredIsEmpty(hostbytes::ReadCounted(record, {kZip, kZipCap}));
  application.phone = UnansweredIsEmpty(hostbytes::ReadCounted(record, {kPhone, kPhoneCap}));
  application.birthDate = BirthDateText(le::ReadI32(record, kBirthDate));
  application.deleted = (record[kStatus] & kDeletedMask) != 0;
  return application;
}

uint32_t Crc32(std::string_view text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : text) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Inverse of the day arithmetic used for birth dates, with month and day counted from 1. For 1
// March 1972 the years give 71 * 365 + 17 - 25202 = 730 days, the months add 59 and the leap day
// 1, so the result is 790 days after 1 January 1970.
int32_t RenegadeSeconds(int year, int month, int day, int hour, int minute, int second) {
  static constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int64_t years = year - 1901;
  int64_t days = years * 365 + years / 4 - kDays1901To1970;
  if (month >= 1 && month <= 12) days += kDaysBefore[month - 1];
  // The leap day of the current year counts only from March on; those of earlier years are already
  // in years / 4.
  if (month > 2 && year % 4 == 0) ++days;
  days += day - 1;
  int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  return static_cast<int32_t>(seconds);
}

namespace {

// The days of a stored birth date from 1 January 1901 on; false where its text is empty ("not
// given", or a day outside 1901-2099).
bool BirthDays(int32_t seconds, uint32_t* days) {
  if (seconds == kBirthNotGivenOld || seconds == kBirthNotGivenNew) return false;
  // 32-bit seconds reach back no further than December 1901 and on no further than 2038.
  int32_t since1970 = seconds / kSecondsPerDay;
  // Division truncates toward zero, so a time before 1970 that is not exactly midnight must move
  // back one day. Second -1 divides to day 0 but belongs to day -1, 31 December 1969.
  if (seconds % kSecondsPerDay < 0) --since1970;
  const int32_t since1901 = since1970 + kDays1901To1970;
  if (since1901 < 0 || since1901 >= 199 * 365 + 49) return false;
  *days = static_cast<uint32_t>(since1901);
  return true;
}

// The day of its four-year cycle and the year of a stored birth date; false where its text is
// empty.
bool BirthDay(int32_t seconds, const CycleDay** day, unsigned* year) {
  // For second 0 the day number is 25202, which is 17 whole cycles and 365 days. Entry 365 is 1
  // January of the cycle's second year, so the year is 1901 + 17 * 4 + 1 = 1970.
  uint32_t days = 0;
  if (!BirthDays(seconds, &days)) return false;
  *day = &kCycleDays[days % kDaysPerCycle];
  *year = 1901 + days / kDaysPerCycle * 4 + (*day)->year;
  return true;
}

}  // namespace

// Returns 0 when no date is given. Day 25202 gives 100811 / 1461 = 69 and so 1970, while the day
// before gives 68 and so 1969.
int BirthYear(int32_t seconds) {
  uint32_t days = 0;
  if (!BirthDays(seconds, &days)) return 0;
  // Every fourth year from 1904 on is a leap year, so year k after 1901 begins on day
  // (1461k + 3) / 4, and the year of a day needs neither the cycle's table nor its remainder:
  // the audit reads the year of every record.
  return static_cast<int>(1901 + (4 * days + 3) / kDaysPerCycle);
}

// Writes MM/DD/YY and returns 8, or returns 0 and leaves the buffer untouched when there is no
// date. No terminating zero is added, so callers must use the returned length.
size_t WriteBirthDateText(int32_t seconds, std::span<char, 8> text) {
  const CycleDay* found = nullptr;
  unsigned year = 0;
  if (!BirthDay(seconds, &found, &year)) return 0;
  const CycleDay& day = *found;
  // The two digits of each number below 100.
  static constexpr std::array<char, 200> kDigits = [] {
    std::array<char, 200> digits{};
    for (size_t n = 0; n < 100; ++n) {
      digits[2 * n] = static_cast<char>('0' + n / 10);
      digits[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return digits;
  }();
  const auto twoDigits = [&text](size_t at, unsigned value) {
    text[at] = kDigits[2 * value];
    text[at + 1] = kDigits[2 * value + 1];
  };
  // The table counts months and days from 0, hence the added 1.
  twoDigits(0, day.month + 1u);
  text[2] = '/';
  twoDigits(3, day.day + 1u);
  text[5] = '/';
  twoDigits(6, year % 100);
  return text.size();
}

std::string BirthDateText(int32_t seconds) {
  char text[8];
  return std::string(text, WriteBirthDateText(seconds, text));
}

LevelOutcome ApplyCurrentLevel(std::span<uint8_t> record, const std::vector<CurrentLevel>& levels,
                               char key, const std::array<int32_t, 256>& timeAllow,
                               int32_t nowSeconds) {
  using namespace current_user;
  auto byKey = [&](char wanted) {
    return std::find_if(levels.begin(), levels.end(),
                        [wanted](const CurrentLevel& level) { return level.key == wanted; });
  };
  auto found = byKey(key);
  if (found == levels.end()) return LevelOutcome::kMissingKey;
  const CurrentLevel& level = *found;
  bool hasExpiryKey = !IsNoKey(level.expireTo);
  if ((level.expirationDays > 0) != hasExpiryKey) return LevelOutcome::kExpiryMismatch;
  if (hasExpiryKey && byKey(level.expireTo) == levels.end())
    return LevelOutcome::kUnknownExpiryLevel;

  record[kSubscription] = static_cast<uint8_t>(key);
  // Minutes already used today carry over to the new level's allowance.
  uint32_t used = static_cast<uint32_t>(timeAllow[record[kSL]]) -
                  static_cast<uint32_t>(static_cast<int16_t>(le::ReadU16(record, kTimeLeftToday)));
  uint32_t left = static_cast<uint32_t>(timeAllow[level.newSL]) - used;
  le::WriteU16(record, kTimeLeftToday, static_cast<uint16_t>(left));
  record[kSL] = level.newSL;
  record[kDSL] = level.newDSL;
  record[kMenu] = level.newMenu;
  int32_t expiration = 0;
  if (level.expirationDays > 0) {
    expiration = static_cast<int32_t>(static_cast<uint32_t>(nowSeconds) +
                                      uint32_t{level.expirationDays} * kSecondsPerDay);
  }
  le::WriteI32(record, kExpiration, expiration);
  le::WriteI32(record, kFilePoints,
               static_cast<int32_t>(static_cast<uint32_t>(le::ReadI32(record, kFilePoints)) +
                                    static_cast<uint32_t>(level.newFilePoints)));
  le::WriteI32(record, kCredit,
               static_cast<int32_t>(static_cast<uint32_t>(le::ReadI32(record, kCredit)) +
                                    static_cast<uint32_t>(level.newCredit)));
  record[kExpireTo] = static_cast<uint8_t>(level.expireTo);
  for (size_t i = 0; i < 4; ++i) {
    record[kAR + i] = level.softAR ? record[kAR + i] | level.newAR[i] : level.newAR[i];
  }
  for (size_t i = 0; i < 3; ++i) {
    uint8_t flags = record[kAC + i];
    if (!level.softAC) flags &= static_cast<uint8_t>(~kSettingsMask[i]);
    record[kAC + i] = flags | (level.newAC[i] & kSettingsMask[i]);
  }
  return LevelOutcome::kApplied;
}

std::vector<uint8_t> AddToBbsList(std::span<const uint8_t> file, const CurrentBbsListEntry& entry) {
  size_t whole = file.size() / kCurrentBbsListSize;
  std::vector<std::vector<uint8_t>> records;
  for (size_t i = 0; i < whole; ++i) {
    auto start = file.begin() + static_cast<std::ptrdiff_t>(i * kCurrentBbsListSize);
    records.emplace_back(start, start + kCurrentBbsListSize);
  }
  std::vector<uint8_t> added(kCurrentBbsListSize, 0);
  le::WriteI32(added, bbslist_record::kUserId, entry.userId);
  hostbytes::WriteCounted(added, bbslist_record::kName, entry.bbsName);
  hostbytes::WriteCounted(added, bbslist_record::kSysop, entry.sysopName);
  hostbytes::WriteCounted(added, bbslist_record::kTelnet, entry.telnet);
  hostbytes::WriteCounted(added, bbslist_record::kWeb, entry.web);
  hostbytes::WriteCounted(added, bbslist_record::kPhone, entry.phone);
  hostbytes::WriteCounted(added, bbslist_record::kSoftware, entry.software);
  hostbytes::WriteCounted(added, bbslist_record::kSpeed, entry.speed);
  hostbytes::WriteCounted(added, bbslist_record::kDescription1, entry.description1);
  hostbytes::WriteCounted(added, bbslist_record::kDescription2, entry.description2);
  le::WriteI32(added, bbslist_record::kDateAdded, entry.dateAdded);
  le::WriteI32(added, bbslist_record::kDateEdited, entry.dateAdded);
  records.push_back(std::move(added));

  std::stable_sort(records.begin(), records.end(),
                   [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
                     return hostbytes::ReadCounted(a, bbslist_record::kName) <
                            hostbytes::ReadCounted(b, bbslist_record::kName);
                   });
  std::vector<uint8_t> result;
  result.reserve(file.size() + kCurrentBbsListSize);
  int32_t number = 1;
  for (auto& record : records) {
    le::WriteI32(record, bbslist_record::kNumber, number++);
    result.insert(result.end(), record.begin(), record.end());
  }
  result.insert(result.end(),
                file.begin() + static_cast<std::ptrdiff_t>(whole * kCurrentBbsListSize),
                file.end());
  return result;
}

std::optional<size_t> FindNodeOfUser(std::span<const uint8_t> file, uint16_t userNumber,
                                     std::string_view name) {
  for (size_t at = 0, index = 0; at + kCurrentNodeSize <= file.size();
       at += kCurrentNodeSize, ++index) {
    auto node = file.subspan(at, kCurrentNodeSize);
    if (le::ReadU16(node, kNodeUserNumber) == userNumber &&
        hostbytes::ReadCounted(node, {kNodeUserName, kNodeUserNameCap}) == name) {
      return index;
    }
  }
  return std::nullopt;
}

}  // namespace talmo
