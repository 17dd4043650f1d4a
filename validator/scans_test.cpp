#include "validator/scans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "doorkit/testing/fake_door.h"
#include "validator/state.h"

namespace talmo {
namespace {

TEST(ReadTwoCharacterNumberTest, ReadingRuleTable) {
  struct Case {
    std::string_view text;
    size_t position;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"12/31/85", 1, 12}, {"12/31/85", 4, 31}, {"12/31/85", 7, 85}, {" 1/ 1/70", 1, 1},
      {"+7", 1, 7},        {"-7", 1, -7},       {"1/1/70", 1, {}},   {"1 ", 1, {}},
      {"  ", 1, {}},       {"+ ", 1, {}},       {" -", 1, {}},       {"a1", 1, {}},
      {"1", 1, {}},        {"", 1, {}},         {"12/31/8", 7, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadTwoCharacterNumber(c.text, c.position), c.value)
        << "'" << c.text << "' at " << c.position;
}

TEST(ScanStreetTest, FiveCharactersAreEnough) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Box 1", true}, {"     ", true}, {"12 Elm Street", true},
      {"Box", false},  {"PO 1", false}, {"", false},
  };
  for (const auto& [street, passes] : cases) EXPECT_EQ(ScanStreet(street), passes) << street;
}

// The window of ages follows the calendar: in 1995 it is exactly the two-digit years 20 to 85.
TEST(ScanBirthDateTest, DatesJudgedIn1995AndIn2026) {
  struct Case {
    std::string_view date;
    bool passesIn1995;
    bool passesIn2026;
  };
  const Case cases[] = {
      {"12/31/85", true, true},
      {"12/31/86", false, true},
      {"01/01/19", false, false},  // 2019: seven years old now
      {"01/01/20", true, false},   // 2020: six years old now
      {"01/01/16", false, true},   // 2016: ten years old now
      {"01/01/17", false, false},
      {"01/01/51", true, true},  // 1951: seventy-five years old now
      {"01/01/50", true, false},
      {"01/01/00", false, true},  // the year 2000 now, 1900 then
      {"01/01/99", false, true},
      {"13/01/70", false, false},
      {"00/10/70", false, false},
      {"12/00/70", false, false},
      {"12/32/70", false, false},
      {"02/31/70", true, true},  // the day is not held against the month
      {"1/1/70", false, false},  // the month field is "1/"
      {" 1/ 1/70", true, true},
      {"12-31-70", true, true},   // the separators are not looked at
      {"12/31/7", false, false},  // a missing character is no digit, not the year 2000
      {"12/31/ab", false, false},
      {"12/31/-5", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanBirthDate(c.date, 1995), c.passesIn1995) << c.date << " in 1995";
    EXPECT_EQ(ScanBirthDate(c.date, 2026), c.passesIn2026) << c.date << " in 2026";
  }
}

TEST(ScanZipCodeTest, OnlyTheTwelveMadeUpCodesFail) {
  const std::pair<std::string_view, bool> cases[] = {
      {"11111-1111", false}, {"55555-5555", false},
      {"00000-0000", false}, {"11111-0000", false},
      {"00000-1111", false}, {"11111-2222", true},
      {"12345-6789", true},  {"11111", true},
      {"11111-11111", true}, {"", true},
  };
  for (const auto& [zip, passes] : cases) EXPECT_EQ(ScanZipCode(zip), passes) << zip;
}

TEST(ScanPhoneTest, GroupsCutByPosition) {
  const std::pair<std::string_view, bool> cases[] = {
      {"212-556-1234", true},
      {"111-556-1234", false},  // area code
      {"900-556-1234", false},  // area code
      {"555-556-1234", false},  // area code
      {"000-556-1234", false},  // area code
      {"212-900-1234", true},   // 900 is a real exchange
      {"212-000-1234", false},  // exchange
      {"212-555-1234", false},  // exchange: 555 numbers are the fictional ones
      {"212-556-0000", false},  // line number
      {"212/556/0000", false},  // separators are not looked at
      {"2125551234", true},     // groups 212, 551 and 34
      {"212-556-99", true},     // a short line number matches nothing
      {"212-556-12345", true},  // past position 12 nothing is looked at
      {"212-556-99999", false},
      {"11", true},
      {"", true},
  };
  for (const auto& [phone, passes] : cases) EXPECT_EQ(ScanPhone(phone), passes) << phone;
}

// The scans as first written, each list searched entry by entry: the reference that the
// door's quicker comparisons must agree with on every text.
namespace reference {

bool IsOneOf(std::string_view text, const std::vector<std::string_view>& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

bool GroupIsOneOf(std::string_view text, size_t first, size_t last,
                  const std::vector<std::string_view>& list) {
  return text.size() >= last && IsOneOf(text.substr(first - 1, last - first + 1), list);
}

bool ScanPhone(std::string_view phone) {
  const std::vector<std::string_view> areas = {"111", "222", "333", "444", "555", "666",
                                               "777", "888", "999", "900", "000"};
  const std::vector<std::string_view> exchanges = {"111", "222", "333", "444", "555",
                                                   "666", "777", "888", "999", "000"};
  const std::vector<std::string_view> lines = {"1111", "2222", "3333", "4444", "5555",
                                               "6666", "7777", "8888", "9999", "0000"};
  return !GroupIsOneOf(phone, 1, 3, areas) && !GroupIsOneOf(phone, 5, 7, exchanges) &&
         !GroupIsOneOf(phone, 9, 12, lines);
}

bool ScanZipCode(std::string_view zip) {
  return !IsOneOf(
      zip, {"11111-1111", "22222-2222", "33333-3333", "44444-4444", "55555-5555", "66666-6666",
            "77777-7777", "88888-8888", "99999-9999", "00000-0000", "11111-0000", "00000-1111"});
}

// Blanks, then a sign, then nothing but digits to the end of the field.
std::optional<int> ReadTwoCharacterNumber(std::string_view text, size_t position) {
  if (position == 0 || text.size() < position + 1) return std::nullopt;
  const std::string field(text.substr(position - 1, 2));
  const size_t start = field.find_first_not_of(' ');
  if (start == std::string::npos) return std::nullopt;
  const bool sign = field[start] == '+' || field[start] == '-';
  const size_t digits = start + (sign ? 1 : 0);
  if (digits == field.size() || field.find_first_not_of("0123456789", digits) != std::string::npos)
    return std::nullopt;
  const int value = std::stoi(field.substr(digits));
  return field[start] == '-' ? -value : value;
}

}  // namespace reference

TEST(ScanSweepTest, QuickComparisonsAgreeWithTheListsSearchedOneByOne) {
  std::vector<std::string> phones, zips;
  char text[16];
  for (int group = 0; group < 10000; ++group) {
    if (group < 1000) {
      std::snprintf(text, sizeof text, "%03d-556-1234", group);
      phones.push_back(text);
      std::snprintf(text, sizeof text, "212-%03d-1234", group);
      phones.push_back(text);
      std::snprintf(text, sizeof text, "%03d-%03d-%03d", group, group, group);
      phones.push_back(text);
    }
    std::snprintf(text, sizeof text, "212-556-%04d", group);
    phones.push_back(text);
  }
  for (int first = 0; first < 10; ++first) {
    for (int second = 0; second < 10; ++second) {
      std::snprintf(text, sizeof text, "%05d-%04d", first * 11111, second * 1111);
      zips.push_back(text);
    }
  }
  // Every length of a made-up number, and one character more.
  for (std::string whole : {"555-555-5555", "00000-1111"}) {
    for (size_t length = 0; length <= whole.size(); ++length) {
      phones.push_back(whole.substr(0, length));
      zips.push_back(whole.substr(0, length));
    }
    phones.push_back(whole + "5");
    zips.push_back(whole + "1");
  }
  for (const std::string& phone : phones)
    EXPECT_EQ(ScanPhone(phone), reference::ScanPhone(phone)) << phone;
  for (const std::string& zip : zips)
    EXPECT_EQ(ScanZipCode(zip), reference::ScanZipCode(zip)) << zip;

  const std::string_view characters = " +-/09a\x80";
  for (char first : characters) {
    for (char second : characters) {
      for (const std::string& date : {std::string{first, second}, std::string{'1', first, second}})
        for (size_t position = 0; position <= date.size(); ++position)
          EXPECT_EQ(ReadTwoCharacterNumber(date, position),
                    reference::ReadTwoCharacterNumber(date, position))
              << "'" << date << "' at " << position;
    }
  }
}

// A local session on an ASCII console: what the caller sees is plain text.
struct ScanDoor {
  ScanDoor() : shown(fake.console.written) {
    fake.door.session.Display.LocalDisplay = 1;
    fake.clock.SetNow({2026, 12, 22, 2, 12, 0, 0, 0});
  }
  LogLine Log() {
    return [this](std::string_view line) { logged.emplace_back(line); };
  }
  // The scans judged and then shown, as the interview takes them.
  uint8_t Scans(const Application& application) {
    const uint8_t failed = JudgeScans(application, 2026);
    ShowScans(fake.door, application.withinUsa, failed, Log());
    return failed;
  }
  // The duplicate search run and shown, as the interview takes it.
  unsigned Duplicates(std::string_view phone, const NextUserRecord& next) {
    ShowDuplicateSearchTitle(fake.door);
    const DuplicateSearch found = FindDuplicatePhones("Ann Lee", phone, next);
    ShowDuplicateSearch(fake.door, found, Log());
    return found.count;
  }

  FakeDoor fake;
  const std::string& shown;
  std::vector<std::string> logged;
};

TEST(ShowScansTest, CallerInTheUsaGetsFourScansAndEveryFailureLogged) {
  ScanDoor scan;
  Application application;
  application.withinUsa = true;
  application.street = "Box";
  application.birthDate = "01/01/90";
  application.zipCode = "99999-9999";
  application.phone = "555-555-1234";
  EXPECT_NE(scan.Scans(application), 0);

  EXPECT_EQ(scan.shown,
            "\xFE Scanning Street Address...failed!\r\n"
            "\xFE Scanning Birth Date...passed!\r\n"
            "\xFE Scanning Zipcode...failed!\r\n"
            "\xFE Scanning validity of Phone Number...failed!\r\n");
  EXPECT_EQ(scan.logged,
            (std::vector<std::string>{"User failed address scan", "User failed Zipcode scan",
                                      "User failed Phone Number Validator scan"}));
}

TEST(ShowScansTest, CallerOutsideTheUsaGetsStreetAndBirthDateOnly) {
  ScanDoor scan;
  Application application;
  application.street = "12 Elm Street";
  application.birthDate = "01/01/19";  // seven years old in 2026
  application.zipCode = "11111-1111";
  application.phone = "111-111-1111";
  EXPECT_EQ(scan.Scans(application), 1u << static_cast<unsigned>(ScanKind::kBirthDate));

  EXPECT_EQ(scan.shown,
            "\xFE Scanning Street Address...passed!\r\n"
            "\xFE Scanning Birth Date...failed!\r\n");
  EXPECT_EQ(scan.logged, std::vector<std::string>{"User failed Birthdate scan"});
}

TEST(ShowScansTest, PassingScansLogNothing) {
  ScanDoor scan;
  Application application;
  application.street = "12 Elm Street";
  application.birthDate = "01/01/90";
  EXPECT_EQ(scan.Scans(application), 0);
  EXPECT_EQ(scan.shown,
            "\xFE Scanning Street Address...passed!\r\n"
            "\xFE Scanning Birth Date...passed!\r\n");
  EXPECT_TRUE(scan.logged.empty());
}

// The colours of one scan line on the local direct console, in colour: the bullet light blue,
// the title and a pass light cyan, a failure light red.
TEST(ShowScansTest, ResultColours) {
  FakeDoor fake;
  fake.door.session.Display.LocalDisplay = 4;
  fake.door.session.Display.LocalColour = true;
  Application application;
  application.street = "12 Elm Street";
  ShowScans(fake.door, application.withinUsa, JudgeScans(application, 2026),
            [](std::string_view) {});

  const LocalScreen& screen = fake.door.screen;
  ASSERT_EQ(screen.RowText(1).substr(0, 35), "\xFE Scanning Street Address...passed!");
  ASSERT_EQ(screen.RowText(2).substr(0, 31), "\xFE Scanning Birth Date...failed!");
  // Column, row, attribute.
  const int cells[][3] = {{1, 1, 9}, {3, 1, 11}, {29, 1, 11}, {3, 2, 11}, {25, 2, 12}};
  for (const auto& [column, row, attr] : cells)
    EXPECT_EQ(screen.At(column, row).attr, attr) << "column " << column << " row " << row;
}

// A user file as name and phone pairs, read from record 0 to its end.
struct UserFile {
  NextUserRecord Reader() {
    return [this](std::string* name, std::string* phone) {
      if (next == records.size()) return false;
      *name = records[next].first;
      *phone = records[next].second;
      ++next;
      return true;
    };
  }
  std::vector<std::pair<std::string, std::string>> records;
  size_t next = 0;
};

TEST(DuplicatePhoneTest, CountsAndReportsOtherAccounts) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> records;
    std::string shown;
    std::vector<std::string> logged;
    unsigned count;
  };
  const std::string phone = "212-555-1234";
  const Case cases[] = {
      {{{"Ann Lee", phone}}, "none detected!", {}, 1},
      {{{"Bob Ray", "212-555-9999"}, {"Ann Lee", phone}}, "none detected!", {}, 1},
      {{{"Bob Ray", phone}, {"Ann Lee", phone}},
       "detected 1 dupe!",
       {"User has same phone number with ^4Bob Ray^3!"},
       2},
      // The name logged is the last other account in file order.
      {{{"Bob Ray", phone}, {"Ann Lee", phone}, {"Cy Dee", phone}},
       "detected 2 dupes!",
       {"User has same phone number with ^4Cy Dee^3!"},
       3},
      // Two records of the caller's own name: no other name to tell.
      {{{"Ann Lee", phone}, {"Ann Lee", phone}},
       "detected 1 dupe!",
       {"User has same phone number with ^4^3!"},
       2},
      // Names differing in case are different accounts.
      {{{"ANN LEE", phone}, {"Ann Lee", phone}},
       "detected 1 dupe!",
       {"User has same phone number with ^4ANN LEE^3!"},
       2},
      {{{std::string(40, 'N'), phone}, {"Ann Lee", phone}},
       "detected 1 dupe!",
       {"User has same phone number with ^4" + std::string(36, 'N') + "^3!"},
       2},
  };
  for (const Case& c : cases) {
    ScanDoor scan;
    UserFile file{c.records};
    unsigned count = scan.Duplicates(phone, file.Reader());
    EXPECT_EQ(count, c.count) << c.shown;
    EXPECT_EQ(scan.shown, "\xFE Searching for duplicate phone number..." + c.shown + "\r\n");
    EXPECT_EQ(scan.logged, c.logged);
  }
}

// Callers outside the USA and callers whose record has no phone number are not judged by other
// people's blank phone fields.
TEST(DuplicatePhoneTest, AnEmptyPhoneNumberIsNobodysDuplicate) {
  ScanDoor scan;
  UserFile file{{{"Bob Ray", ""}, {"Ann Lee", ""}, {"Cy Dee", ""}}};
  unsigned count = scan.Duplicates("", file.Reader());
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(file.next, 0u);
  EXPECT_EQ(scan.shown, "\xFE Searching for duplicate phone number...none detected!\r\n");
  EXPECT_TRUE(scan.logged.empty());
}

}  // namespace
}  // namespace talmo
