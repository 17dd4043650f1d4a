#include <gtest/gtest.h>

#include "console/charclasses.h"
#include "console/dates.h"
#include "console/strcase.h"

namespace talmo {
namespace {

class ConsoleUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override { StartConsoleUnits(units); }
  ConsoleUnits units;
};

TEST_F(ConsoleUnitsTest, CaseFunctionsChangeOnlyAsciiLetters) {
  const CharClasses& c = units.chars;
  EXPECT_EQ(UpperChar(c, 'a'), 'A');
  EXPECT_EQ(UpperChar(c, 'z'), 'Z');
  EXPECT_EQ(UpperChar(c, '{'), '{');
  EXPECT_EQ(UpperChar(c, 0xE4), 0xE4);
  EXPECT_EQ(LowerChar(c, 'Z'), 'z');
  EXPECT_EQ(LowerChar(c, 64), 64);
  EXPECT_EQ(LowerChar(c, 91), 91);
  for (int ch = 0; ch < 256; ++ch)
    EXPECT_EQ(IsLowerLetter(c, static_cast<unsigned char>(ch)), ch >= 'a' && ch <= 'z') << ch;
  EXPECT_FALSE(units.mouse.present);
  EXPECT_EQ(units.keyboard.mouseMethod, 0);
}

TEST_F(ConsoleUnitsTest, InstalledFunctionGovernsStringCase) {
  SetUpperFunc(units.chars, [](unsigned char) -> unsigned char { return '*'; });
  EXPECT_EQ(UpperStr(units.chars, "ab"), "**");
}

TEST_F(ConsoleUnitsTest, StringCaseTable) {
  struct Case {
    const char* in;
    const char* upper;
    const char* proper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"c:\\rg\\bbs", "C:\\RG\\BBS", "C:\\rg\\bbs"},
      {"JOHN SMITH", "JOHN SMITH", "John Smith"},
      {"o'neil", "O'NEIL", "O'Neil"},
      {"don't", "DON'T", "Don'T"},
      {"mary-jane", "MARY-JANE", "Mary-jane"},
      {"j.r. smith", "J.R. SMITH", "J.r. Smith"},
      {"3rd street", "3RD STREET", "3Rd Street"},
      {" fast  modem", " FAST  MODEM", " Fast  Modem"},
      {"\x82tude x", "\x82TUDE X", "\x82Tude X"},
      {"fast BBS with o'neil's doors", "FAST BBS WITH O'NEIL'S DOORS",
       "Fast Bbs With O'Neil'S Doors"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperStr(units.chars, c.in), c.upper) << c.in;
    EXPECT_EQ(ProperStr(units.chars, c.in), c.proper) << c.in;
  }
  EXPECT_EQ(LowerStr(units.chars, "AbC\xC4"), "abc\xC4");
}

TEST(DayNumberTest, KnownDatesAndRollover) {
  struct Case {
    int month, day, year, expected;
  };
  const Case cases[] = {
      {1, 1, 1970, 2440588},   {1, 1, 2000, 2451545},   {12, 31, 1999, 2451544},
      {2, 29, 2000, 2451604},  {3, 1, 2000, 2451605},   {2, 28, 1900, 2415079},
      {3, 1, 1900, 2415080},   {10, 15, 1582, 2299161}, {1, 0, 2000, 2451544},
      {13, 1, 1999, 2451545},  {0, 1, 2000, 2451514},   {1, 1, 1980, 2444240},
      {12, 31, 2099, 2488069}, {1, 1, 1996, 2450084},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DayNumber(c.month, c.day, c.year), c.expected)
        << c.month << "/" << c.day << "/" << c.year;
  EXPECT_EQ(DayNumber(2, 30, 2001), DayNumber(3, 2, 2001));
}

TEST(DayNumberTest, TodayFollowsTheClock) {
  ManualClock clock;
  clock.SetNow({1999, 12, 31, 5, 23, 59, 59, 99});
  int32_t before = TodayDayNumber(clock);
  clock.SetNow({2000, 1, 1, 6, 0, 0, 0, 0});
  EXPECT_EQ(TodayDayNumber(clock) - before, 1);
}

}  // namespace
}  // namespace talmo
