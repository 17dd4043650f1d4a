#include "validator/current_records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "doorkit/session/le_bytes.h"
#include "doorkit/testing/fixtures.h"
#include "validator/hostbytes.h"
#include "validator/hostformat.h"
#include "validator/scans.h"

namespace talmo {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFixture(const std::string& relative) {
  fs::path path = fs::path(TALMO_SHARED_FIXTURES) / "renegade-1.25" / relative;
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

#define SKIP_WITHOUT_FIXTURES()                                                        \
  if (!fs::exists(fs::path(TALMO_SHARED_FIXTURES) / "renegade-1.25" / "RENEGADE.DAT")) \
  GTEST_SKIP() << TALMO_NO_FIXTURES_REASON

TEST(CurrentRecordsTest, RealConfigDecodes) {
  SKIP_WITHOUT_FIXTURES();
  auto bytes = ReadFixture("RENEGADE.DAT");
  ASSERT_EQ(bytes.size(), kCurrentConfigSize);
  CurrentConfig config = DecodeCurrentConfig(bytes);
  EXPECT_EQ(config.dataPath, "C:\\RENEGADE\\DATA\\");
  EXPECT_EQ(config.logsPath, "C:\\RENEGADE\\LOGS\\");
  EXPECT_EQ(config.bbsName, "A Renegade BBS");
  EXPECT_EQ(config.version, "1.25/DOS");
  EXPECT_TRUE(config.multiNode);
  EXPECT_EQ(config.timeAllow[25], 20);
}

TEST(CurrentRecordsTest, RealUsersDecode) {
  SKIP_WITHOUT_FIXTURES();
  auto users = ReadFixture("DATA/USERS.DAT");
  ASSERT_EQ(users.size(), 2 * kCurrentUserSize);
  std::span<const uint8_t> file(users);
  CurrentApplication templ = DecodeCurrentApplication(file.subspan(0, kCurrentUserSize));
  EXPECT_EQ(templ.name, "USERNAME");
  // Unanswered fields and the "not given" birth date read as empty.
  EXPECT_EQ(templ.phone, "");
  EXPECT_EQ(templ.street, "");
  EXPECT_EQ(templ.birthDate, "");
  auto sysop = file.subspan(kCurrentUserSize, kCurrentUserSize);
  EXPECT_EQ(DecodeCurrentApplication(sysop).name, "RENEGADE SYSOP");
  EXPECT_EQ(DecodeCurrentApplication(sysop).phone, "000-000-0000");
  EXPECT_EQ(static_cast<uint32_t>(le::ReadI32(sysop, current_user::kPassword)), Crc32("RENEGADE"));
  EXPECT_EQ(Crc32("RENEGADE"), 0x246B7544u);
}

TEST(CurrentRecordsTest, PasswordHashAndDates) {
  EXPECT_EQ(Crc32("AB3XY"), 0xD4547397u);
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(RenegadeSeconds(1980, 3, 15, 0, 0, 1), 321926401);
  struct Case {
    int32_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {321926401, "03/15/80"},
      {1, "01/01/70"},
      {RenegadeSeconds(2000, 2, 29, 0, 0, 1), "02/29/00"},
      {RenegadeSeconds(1969, 12, 31, 0, 0, 1), "12/31/69"},
      {RenegadeSeconds(1903, 6, 15, 0, 0, 1), "06/15/03"},
      {kBirthNotGivenOld, ""},
      {kBirthNotGivenNew, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BirthDateText(c.seconds), c.text) << c.seconds;
}

// Every day of the years that 32-bit seconds hold whole, at the first and the last second of the
// day, reads back as the date it was written from; both ways of getting the text agree.
TEST(CurrentRecordsTest, EveryBirthDateReadsBackAsItsDay) {
  static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int year = 1902; year <= 2037; ++year) {
    for (int month = 1; month <= 12; ++month) {
      const int days = kMonthDays[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
      for (int day = 1; day <= days; ++day) {
        char expected[40];
        std::snprintf(expected, sizeof expected, "%02d/%02d/%02d", month, day, year % 100);
        for (int32_t seconds : {RenegadeSeconds(year, month, day, 0, 0, 0),
                                RenegadeSeconds(year, month, day, 23, 59, 59)}) {
          if (seconds == kBirthNotGivenOld || seconds == kBirthNotGivenNew) continue;
          char written[8] = {};
          const size_t length = WriteBirthDateText(seconds, written);
          ASSERT_EQ(std::string_view(written, length), expected) << seconds;
          ASSERT_EQ(BirthDateText(seconds), expected) << seconds;
        }
      }
    }
  }
}

// The birth-date scan judged on the year of a stored day must say what it says of the day's
// text, for every day the field can hold and both marks of a date not given, on either side of
// a century and at the ends of the age window.
TEST(CurrentRecordsTest, BirthYearIsJudgedAsTheDaysText) {
  // Every half day hits every day at least twice.
  constexpr int64_t kHalfDay = 43200;
  for (int todayYear : {2026, 2000, 1999, 1976, 2037}) {
    SCOPED_TRACE(todayYear);
    for (int64_t at = INT32_MIN; at <= INT32_MAX; at += kHalfDay) {
      const auto seconds = static_cast<int32_t>(at);
      ASSERT_EQ(ScanBirthYear(BirthYear(seconds), todayYear),
                ScanBirthDate(BirthDateText(seconds), todayYear))
          << seconds;
    }
    for (int32_t notGiven : {kBirthNotGivenOld, kBirthNotGivenNew}) {
      EXPECT_EQ(BirthYear(notGiven), 0);
      EXPECT_FALSE(ScanBirthYear(BirthYear(notGiven), todayYear));
    }
  }
}

// The year of a stored day, against the calendar's own reckoning of the day the seconds fall
// on: at the first, the middle and the last second of every day that 32-bit seconds reach, at
// both ends of their range, and at both marks of a date not given and the seconds beside them.
TEST(CurrentRecordsTest, BirthYearIsTheCalendarYearOfTheDay) {
  using namespace std::chrono;
  const auto calendarYear = [](int64_t seconds) {
    const sys_days day{days{seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400)}};
    return static_cast<int>(year_month_day(day).year());
  };
  std::vector<int64_t> seconds = {INT32_MIN, INT32_MAX};
  for (int64_t start = (int64_t{INT32_MIN} / 86400 - 1) * 86400; start <= INT32_MAX; start += 86400)
    for (int64_t at : {start, start + 43200, start + 86399})
      if (at >= INT32_MIN && at <= INT32_MAX) seconds.push_back(at);
  for (int32_t notGiven : {kBirthNotGivenOld, kBirthNotGivenNew})
    for (int64_t at : {int64_t{notGiven} - 1, int64_t{notGiven} + 1}) seconds.push_back(at);
  for (int64_t at : seconds) {
    const auto stored = static_cast<int32_t>(at);
    ASSERT_EQ(BirthYear(stored), calendarYear(at)) << at;
  }
  for (int32_t notGiven : {kBirthNotGivenOld, kBirthNotGivenNew}) EXPECT_EQ(BirthYear(notGiven), 0);
}

TEST(CurrentRecordsTest, CountedFieldsNeverPassTheirCapacity) {
  std::vector<uint8_t> bytes(12, 'x');
  bytes[0] = 200;
  EXPECT_EQ(hostbytes::ReadCounted(bytes, {0, 5}), "xxxxx");
  hostbytes::WriteCounted(bytes, {0, 5}, "abcdefgh");
  EXPECT_EQ(bytes[0], 5);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 7), "abcdex");
}

TEST(CurrentRecordsTest, RealLevelBAppliedToTheTemplate) {
  SKIP_WITHOUT_FIXTURES();
  CurrentConfig config = DecodeCurrentConfig(ReadFixture("RENEGADE.DAT"));
  auto levels = DecodeCurrentLevels(ReadFixture("DATA/VALIDATE.DAT"));
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[1].key, 'B');
  EXPECT_EQ(levels[1].description, "Validated User");
  auto users = ReadFixture("DATA/USERS.DAT");
  std::vector<uint8_t> record(users.begin(), users.begin() + kCurrentUserSize);
  std::vector<uint8_t> expected = record;
  // Written by hand from the template's bytes and level B's: SL/DSL 25 -> 50, menu 2, no expiry,
  // TLToday 32767 - (20 - 20), AR replaced by none, AC 00 EA 01 keeps its preference bits and
  // takes level B's 00 02 00.
  expected[401] = 'B';
  expected[452] = 0xFF;
  expected[453] = 0x7F;
  expected[406] = 50;
  expected[407] = 50;
  expected[553] = 0;
  expected[557] = 0x00;
  expected[558] = 0xEA;
  expected[559] = 0x01;
  ASSERT_EQ(ApplyCurrentLevel(record, levels, 'B', config.timeAllow, 1000), LevelOutcome::kApplied);
  for (size_t i = 0; i < kCurrentUserSize; ++i) EXPECT_EQ(record[i], expected[i]) << "byte " << i;
}

std::vector<uint8_t> LevelRecord(char key, char expireTo, uint16_t days) {
  std::vector<uint8_t> record(kCurrentLevelSize, 0);
  record[0] = static_cast<uint8_t>(key);
  record[1] = static_cast<uint8_t>(expireTo);
  record[112] = 60;
  record[113] = 61;
  record[114] = 3;
  le::WriteU16(record, 115, days);
  return record;
}

TEST(CurrentRecordsTest, LevelsTheBbsWouldRefuseChangeNothing) {
  std::vector<CurrentLevel> levels = {
      DecodeCurrentLevel(LevelRecord('A', ' ', 30)),  // days without a key
      DecodeCurrentLevel(LevelRecord('C', 'A', 0)),   // a key without days
      DecodeCurrentLevel(LevelRecord('D', 'Z', 10)),  // a key naming no level
      DecodeCurrentLevel(LevelRecord('E', 'A', 10)),  // sound
  };
  std::array<int32_t, 256> timeAllow{};
  const std::vector<uint8_t> original(kCurrentUserSize, 0x20);
  struct Case {
    char key;
    LevelOutcome outcome;
  };
  const Case cases[] = {{'A', LevelOutcome::kExpiryMismatch},
                        {'C', LevelOutcome::kExpiryMismatch},
                        {'D', LevelOutcome::kUnknownExpiryLevel},
                        {'X', LevelOutcome::kMissingKey},
                        {'E', LevelOutcome::kApplied}};
  for (const Case& c : cases) {
    std::vector<uint8_t> record = original;
    EXPECT_EQ(ApplyCurrentLevel(record, levels, c.key, timeAllow, 0), c.outcome) << c.key;
    if (c.outcome != LevelOutcome::kApplied) {
      EXPECT_EQ(record, original) << c.key;
    }
  }
  // The reason logged names what the BBS would object to.
  HostConfig host;
  host.format = &CurrentHostFormat();
  host.currentLevels = levels;
  UserRecord user = CurrentHostFormat().DecodeUser(original);
  const Result refusedD = ApplyLevel(host, 'D', user, 0, 0);
  EXPECT_FALSE(refusedD);
  EXPECT_EQ(refusedD.message(),
            "level D is refused by the BBS (its expiry level Z is not in VALIDATE.DAT)");
  const Result refusedA = ApplyLevel(host, 'A', user, 0, 0);
  EXPECT_FALSE(refusedA);
  EXPECT_EQ(refusedA.message(),
            "level A is refused by the BBS (its expiry days and expiry level disagree)");
}

TEST(CurrentRecordsTest, SoftFlagsExpiryPointsAndTimeCarry) {
  std::vector<uint8_t> level = LevelRecord('E', 'F', 30);
  le::WriteI32(level, 117, 5);   // file points added
  le::WriteI32(level, 121, -2);  // credit added
  level[125] = 1;                // soft AR
  level[126] = 1;                // soft AC
  level[127] = 0x04;             // AR: B
  level[131] = 0x01;             // AC bit 0
  level[132] = 0xFF;             // bits 8-9 pass, preference bits 10-15 must not
  level[133] = 0x0F;             // preference bits 16-19 must not pass
  std::vector<CurrentLevel> levels = {DecodeCurrentLevel(level),
                                      DecodeCurrentLevel(LevelRecord('F', ' ', 0))};
  std::array<int32_t, 256> timeAllow{};
  timeAllow[10] = 100;
  timeAllow[60] = 30;
  std::vector<uint8_t> record(kCurrentUserSize, 0);
  record[406] = 10;
  le::WriteU16(record, 452, 40);  // 60 minutes used of 100
  le::WriteI32(record, 530, 7);
  le::WriteI32(record, 470, 1);
  record[553] = 0x02;  // AR: A
  record[557] = 0x80;
  record[558] = 0x04;  // preference bit 10 stays
  ASSERT_EQ(ApplyCurrentLevel(record, levels, 'E', timeAllow, 1000), LevelOutcome::kApplied);
  EXPECT_EQ(static_cast<int16_t>(le::ReadU16(record, 452)), -30);
  EXPECT_EQ(le::ReadI32(record, 438), 1000 + 30 * 86400);
  EXPECT_EQ(le::ReadI32(record, 530), 12);
  EXPECT_EQ(le::ReadI32(record, 470), -1);
  EXPECT_EQ(record[402], 'F');
  EXPECT_EQ(record[415], 3);
  EXPECT_EQ(record[553], 0x06);
  EXPECT_EQ(record[557], 0x81);
  EXPECT_EQ(record[558], 0x07);
  EXPECT_EQ(record[559], 0x00);
}

TEST(CurrentRecordsTest, BbsListStaysSortedAndNumbered) {
  SKIP_WITHOUT_FIXTURES();
  auto list = ReadFixture("DATA/BBSLIST.DAT");
  ASSERT_EQ(list.size(), 2 * kCurrentBbsListSize);
  CurrentBbsListEntry entry;
  entry.userId = 7;
  entry.bbsName = "Eagle's Nest";
  entry.sysopName = "JOHN DOE";
  entry.phone = "612-555-1212";
  entry.software = "RENEGADE";
  entry.speed = "33600";
  entry.dateAdded = 321926401;
  std::vector<uint8_t> result = AddToBbsList(list, entry);
  ASSERT_EQ(result.size(), 3 * kCurrentBbsListSize);
  std::span<const uint8_t> all(result);
  const char* names[] = {"Darkrealms", "Eagle's Nest", "The Titantic BBS Telnet"};
  for (size_t i = 0; i < 3; ++i) {
    auto record = all.subspan(i * kCurrentBbsListSize, kCurrentBbsListSize);
    EXPECT_EQ(hostbytes::ReadCounted(record, {8, 30}), names[i]);
    EXPECT_EQ(le::ReadI32(record, 0), static_cast<int32_t>(i + 1));
  }
  // The old second board moved to third place with every byte but its number intact.
  EXPECT_TRUE(std::equal(list.begin() + kCurrentBbsListSize + 4, list.end(),
                         result.begin() + 2 * kCurrentBbsListSize + 4));
  auto added = all.subspan(kCurrentBbsListSize, kCurrentBbsListSize);
  EXPECT_EQ(le::ReadI32(added, 4), 7);
  EXPECT_EQ(le::ReadI32(added, 353), 321926401);
  EXPECT_EQ(hostbytes::ReadCounted(added, {213, 8}), "RENEGADE");
}

TEST(CurrentRecordsTest, NodeOfUserNeedsNumberAndName) {
  std::vector<uint8_t> nodes(2 * kCurrentNodeSize, 0);
  std::span<uint8_t> second = std::span<uint8_t>(nodes).subspan(kCurrentNodeSize);
  le::WriteU16(second, 0, 3);
  hostbytes::WriteCounted(second, {2, 36}, "JOHN DOE");
  EXPECT_EQ(FindNodeOfUser(nodes, 3, "JOHN DOE"), std::optional<size_t>(1));
  EXPECT_EQ(FindNodeOfUser(nodes, 4, "JOHN DOE"), std::nullopt);
  EXPECT_EQ(FindNodeOfUser(nodes, 3, "JANE DOE"), std::nullopt);
}

}  // namespace
}  // namespace talmo
