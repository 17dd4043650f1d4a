#include "doorkit/terminal/status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "doorkit/terminal/output.h"
#include "doorkit/terminal/test_emulator.h"
#include "doorkit/testing/fake_door.h"

namespace talmo {
namespace {

std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

struct StatusFixture : ::testing::Test {
  StatusFixture() {
    fake.ConnectCaller();
    DoorSession& s = door().session;
    s.UserName = "John Smith";
    s.UserNameKnown = true;
    s.UserDetail = "#5 John Q Smith";
    s.UserDetailKnown = true;
    s.TimeKnown = true;
    SetTimeLeftTicks(door(), 45 * 1092);
  }
  Door& door() { return fake.door; }
  std::string& local() { return fake.console.written; }
  FakeDoor fake;
};

// The minutes are the figures "%6.1f" of ticks over 1092 gives, ties and negatives included:
// every tick of a day either side of nought, then steps across the whole range.
TEST(StatusMinutesTest, AgreesWithFloatingPointFormatting) {
  auto expected = [](int64_t ticks) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%6.1f", static_cast<double>(ticks) / 1092.0);
    return std::string(buffer);
  };
  constexpr int64_t kDay = 1092LL * 60 * 24;
  for (int64_t t = -kDay; t <= kDay; ++t)
    ASSERT_EQ(StatusMinutes(static_cast<int32_t>(t)), expected(t)) << t;
  for (int64_t t = INT32_MIN; t <= INT32_MAX; t += 65537)
    ASSERT_EQ(StatusMinutes(static_cast<int32_t>(t)), expected(t)) << t;
  for (int64_t t :
       {int64_t{INT32_MIN}, int64_t{INT32_MAX}, int64_t{273}, int64_t{-273}, int64_t{819}})
    EXPECT_EQ(StatusMinutes(static_cast<int32_t>(t)), expected(t)) << t;
}

TEST_F(StatusFixture, TextOfEachView) {
  const std::string caller = "[F2] toggle John Smith, #5 John Q Smith";
  struct Case {
    uint8_t view;
    bool timeKnown;
    std::string text;
  };
  const Case cases[] = {
      {1, true, Padded(caller, 64) + "Time:   45.0   "},
      {1, false, Padded(caller, 79)},
      {0, false, "[F2] toggle   [F7] less time   [F8] more time   [F9] hang up   [F10] exit  45.0"},
      {2, true, Padded(caller, 58) + " Internal Comm Active"},
      {3, true, Padded(caller, 60) + " Remote Video: ANSI"},
  };
  door().comm.Description = " Internal Comm Active";
  for (const Case& c : cases) {
    door().status.StatusView = c.view;
    door().session.TimeKnown = c.timeKnown;
    EXPECT_EQ(BuildStatusText(door()), c.text) << "view " << int(c.view);
  }
}

TEST_F(StatusFixture, UnknownCallerEmulationAndNegativeTime) {
  DoorSession& s = door().session;
  s.UserNameKnown = false;
  s.UserDetailKnown = false;
  SetTimeLeftTicks(door(), -1638);
  EXPECT_EQ(BuildStatusText(door()),
            Padded("[F2] toggle Player Name Unknown", 64) + "Time:   -1.5   ");
  door().status.StatusView = 3;
  s.Display.RemoteEmulation = 0;
  EXPECT_EQ(BuildStatusText(door()),
            Padded("[F2] toggle Player Name Unknown", 57) + " Remote Video: Unknown");
}

TEST_F(StatusFixture, TimeOverwritesALongName) {
  DoorSession& s = door().session;
  s.UserName = std::string(39, 'A');
  s.UserDetail = std::string(39, 'B');
  std::string text = BuildStatusText(door());
  EXPECT_EQ(text, "[F2] toggle " + std::string(39, 'A') + ", " + std::string(11, 'B') +
                      "Time:   45.0" + "BBB");
}

TEST_F(StatusFixture, NothingForALocalSessionOrAnAsciiConsole) {
  fake.console.terminal = true;
  door().session.Display.LocalDisplay = kModeAscii;
  DrawStatusLine(door());
  door().session.Display.LocalDisplay = kModeDirect;
  door().session.Local = true;
  DrawStatusLine(door());
  EXPECT_EQ(local(), "");
  EXPECT_EQ(door().screen.RowText(25), std::string(80, ' '));
}

TEST_F(StatusFixture, AnsiConsoleBytesAndAttributesPutBack) {
  door().session.Display.LocalDisplay = kModeAnsi;
  const std::string text = BuildStatusText(door());
  DrawStatusLine(door());
  EXPECT_EQ(local(), "\x1b[00;33;01m\x1b[s\x1b[25;1H\x1b[0;1;44m" + text + "\x1b[u\x1b[00;37m");
  EXPECT_EQ(door().output.LocalAttr, 0x07);

  // A non-black background is put back after each colour sequence.
  DoorSetBackground(door(), 1);
  local().clear();
  DrawStatusLine(door());
  EXPECT_EQ(local(), "\x1b[00;33;01m\x1b[44m\x1b[s\x1b[25;1H\x1b[0;1;44m" + text +
                         "\x1b[u\x1b[00;37m\x1b[44m");
  EXPECT_EQ(door().output.LocalAttr, 0x17);
}

#ifdef TALMO_HAVE_VTERM
TEST_F(StatusFixture, AnEmulatorShowsTheAnsiStatusRowInBrightWhiteOnBlue) {
  door().session.Display.LocalDisplay = kModeAnsi;
  DrawStatusLine(door());
  Emulator emulator;
  emulator.Feed(local());
  const std::string text = BuildStatusText(door());
  for (int column = 1; column <= 79; ++column) {
    VTermScreenCell cell = emulator.Cell(column, 25);
    ASSERT_EQ(cell.chars[0] == 0 ? uint32_t(' ') : cell.chars[0],
              uint32_t(text[static_cast<size_t>(column - 1)]))
        << column;
    ASSERT_TRUE(cell.attrs.bold) << column;
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg));
    ASSERT_EQ(cell.bg.indexed.idx, 4) << column;
  }
}
#endif

TEST_F(StatusFixture, ColourEqualToThePlaceholderIsStillPutBack) {
  struct Case {
    uint8_t attr;
    std::string restore;
  };
  // Yellow would otherwise find "nothing changed" and leave the status line's white on blue;
  // the blink-and-bright form does not reset the blue background.
  for (const Case& c : {Case{0x0E, "\x1b[00;33;01m"}, Case{0x8E, "\x1b[33;01;05m\x1b[40m"}}) {
    door().session.Display.LocalDisplay = kModeAnsi;
    DoorSetAttr(door(), c.attr);
    local().clear();
    DrawStatusLine(door());
    EXPECT_EQ(local().substr(local().rfind("\x1b[u") + 3), c.restore) << int(c.attr);
  }
  door().session.Display.LocalDisplay = kModeDirect;
  DrawStatusLine(door());
  DoorWrite(door(), "x");
  EXPECT_EQ(door().screen.attr, 0x8E);
  EXPECT_EQ(door().screen.At(1, 1).attr, 0x8E);
}

TEST_F(StatusFixture, AvatarConsoleBytes) {
  door().session.Display.LocalDisplay = kModeAvatar;
  door().output.LocalAvatarWindow = 0x42;
  const std::string text = BuildStatusText(door());
  DrawStatusLine(door());
  EXPECT_EQ(local(), std::string("\x16\x17\xff\x0c", 4) + text + "\x16\x17\x42");
}

TEST_F(StatusFixture, DirectConsoleRowLeavesCursorWindowAndColourAlone) {
  LocalScreen& screen = door().screen;
  DoorWindow(door(), 5, 3, 60, 20);
  DoorGotoXY(door(), 4, 2);
  DoorSetBackground(door(), 2);
  DoorSetAttr(door(), 0x0C);
  DrawStatusLine(door());
  const std::string text = BuildStatusText(door());
  EXPECT_EQ(screen.RowText(25), text + " ");
  EXPECT_EQ(screen.At(1, 25).attr, 0x1F);
  EXPECT_EQ(screen.At(79, 25).attr, 0x1F);
  EXPECT_EQ((std::vector<int>{screen.windowLeft, screen.windowTop, screen.windowRight,
                              screen.windowBottom, screen.cursorColumn, screen.cursorRow}),
            (std::vector<int>{5, 3, 60, 20, 8, 4}));
  EXPECT_EQ(screen.attr, 0x2C);
}

TEST_F(StatusFixture, RedrawnWhenAClearErasedIt) {
  door().session.Display.LocalDisplay = kModeAnsi;
  DoorClearScreen(door());
  EXPECT_EQ(local().substr(0, 4), "\x1b[2J");
  EXPECT_NE(local().find("\x1b[25;1H"), std::string::npos);

  // A partial window leaves row 25 alone.
  DoorWindow(door(), 1, 5, 80, 10);
  local().clear();
  DoorClearScreen(door());
  EXPECT_EQ(local().find("\x1b[25;1H"), std::string::npos);
}

// The direct console keeps its status row through the clear and a screenful of text, however many
// lines the caller's screen has.
TEST_F(StatusFixture, DirectConsoleKeepsItsStatusRowOnTallScreens) {
  for (int lines : {24, 25, 49}) {
    SCOPED_TRACE(lines);
    door().session.ScreenLines = static_cast<uint8_t>(lines);
    door().session.Display.LocalDisplay = kModeDirect;
    DrawStatusLine(door());
    DoorWindow(door(), 1, 1, 80, lines);
    DoorClearScreen(door());
    for (int line = 0; line < 30; ++line) DoorWrite(door(), "text", true);
    EXPECT_EQ(door().screen.RowText(25), BuildStatusText(door()) + " ");
    EXPECT_EQ(door().screen.RowText(24).substr(0, 4), "    ");
  }
}

}  // namespace
}  // namespace talmo
