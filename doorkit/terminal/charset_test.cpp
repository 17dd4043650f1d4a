/*
 * Checks the translation between code page 437 and UTF-8 in both directions, the reading of the
 * setting, and the reader of the cursor report. Most tests walk a table of inputs and expected
 * results. The upper half of the code page is compared with iconv's table instead, and random
 * bytes test the length bounds, where no exact output is expected. A decoder or report reader
 * carries state from one call to the next, so each table case starts with a fresh one.
 */
#include "doorkit/terminal/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>

namespace talmo {
namespace {

// iconv's own table of the code page, as the second opinion on every byte of the upper half.
std::string IconvCp437ToUtf8(uint8_t byte) {
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  // iconv_open reports failure as the value -1, not as a null pointer. The empty string returned
  // here trips the caller's ASSERT_FALSE, so a system without this table fails with a clear
  // message.
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  char in = static_cast<char>(byte);
  char out[8] = {};
  char* inPtr = &in;
  char* outPtr = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // iconv lowers outLeft by what it wrote: for 82h it writes C3 A9, outLeft goes from 8 to 6, and
  // the string is 2 bytes long.
  return done == static_cast<size_t>(-1) ? "" : std::string(out, sizeof out - outLeft);
}

TEST(CharsetTest, EveryUpperByteIsItsUnicodeCharacterAndComesBackAsItself) {
  // The counter is an int because a uint8_t would wrap from FFh to 0 and the loop would never end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    const auto byte = static_cast<uint8_t>(b);
    const std::string utf8 = Cp437ToUtf8(std::string(1, static_cast<char>(byte)));
    const std::string expected = IconvCp437ToUtf8(byte);
    ASSERT_FALSE(expected.empty()) << "iconv has no IBM437";
    EXPECT_EQ(utf8, expected);
    Utf8Decoder decoder;
    EXPECT_EQ(Utf8ToCp437(decoder, utf8), std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(decoder.needed, 0);
  }
}

TEST(CharsetTest, TextOfTheDoorGoesOutAsUtf8AndControlBytesKeepActing) {
  const struct {
    std::string_view cp437;
    std::string_view utf8;
  } cases[] = {
      {"\xFE PAUSE \xFE", "\xE2\x96\xA0 PAUSE \xE2\x96\xA0"},
      {"\xDA\xC4\xC4", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80"},
      {"Fran\x87ois \x82t\x82", "Fran\xC3\xA7ois \xC3\xA9t\xC3\xA9"},
      {"\xFF", "\xC2\xA0"},
      {"\a\r\n\x1B[1;33m\x7F", "\a\r\n\x1B[1;33m\x7F"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8);
  }
}

TEST(CharsetTest, CallersUtf8BecomesCodePage437WithAQuestionMarkForTheRest) {
  const struct {
    const char* what;
    std::vector<std::string_view> reads;
    std::string_view cp437;
  } cases[] = {
      {"ASCII and controls", {"Ab1\r\b\x1B"}, "Ab1\r\b\x1B"},
      {"accented letters", {"\xC3\xA9\xC3\x87\xC3\xB1"}, "\x82\x80\xA4"},
      {"box drawing and the bullet", {"\xE2\x94\x8C\xE2\x96\xA0"}, "\xDA\xFE"},
      {"a character cut between reads", {"\xC3", "\xA9", "\xE2\x96", "\xA0"}, "\x82\xFE"},
      {"no form in the code page", {"\xE2\x82\xAC", "x"}, "?x"},
      {"past the basic plane", {"\xF0\x9F\x98\x80", "y"}, "?y"},
      {"the pictures of control codes and of DEL", {"\xE2\x98\xBA\xE2\x8C\x82"}, "??"},
      {"a stray continuation byte", {"a\x80z"}, "a?z"},
      {"a lead byte cut short", {"\xC3", "A"}, "?A"},
      {"overlong forms", {"\xC0\x80\xE0\x80\x80"}, "???"},
      {"a surrogate", {"\xED\xA0\x80"}, "?"},
      {"bytes that are never UTF-8", {"\xF8\xFF"}, "??"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Utf8Decoder decoder;
    std::string out;
    for (std::string_view read : c.reads) out += Utf8ToCp437(decoder, read);
    EXPECT_EQ(out, c.cp437);
  }
}

TEST(CharsetTest, DecodedInputIsNeverLongerThanWhatArrived) {
  // Read by read, a character cut short by the read before may add one byte; over the whole
  // line the door never holds more than the caller sent.
  std::mt19937 random(26);
  // One decoder serves all rounds, so a character cut at the end of one round is finished or
  // broken off in the next.
  Utf8Decoder decoder;
  size_t arrived = 0;
  size_t decoded = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 16, '\0');
    // Only bytes from 80h to FFh are drawn, so no ASCII byte ever comes between the sequences.
    for (char& c : bytes) c = static_cast<char>(0x80 + random() % 0x80);
    const size_t size = Utf8ToCp437(decoder, bytes).size();
    // The extra byte arises as in the reads C3 and then "A": the first gives nothing, the second
    // turns one byte into "?A".
    EXPECT_LE(size, bytes.size() + 1);
    arrived += bytes.size();
    decoded += size;
    EXPECT_LE(decoded, arrived);
    EXPECT_LE(decoder.needed, 3);
  }
}

TEST(CharsetTest, SettingIsReadWithoutRegardToCase) {
  using C = CharsetChoice;
  // An empty optional means two things here: as a value the setting is unset, which gives cp437;
  // as a choice the text was not recognised.
  const struct {
    std::optional<std::string_view> value;
    std::optional<C> choice;
  } cases[] = {
      {std::nullopt, C::kCp437}, {"", C::kCp437},       {"CP437", C::kCp437},
      {"utf8", C::kUtf8},        {"UTF-8", C::kUtf8},   {"Auto", C::kAuto},
      {"latin1", std::nullopt},  {"utf", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    EXPECT_EQ(ParseCharsetChoice(c.value), c.choice);
  }
}

TEST(CharsetTest, CursorReportIsFoundAmongOtherBytesAndTellsTheCharset) {
  // The second case breaks off a report with a new ESC, and the reader must start again from
  // there. An empty row, an empty column or a column of five digits gives no report.
  const struct {
    std::string_view bytes;
    std::optional<int> column;
  } cases[] = {
      {"\x1B[5;2R", 2},           {"x\x1B[1\x1B[12;3R", 3},        {"\x1B[;2R", std::nullopt},
      {"\x1B[5;R", std::nullopt}, {"\x1B[5;12345R", std::nullopt}, {"\x1B]5;2R", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(1));
    CursorReportReader reader;
    std::optional<int> column;
    // Every byte is fed, even after a report is found, so a false report later in the bytes would
    // replace the column and show up.
    for (char b : c.bytes)
      if (std::optional<int> found = reader.Feed(static_cast<uint8_t>(b))) column = found;
    EXPECT_EQ(column, c.column);
  }
  EXPECT_EQ(CharsetFromProbeColumn(2), CallerCharset::kUtf8);
  EXPECT_EQ(CharsetFromProbeColumn(3), CallerCharset::kCp437);
  EXPECT_EQ(CharsetFromProbeColumn(std::nullopt), CallerCharset::kCp437);
}

}  // namespace
}  // namespace talmo
