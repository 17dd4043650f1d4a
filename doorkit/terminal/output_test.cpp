#include "doorkit/terminal/output.h"

#include <gtest/gtest.h>

#include "doorkit/testing/fake_door.h"

namespace talmo {
namespace {

// A door whose local console runs in the given mode; local session unless a caller connects.
struct OutputFixture : ::testing::Test {
  void SetLocalMode(uint8_t mode) { door().session.Display.LocalDisplay = mode; }
  Door& door() { return fake.door; }
  std::string& local() { return fake.console.written; }
  FakeDoor fake;
};

TEST_F(OutputFixture, WriteAppendsCrLfAndCutsAt255) {
  SetLocalMode(kModeAnsi);
  DoorWrite(door(), "", true);
  EXPECT_EQ(local(), "\r\n");
  local().clear();
  // A text of 255 keeps no room for the line end; one of 254 keeps the CR alone.
  DoorWrite(door(), std::string(300, 'x'), true);
  EXPECT_EQ(local(), std::string(255, 'x'));
  local().clear();
  DoorWrite(door(), std::string(254, 'x'), true);
  EXPECT_EQ(local(), std::string(254, 'x') + "\r");
}

TEST_F(OutputFixture, QuietLocalDropsBellsFromTheLocalCopyOnly) {
  SetLocalMode(kModeAnsi);
  door().session.QuietLocal = true;
  DoorWrite(door(), "a\ab\a");
  EXPECT_EQ(local(), "ab");
  door().session.QuietLocal = false;
  local().clear();
  DoorWrite(door(), "a\ab");
  EXPECT_EQ(local(), "a\ab");
}

TEST_F(OutputFixture, RepeatedColourIsSentOnce) {
  SetLocalMode(kModeAnsi);
  DoorSetAttr(door(), 14);
  DoorSetAttr(door(), 14);
  EXPECT_EQ(local(), "\x1b[00;33;01m");
}

TEST_F(OutputFixture, BackgroundIsSentAgainAfterTheColourReset) {
  SetLocalMode(kModeAnsi);
  DoorSetBackground(door(), 1);
  DoorSetAttr(door(), 14);
  EXPECT_EQ(local(), "\x1b[44m\x1b[00;33;01m\x1b[44m");
  EXPECT_EQ(door().output.LocalAttr, 0x1E);
}

TEST_F(OutputFixture, ColourOrMonochromeBySide) {
  SetLocalMode(kModeAnsi);
  door().session.Display.LocalColour = false;
  DoorSetColor(door(), 0x0C, 0x0F);
  door().session.Display.LocalColour = true;
  DoorSetColor(door(), 0x0C, 0x0F);
  EXPECT_EQ(local(), "\x1b[00;37;01m\x1b[00;31;01m");
}

TEST_F(OutputFixture, WindowIsTranslatedAndClamped) {
  SetLocalMode(kModeAnsi);
  DoorWindow(door(), 10, 5, 80, 24);
  EXPECT_EQ(local(), "\x1b[5;10H");
  local().clear();
  DoorGotoXY(door(), 3, 2);
  EXPECT_EQ(local(), "\x1b[6;12H");

  struct Case {
    int x1, y1, x2, y2;
    int left, top, right, bottom;
  };
  for (const Case& c : {Case{1, 1, 80, 30, 1, 1, 80, 24}, Case{10, 5, 5, 3, 10, 5, 10, 5},
                        Case{2, 3, 90, 20, 2, 3, 80, 20}}) {
    DoorWindow(door(), c.x1, c.y1, c.x2, c.y2);
    const OutputState& o = door().output;
    EXPECT_EQ((std::vector<int>{o.WindowLeft, o.WindowTop, o.WindowRight, o.WindowBottom}),
              (std::vector<int>{c.left, c.top, c.right, c.bottom}))
        << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
  }
}

TEST_F(OutputFixture, DirectConsoleWindowReachesRow25AndLeavesTheDoorWindow) {
  SetLocalMode(kModeDirect);
  door().session.Display.RemoteEmulation = kModeAscii;
  DoorWindow(door(), 1, 1, 80, 30);
  EXPECT_EQ(door().screen.windowBottom, 25);
  // Neither side translates through the door window here, so it keeps its start value.
  EXPECT_EQ(door().output.WindowBottom, 24);
}

TEST_F(OutputFixture, LocalAnsiClearOfAPartialWindow) {
  SetLocalMode(kModeAnsi);
  DoorWindow(door(), 1, 23, 80, 24);
  local().clear();
  DoorClearScreen(door());
  EXPECT_EQ(local(), "\x1b[24;1H" + std::string(79, ' ') + "\x1b[23;1H\x1b[K");
}

TEST_F(OutputFixture, CodePage437BecomesUtf8ForAUtf8Terminal) {
  SetLocalMode(kModeAnsi);
  fake.console.utf8 = true;
  DoorWrite(door(), "\xfe \xc4\xb3\x1b[0m");
  EXPECT_EQ(local(), "\xe2\x96\xa0 \xe2\x94\x80\xe2\x94\x82\x1b[0m");
  fake.console.utf8 = false;
  local().clear();
  DoorWrite(door(), "\xfe");
  EXPECT_EQ(local(), "\xfe");
}

TEST_F(OutputFixture, AvatarLocalModeIsSetUpWhenChosen) {
  door().output.LocalAvatarWindow = 9;
  SetLocalDisplayMode(door(), kModeAvatar);
  EXPECT_EQ(door().session.Display.LocalDisplay, kModeAvatar);
  EXPECT_EQ(door().output.LocalAvatarWindow, 0);
  EXPECT_EQ(local(), std::string("\x16\x3d\x52\x16\x16\xff\x03\x19\x01\x19\x50", 11));
}

TEST_F(OutputFixture, FailedLocalWriteEndsWithTheErrorNumber) {
  SetLocalMode(kModeAnsi);
  fake.console.failWrites = true;
  try {
    DoorWrite(door(), "x");
    FAIL() << "the write failure did not end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 101);
  }
}

}  // namespace
}  // namespace talmo
