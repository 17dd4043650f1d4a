#include "doorkit/terminal/keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace talmo {

void PrintTo(const Key& key, std::ostream* out) {
  *out << "{" << int{key.character} << "," << int{key.scanCode} << "}";
}

namespace {

Key Char(uint8_t c) { return {c, 0}; }
Key Function(uint8_t scanCode) { return {0, scanCode}; }
const Key kEscapeKey{0x1B, kScanEscape};

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

// Written from what the terminals send: xterm (ESC O Q for F2), VT220-style (ESC [ 12 ~),
// the Linux console (ESC [ [ B), and F7 to F10 as ESC [ 18 ~ to ESC [ 21 ~ in all of them.
const std::vector<DecodeCase>& Cases() {
  static const std::vector<DecodeCase> cases = {
      {"plain characters", "aZ 1\r", {Char('a'), Char('Z'), Char(' '), Char('1'), Char('\r')}},
      {"code page 437 and controls", "\xfe\x03\x08", {Char(0xFE), Char(0x03), Char(0x08)}},
      {"DEL is the Backspace key", "\x7f", {Char(0x08)}},
      {"F2 xterm", "\x1bOQ", {Function(0x3C)}},
      {"F2 VT220", "\x1b[12~", {Function(0x3C)}},
      {"F2 Linux console", "\x1b[[B", {Function(0x3C)}},
      {"F7", "\x1b[18~", {Function(0x41)}},
      {"F8", "\x1b[19~", {Function(0x42)}},
      {"F9", "\x1b[20~", {Function(0x43)}},
      {"F10", "\x1b[21~", {Function(0x44)}},
      {"keys around a function key", "a\x1b[18~b", {Char('a'), Function(0x41), Char('b')}},
      {"arrows swallowed", "\x1b[A\x1bOB\x1b[1;5C", {}},
      {"editing keys swallowed", "\x1b[3~\x1b[H\x1b[5~", {}},
      {"other function keys swallowed", "\x1bOP\x1b[[A\x1b[15~\x1b[17~\x1b[23~", {}},
      {"modified function keys swallowed", "\x1b[1;2Q\x1b[18;5~\x1bO2Q", {}},
      {"ESC before an ordinary key", "\x1bxy", {kEscapeKey, Char('x'), Char('y')}},
      {"ESC ESC: the first is the ESC key", "\x1b\x1b[19~", {kEscapeKey, Function(0x42)}},
      {"a cut sequence gives way to a control", "\x1b[1\r", {Char('\r')}},
      {"a cut sequence gives way to a new one", "\x1b[2\x1b[21~", {Function(0x44)}},
      {"a cut single shift", "\x1bO\x1b[20~", {Function(0x43)}},
      {"an overlong sequence is consumed to its end",
       "\x1b[" + std::string(40, '1') + "~z",
       {Char('z')}},
  };
  return cases;
}

std::vector<Key> DecodePieces(const std::vector<std::string>& pieces) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (const std::string& piece : pieces) decoder.Feed(piece, keys);
  return keys;
}

TEST(KeyDecoderTest, DecodesWholeSequences) {
  for (const DecodeCase& c : Cases()) EXPECT_EQ(DecodePieces({c.bytes}), c.keys) << c.name;
}

TEST(KeyDecoderTest, SplittingTheBytesChangesNothing) {
  for (const DecodeCase& c : Cases()) {
    for (size_t cut = 1; cut < c.bytes.size(); ++cut)
      EXPECT_EQ(DecodePieces({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.keys)
          << c.name << ", cut at " << cut;
    std::vector<std::string> single;
    for (char byte : c.bytes) single.emplace_back(1, byte);
    EXPECT_EQ(DecodePieces(single), c.keys) << c.name << ", byte by byte";
  }
}

TEST(KeyDecoderTest, TimeoutSettlesWhatIsPending) {
  struct TimeoutCase {
    std::string before;
    std::vector<Key> keys;
  };
  const TimeoutCase cases[] = {
      {"\x1b", {kEscapeKey}},  // the ESC key itself
      {"a\x1b", {Char('a'), kEscapeKey}},
      {"\x1b[", {}},  // a sequence cut off is dropped
      {"\x1b[18", {}},
      {"\x1bO", {}},
      {"\x1b[[", {}},
  };
  for (const TimeoutCase& c : cases) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.Feed(c.before, keys);
    EXPECT_TRUE(decoder.Pending()) << c.before.size();
    decoder.Timeout(keys);
    EXPECT_FALSE(decoder.Pending());
    // After the time-out the decoder is between keys again.
    decoder.Feed("~", keys);
    std::vector<Key> expected = c.keys;
    expected.push_back(Char('~'));
    EXPECT_EQ(keys, expected) << c.before.size();
  }
}

TEST(KeyDecoderTest, NothingPendingBetweenKeys) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.Feed("x\x1b[21~", keys);
  EXPECT_FALSE(decoder.Pending());
  decoder.Timeout(keys);
  EXPECT_EQ(keys, (std::vector<Key>{Char('x'), Function(kScanF10)}));
}

}  // namespace
}  // namespace talmo
