#include "doorkit/session/numbers.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <regex>
#include <string>

namespace talmo {
namespace {

// The plain reading of a real that ReadReal must agree with: the syntax as a pattern, then the
// standard library's locale-free conversion, out of range (too large, or too small to be told
// from zero) being no number.
std::optional<double> Reference(std::string_view text) {
  static const std::regex kSyntax("[+-]?[0-9]+(\\.[0-9]*)?([eE][+-]?[0-9]+)?");
  if (!std::regex_match(text.begin(), text.end(), kSyntax)) return std::nullopt;
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  double value = 0;
  auto result = std::from_chars(first, text.data() + text.size(), value);
  if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

TEST(ReadRealTest, AgreesWithTheStandardConversionInAnyLocale) {
  const char* texts[] = {"3600", "-5", "+7", "3600.00", "3.6E3", "3.6e-3", "2.", "0.0000",
                         "59.999999999999999999", "1e-400", "4e-320", "1e400", "1e+308",
                         "123456789012345678901234567890.5", "0e99999999999999999999",
                         "1e99999999999999999999", ".5", "5.e", "1e", "1e+", "--1", "+-1", "1.2.3",
                         "0x10", "inf", "nan", "", "1 ", " 1", "12a",
                         // Where one rounded step is exact, and just past it.
                         "999999999999999", "9999999999999999", "0.000000000000000000001", "1e22",
                         "1e23", "123.456e-20", "-0", "-0.0e5", "0.1", "2.675"};
  // A decimal comma in the host's locale (where one is installed) must not change the reading.
  const char* locales[] = {"C", "de_DE.UTF-8", "fr_FR.UTF-8"};
  for (const char* locale : locales) {
    if (setlocale(LC_NUMERIC, locale) == nullptr) continue;
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(locale) + " [" + text + "]");
      const std::optional<double> expected = Reference(text);
      const std::optional<double> read = ReadReal(text);
      ASSERT_EQ(read.has_value(), expected.has_value());
      if (expected) {
        EXPECT_EQ(*read, *expected);
      }
    }
  }
  setlocale(LC_NUMERIC, "C");
}

TEST(ReadRealTest, WholeMinutesAreHeldToSixteenBits) {
  EXPECT_EQ(WholeToInteger16(59.9), 59);
  EXPECT_EQ(WholeToInteger16(-59.9), -59);
  EXPECT_EQ(WholeToInteger16(1e30), 32767);
  EXPECT_EQ(WholeToInteger16(-1e30), -32768);
}

}  // namespace
}  // namespace talmo
