#include "doorkit/terminal/local_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/terminal/local_render.h"
#include "doorkit/terminal/test_emulator.h"

namespace talmo {
namespace {

std::string Trimmed(const LocalScreen& screen, int row) {
  std::string text = screen.RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(LocalScreen, TextWrapsAtTheWindowEdgeAndScrollsInsideIt) {
  LocalScreen screen;
  screen.Write("outside");
  screen.SetWindow(3, 2, 6, 3);
  screen.Write("abcdefghij");
  // Four columns, two rows: "abcd" scrolled away, "efgh" moved up, "ij" on the last row.
  EXPECT_EQ(Trimmed(screen, 1), "outside");
  EXPECT_EQ(Trimmed(screen, 2), "  efgh");
  EXPECT_EQ(Trimmed(screen, 3), "  ij");
  EXPECT_EQ(Trimmed(screen, 4), "");
  EXPECT_EQ(screen.cursorColumn, 5);
  EXPECT_EQ(screen.cursorRow, 3);
}

TEST(LocalScreen, ControlCodesMoveTheCursorAndBellsAreCounted) {
  LocalScreen screen;
  screen.SetWindow(11, 1, 80, 25);
  screen.Write("ab\bX\r\nnext\a\a\x01");
  EXPECT_EQ(Trimmed(screen, 1), std::string(10, ' ') + "aX");
  EXPECT_EQ(Trimmed(screen, 2), std::string(10, ' ') + "next\x01");
  EXPECT_EQ(screen.pendingBells, 2);
  screen.GotoXY(1, 2);
  screen.Write("\b");
  EXPECT_EQ(screen.cursorColumn, 11);
}

TEST(LocalScreen, ClearsUseTheCurrentAttributeAndStayInTheWindow) {
  LocalScreen screen;
  screen.Write(std::string(80 * 3, '#'));
  screen.SetWindow(5, 2, 10, 2);
  screen.attr = 0x1E;
  screen.ClearWindow();
  EXPECT_EQ(screen.RowText(2), std::string(4, '#') + std::string(6, ' ') + std::string(70, '#'));
  EXPECT_EQ(screen.At(5, 2).attr, 0x1E);
  EXPECT_EQ(screen.At(11, 2).attr, 0x07);
  screen.SetWindow(1, 1, 80, 25);
  screen.GotoXY(78, 3);
  screen.ClearEol();
  EXPECT_EQ(screen.RowText(3), std::string(77, '#') + "   ");
}

TEST(LocalScreen, OutOfRangeWindowsAndPositionsAreIgnored) {
  LocalScreen screen;
  screen.SetWindow(10, 5, 20, 8);
  screen.SetWindow(10, 5, 5, 3);
  screen.SetWindow(1, 1, 81, 25);
  EXPECT_EQ(screen.windowLeft, 10);
  EXPECT_EQ(screen.windowBottom, 8);
  screen.GotoXY(2, 2);
  screen.GotoXY(12, 1);
  screen.GotoXY(1, 5);
  EXPECT_EQ(screen.cursorColumn, 11);
  EXPECT_EQ(screen.cursorRow, 6);
}

TEST(LocalRender, OnlyChangedCellsAreDrawn) {
  LocalScreen screen;
  LocalRenderState state;
  std::string first = RenderScreenChanges(state, screen, false);
  EXPECT_EQ(first.substr(0, 18), "\x1b[1;1H\x1b[0;37;40m  ");
  EXPECT_EQ(RenderScreenChanges(state, screen, false), "");
  // Cursor already in place, same attribute: one byte.
  screen.Write("X");
  EXPECT_EQ(RenderScreenChanges(state, screen, false), "X");
  screen.GotoXY(10, 3);
  screen.attr = 0x9C;
  screen.Write("Y\a");
  EXPECT_EQ(RenderScreenChanges(state, screen, false), "\x1b[3;10H\x1b[0;91;44;5mY\a");
  EXPECT_EQ(screen.pendingBells, 0);
}

TEST(LocalRender, CodePage437Glyphs) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  };
  for (const Case& c : {Case{0xFE, "\xe2\x96\xa0"}, Case{0xC4, "\xe2\x94\x80"},
                        Case{0xB0, "\xe2\x96\x91"}, Case{0x01, "\xe2\x98\xba"},
                        Case{0x82, "\xc3\xa9"}, Case{0xE1, "\xc3\x9f"}, Case{'A', "A"}}) {
    std::string out;
    AppendUtf8(out, Cp437Glyph(c.byte));
    EXPECT_EQ(out, c.utf8) << int(c.byte);
  }
  // Text keeps its control codes acting; only high bytes change.
  EXPECT_EQ(Cp437ToTerminal("\x1b[1m\xcd\r\n", true), "\x1b[1m\xe2\x95\x90\r\n");
}

#ifdef TALMO_HAVE_VTERM
TEST(LocalRender, AnEmulatorShowsWhatTheScreenHolds) {
  LocalScreen screen;
  LocalRenderState state;
  Emulator emulator;
  screen.attr = 0x1E;
  screen.Write("\xc9\xcd\xbb Title");
  emulator.Feed(RenderScreenChanges(state, screen, true));
  screen.GotoXY(1, 25);
  screen.attr = 0xCF;
  screen.Write(std::string(79, '\xfe'));
  screen.GotoXY(40, 12);
  screen.attr = 0x08;
  screen.Write("grey");
  emulator.Feed(RenderScreenChanges(state, screen, true));

  EXPECT_EQ(emulator.Mismatch(screen), "");
  EXPECT_EQ(emulator.Cell(1, 1).chars[0], 0x2554u);
  EXPECT_EQ(emulator.Cursor().row, 11);
  EXPECT_EQ(emulator.Cursor().col, 43);
}
#endif

}  // namespace
}  // namespace talmo
