// The harness's own screen: code page 437 decoding, colours and rows as libvterm holds them.
#include <gtest/gtest.h>

#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

TEST(ScreenTest, DecodesCodePage437AndKeepsControls) {
  Screen screen(25, 80, Screen::Charset::kCp437);
  screen.Feed("\xDA\xC4\xBF [\xFE PAUSE \xFE]\r\nnext");
  EXPECT_EQ(screen.Row(0), "┌─┐ [■ PAUSE ■]");
  EXPECT_EQ(screen.Row(1), "next");
  EXPECT_EQ(screen.Find("PAUSE"), std::make_pair(0, 7));
}

// Like xterm and most telnet clients, and unlike ANSI.SYS, the screen leaves its cursor where it
// was on an erase: what the door draws after a clear must not rely on a home it did not send.
TEST(ScreenTest, EraseLeavesTheCursorWhereItWas) {
  Screen screen(25, 80, Screen::Charset::kCp437);
  screen.Feed("\x1B[10;31Hx\x1B[2J");
  EXPECT_EQ(screen.Cursor(), std::make_pair(9, 31));
  EXPECT_EQ(screen.Row(9), "");
}

TEST(ScreenTest, Utf8ScreenTakesUtf8AsItComes) {
  Screen screen(25, 80, Screen::Charset::kUtf8);
  screen.Feed("[\xE2\x96");
  screen.Feed("\xA0]");  // a character split between two writes
  EXPECT_EQ(screen.Row(0), "[■]");
}

TEST(ScreenTest, ColoursMapToPcOrder) {
  Screen screen(25, 80, Screen::Charset::kCp437);
  // Bright yellow on blue, then plain red, then the default colours.
  screen.Feed("\x1B[1;33;44mY\x1B[0;31mR\x1B[0mD");
  struct Case {
    int column;
    int foreground;
    int background;
  } cases[] = {{0, 14, 1}, {1, 4, 0}, {2, 7, 0}};
  for (const Case& c : cases) {
    Cell cell = screen.At(0, c.column);
    EXPECT_EQ(cell.PcForeground(), c.foreground) << "column " << c.column;
    EXPECT_EQ(cell.PcBackground(), c.background) << "column " << c.column;
  }
}

TEST(ScreenTest, KeepsLinesThatScrollOffAndAnswersCursorQueries) {
  Screen screen(3, 80, Screen::Charset::kCp437);
  screen.Feed("one\r\ntwo\r\nthree\r\nfour\x1B[6n");
  EXPECT_TRUE(screen.Contains("one"));
  EXPECT_EQ(screen.Row(0), "two");
  EXPECT_EQ(screen.Cursor(), std::make_pair(2, 4));
  EXPECT_EQ(screen.TakeAnswers(), "\x1B[3;5R");
}

}  // namespace
}  // namespace talmo::harness
