#include "doorkit/terminal/output.h"

#include <gtest/gtest.h>

#include "doorkit/terminal/status.h"
#include "doorkit/terminal/test_emulator.h"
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

TEST_F(OutputFixture, WriteCutsTheTextAt255AndKeepsItsWholeLineEnd) {
  SetLocalMode(kModeAnsi);
  DoorWrite(door(), "", true);
  EXPECT_EQ(local(), "\r\n");
  local().clear();
  DoorWrite(door(), std::string(300, 'x'));
  EXPECT_EQ(local(), std::string(255, 'x'));
  // Whether the caller alone sees the text or the console too, a long line keeps its LF.
  for (bool console : {true, false}) {
    for (size_t length : {254u, 255u, 300u}) {
      FakeDoor both;
      both.console.present = console;
      FakeCommDevice& caller = both.ConnectCaller();
      both.door.session.Display.LocalDisplay = kModeAnsi;
      DoorWrite(both.door, std::string(length, 'x'), true);
      const std::string expected = std::string(std::min<size_t>(length, 255), 'x') + "\r\n";
      EXPECT_EQ(both.Sent(caller), expected) << length;
      EXPECT_EQ(both.console.written, console ? expected : "") << length;
    }
  }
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

// A remote caller's session as the SysOp's direct console shows it.
struct DirectConsoleSession : OutputFixture {
  DirectConsoleSession() {
    fake.ConnectCaller();
    fake.console.terminal = true;
    fake.console.utf8 = true;
    door().session.UserName = "Jane Doe";
    door().session.UserNameKnown = true;
    StartTerminal(door());
  }
  void Script() {
    DrawStatusLine(door());
    DoorSetAttr(door(), 14);
    DoorWrite(door(), "Welcome \xfe", true);
    DoorWindow(door(), 3, 5, 12, 6);
    DoorSetBackground(door(), 1);
    DoorClearScreen(door());
    DoorWrite(door(), "Inside the window, scroll");
    CommFlush(door());
  }
};

TEST_F(DirectConsoleSession, ScreenAfterAShortScript) {
  Script();
  const LocalScreen& screen = door().screen;
  EXPECT_EQ(screen.RowText(1).substr(0, 10), "Welcome \xfe ");
  EXPECT_EQ(screen.At(1, 1).attr, 0x0E);
  // Window 3-12 x 5-6: three rows of text, scrolled by one within the window.
  EXPECT_EQ(screen.RowText(5).substr(0, 14), "   window, s  ");
  EXPECT_EQ(screen.RowText(6).substr(0, 14), "  croll       ");
  EXPECT_EQ(screen.At(3, 5).attr, 0x1E);
  EXPECT_EQ(screen.At(12, 6).attr, 0x1E);
  EXPECT_EQ(screen.At(13, 5).attr, 0x07);
  EXPECT_EQ(screen.RowText(4), std::string(80, ' '));
  EXPECT_EQ(screen.RowText(25), BuildStatusText(door()) + " ");
  EXPECT_EQ(screen.At(1, 25).attr, 0x1F);
  EXPECT_EQ(screen.cursorRow, 6);
  EXPECT_EQ(screen.cursorColumn, 8);
#ifdef TALMO_HAVE_VTERM
  Emulator emulator;
  emulator.Feed(local());
  EXPECT_EQ(emulator.Mismatch(screen), "");
  EXPECT_EQ(emulator.Cursor().row, screen.cursorRow - 1);
  EXPECT_EQ(emulator.Cursor().col, screen.cursorColumn - 1);
#endif
}

TEST_F(DirectConsoleSession, ExitStepRemovesTheStatusLineAndRestoresTheConsole) {
  Script();
  fake.exits.Run();
  const LocalScreen& screen = door().screen;
  EXPECT_EQ(screen.RowText(25), std::string(80, ' '));
  EXPECT_EQ(screen.At(1, 25).attr, 0x07);
  EXPECT_EQ(screen.cursorRow, 25);
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(screen.windowTop, 1);
  EXPECT_EQ(screen.windowBottom, 25);
  EXPECT_EQ(fake.console.restores, 1);
  EXPECT_FALSE(fake.console.raw);
  EXPECT_TRUE(door().output.terminalRestored);
  EXPECT_EQ(local().substr(local().size() - 4), "\x1b[0m");
#ifdef TALMO_HAVE_VTERM
  Emulator emulator;
  emulator.Feed(local());
  EXPECT_EQ(emulator.Cursor().row, 24);
  EXPECT_EQ(emulator.Cell(1, 25).chars[0], uint32_t(' '));
#endif
}

TEST_F(DirectConsoleSession, BellsReachTheTerminalUnlessQuiet) {
  DoorWrite(door(), "\a");
  CommFlush(door());
  EXPECT_EQ(local().back(), '\a');
  door().session.QuietLocal = true;
  local().clear();
  DoorWrite(door(), "\a");
  CommFlush(door());
  EXPECT_EQ(local().find('\a'), std::string::npos);
}

TEST_F(DirectConsoleSession, AWholeScreenIsOneWrite) {
  Script();
  EXPECT_EQ(fake.console.writes, 1);
  // Nothing changed: nothing written.
  CommFlush(door());
  EXPECT_EQ(fake.console.writes, 1);
}

TEST_F(OutputFixture, DirectConsoleWithoutATerminal) {
  SetLocalMode(kModeDirect);
  // A pipe gets the text itself; colours and cursor live on the virtual screen only.
  DoorSetAttr(door(), 12);
  DoorWrite(door(), "one\a", true);
  DoorGotoXY(door(), 5, 5);
  DoorClearScreen(door());
  EXPECT_EQ(local(), "one\a\r\n");
  EXPECT_EQ(door().screen.pendingBells, 0);
  // Headless: nothing written at all, and no screen kept that nobody could see.
  fake.console.present = false;
  local().clear();
  const std::string before = door().screen.RowText(1);
  DoorWrite(door(), "two");
  EXPECT_EQ(local(), "");
  EXPECT_EQ(door().screen.RowText(1), before);
}

// A console that is a pipe or a file (a BBS that sends the door's console to /dev/null or a log)
// gets a screen's copy in one write when the door flushes, with the bytes it got request by
// request before, in every local mode; a copy longer than a flush gathers goes out as it grows.
TEST(ConsoleCopyTest, PipeGetsTheScreensCopyInOneWriteWhenTheDoorFlushes) {
  const auto draw = [](Door& door) {
    DoorClearScreen(door);
    for (int row = 1; row <= 22; ++row) {
      DoorGotoXY(door, 3, row);
      DoorSetColor(door, static_cast<uint8_t>(9 + row % 7));
      DoorWrite(door, "Searching for duplicate phone number...þ");
      DoorClearEol(door);
      DoorWrite(door, " none detected!", true);
    }
  };
  for (uint8_t mode : {kModeAscii, kModeAnsi, kModeAvatar, kModeDirect}) {
    FakeDoor byRequest;
    FakeDoor gathered;
    FakeCommDevice& caller = gathered.ConnectCaller();
    byRequest.ConnectCaller();
    for (FakeDoor* fake : {&byRequest, &gathered}) fake->door.session.Display.LocalDisplay = mode;
    StartTerminal(gathered.door);
    draw(byRequest.door);
    draw(gathered.door);
    EXPECT_EQ(gathered.console.writes, 0) << int{mode};
    CommFlush(gathered.door);
    EXPECT_EQ(gathered.console.writes, 1) << int{mode};
    EXPECT_EQ(gathered.console.written, byRequest.console.written) << int{mode};
    EXPECT_EQ(caller.sent.size(), gathered.Sent(caller).size()) << "the caller's bytes went last";
    // Many screens without a flush do not pile up.
    for (int screen = 0; screen < 40; ++screen) draw(gathered.door);
    EXPECT_GT(gathered.console.writes, 1) << int{mode};
    EXPECT_LE(gathered.door.output.consoleHeld.size(), 16384u) << int{mode};
  }
}

// A remote caller beside the local console, each side in its own mode.
struct TwoSides : ::testing::Test {
  TwoSides() : caller(fake.ConnectCaller()) { fake.door.session.Display.LocalDisplay = kModeAnsi; }
  Door& door() { return fake.door; }
  FakeDoor fake;
  FakeCommDevice& caller;
};

TEST_F(TwoSides, AsciiCallerGetsTextAndFormFeedsOnly) {
  door().session.Display.RemoteEmulation = kModeAscii;
  DoorSetAttr(door(), 0x0E);
  DoorSetBackground(door(), 1);
  DoorGotoXY(door(), 5, 5);
  DoorClearEol(door());
  DoorClearScreen(door());
  DoorWrite(door(), "hi", true);
  EXPECT_EQ(fake.Sent(caller), "\fhi\r\n");
  EXPECT_EQ(door().output.RemoteAttr, 0x1E);
  EXPECT_EQ(fake.console.written, "\x1b[00;33;01m\x1b[44m\x1b[5;5H\x1b[K\x1b[2J\x1b[Hhi\r\n");
}

#ifdef TALMO_HAVE_VTERM
// Terminals that do not home on an erase (this emulator among them) must still find the cursor
// at the top left after a clear of the whole screen.
TEST_F(TwoSides, AnsiClearLeavesTheCursorHomeOnATerminalThatDoesNotHomeOnErase) {
  door().session.Display.RemoteEmulation = kModeAnsi;
  DoorGotoXY(door(), 31, 10);
  DoorWrite(door(), "text");
  DoorClearScreen(door());
  const std::string* sides[] = {&fake.Sent(caller), &fake.console.written};
  for (const std::string* side : sides) {
    Emulator emulator;
    emulator.Feed(*side);
    EXPECT_EQ(emulator.Cursor().row, 0);
    EXPECT_EQ(emulator.Cursor().col, 0);
    EXPECT_EQ(emulator.Cell(31, 10).chars[0], 0u);
  }
}
#endif

TEST_F(TwoSides, EachSideHasItsModeAndAttribute) {
  door().session.Display.RemoteEmulation = kModeAvatar;
  door().session.Display.RemoteColour = true;
  DoorSetColor(door(), 0x0C, 0x0F);
  DoorWindow(door(), 10, 5, 80, 24);
  DoorClearEol(door());
  EXPECT_EQ(fake.Sent(caller), std::string("\x16\x01\x0c\x16\x08\x05\x0a\x16\x07", 9));
  EXPECT_EQ(fake.console.written, "\x1b[00;37;01m\x1b[5;10H\x1b[K");
  EXPECT_EQ(door().output.RemoteAttr, 0x0C);
  EXPECT_EQ(door().output.LocalAttr, 0x0F);
}

// A context narrowed to one side reaches that side alone, with its attribute kept in step, and
// leaves the session's own routing as it was.
TEST_F(TwoSides, NarrowedContextWritesToItsSidesOnly) {
  struct Case {
    Sides sides;
    const char* caller;
    const char* console;
  };
  const Case cases[] = {
      {Sides::kBoth, "\x1b[00;31;01mhi\r\n", "\x1b[00;31;01mhi\r\n"},
      {Sides::kConsoleOnly, "", "\x1b[00;31;01mhi\r\n"},
      {Sides::kCallerOnly, "\x1b[00;31;01mhi\r\n", ""},
  };
  door().session.Display.RemoteEmulation = kModeAnsi;
  door().session.Display.RemoteColour = true;
  door().session.Display.LocalColour = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.sides));
    const size_t sentBefore = fake.Sent(caller).size();
    fake.console.written.clear();
    door().output.RemoteAttr = door().output.LocalAttr = 7;
    const Output narrowed = OnlyTo(door(), c.sides);
    DoorSetAttr(narrowed, 12);
    DoorWrite(narrowed, "hi", true);
    EXPECT_EQ(fake.Sent(caller).substr(sentBefore), c.caller);
    EXPECT_EQ(fake.console.written, c.console);
    EXPECT_EQ(door().output.RemoteAttr, *c.caller ? 12 : 7);
    EXPECT_EQ(door().output.LocalAttr, *c.console ? 12 : 7);
    EXPECT_FALSE(door().session.Local);
  }
}

TEST_F(TwoSides, QuietLocalKeepsTheCallersBells) {
  door().session.QuietLocal = true;
  DoorWrite(door(), "\aready\a", true);
  EXPECT_EQ(fake.Sent(caller), "\aready\a\r\n");
  EXPECT_EQ(fake.console.written, "ready\r\n");
}

// On a doubling link nothing is encoded in place: the caller's bytes are built aside, and the
// console must still get its side of every request.
TEST_F(TwoSides, ConsoleSideFollowsRequestsBuiltAside) {
  door().session.Display.RemoteEmulation = kModeAnsi;
  door().comm.send->DoubleByte255(true);
  DoorGotoXY(door(), 3, 2);
  DoorSetAttr(door(), 0x0E);
  DoorWrite(door(), "ok", true);
  EXPECT_EQ(fake.Sent(caller), "\x1b[2;3H\x1b[00;33;01mok\r\n");
  EXPECT_EQ(fake.console.written, "\x1b[2;3H\x1b[00;33;01mok\r\n");
}

TEST_F(TwoSides, NoEmulationSendsNothingButText) {
  door().session.Display.RemoteEmulation = kModeNone;
  DoorSetAttr(door(), 0x0E);
  DoorClearScreen(door());
  DoorGotoXY(door(), 1, 1);
  DoorWrite(door(), "x");
  EXPECT_EQ(fake.Sent(caller), "x");
}

TEST(TerminalEnds, AnsiConsoleLosesItsStatusRowAtTheEnd) {
  FakeDoor fake;
  fake.console.terminal = true;
  fake.door.session.Display.LocalDisplay = kModeAnsi;
  StartTerminal(fake.door);
  EXPECT_TRUE(fake.console.raw);
  fake.exits.Run();
  EXPECT_EQ(fake.console.written, "\x1b[0m\x1b[25;1H\x1b[K");
  EXPECT_FALSE(fake.console.raw);
}

TEST(TerminalEnds, AbortClearsTheLocalWindowInEveryMode) {
  FakeDoor fake;
  fake.console.terminal = true;
  fake.door.session.Display.LocalDisplay = kModeAnsi;
  LocalClearWindow(fake.door);
  EXPECT_EQ(fake.console.written, "\x1b[2J\x1b[H");
  fake.door.session.Display.LocalDisplay = kModeDirect;
  DoorWrite(fake.door, "text");
  DoorWindow(fake.door, 1, 1, 80, 10);
  LocalClearWindow(fake.door);
  EXPECT_EQ(fake.door.screen.RowText(1), std::string(80, ' '));
}

}  // namespace
}  // namespace talmo
