#include "doorkit/session/menu.h"

#include <gtest/gtest.h>

#include "doorkit/session/session_testing.h"

namespace talmo {
namespace {

// The local copy without its ANSI colour sequences, which a local ANSI console receives between
// the texts.
std::string WithoutAnsiSequences(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
    } else {
      text += bytes[i];
    }
  }
  return text;
}

TEST(ScreenTooSmallTest, TellsTheCallerWaitsForAKeyAndEndsWithZero) {
  SessionDoor door;
  door.fake.door.session.ScreenLines = 22;
  door.fake.console.pendingKeys = "typed ahead";
  // The key that answers comes after the screen was shown, so the flush does not take it.
  door.fake.waiter.onWait = [&](const WaitSet&) {
    door.fake.console.pendingKeys += "k";
    return true;
  };
  EXPECT_EQ(door.Run([&] { ScreenTooSmall(door.fake.door, 23); }), 0);
  EXPECT_EQ(door.fake.console.written,
            "\r\n"
            "Your setup shows that your screen only displays 22 lines.\r\n"
            "This game requires a minimum of 23 lines.\r\n"
            "Check your BBS settings and make the needed changes before trying again.\r\n"
            "Thank you.  Please press almost any key to return to your BBS. "
            "\r\n\r\n"
            "Please wait... returning to the BBS.\r\n");
}

TEST(DisplayModeMenuTest, OffersRowsAndAppliesTheChosenKey) {
  struct Case {
    std::string label;
    bool remote;
    std::string offered, keys;
    std::string rows;  // the keys of the rows shown, in order
    DisplayMode expected;
  };
  const std::vector<Case> cases = {
      {"remote ANSI monochrome, other keys ignored",
       true,
       "12",
       "93x2",
       "12",
       {1, 2, false, false}},
      {"remote ANSI colour", true, "12", "1", "12", {1, 2, true, true}},
      {"remote AVATAR colour", true, "1234", "3", "1234", {1, 3, true, true}},
      {"remote ASCII", true, "012", "0", "012", {1, 1, false, false}},
      {"local direct video colour, lower case", false, "12", "c", "12CM", {4, 0, false, true}},
      {"local direct video monochrome", false, "12", "M", "12CM", {4, 0, false, false}},
      {"local ANSI colour renders the local screen", false, "12", "1", "12CM", {2, 2, false, true}},
      {"local ASCII", false, "012", "0", "012CM", {1, 2, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SessionDoor door;
    if (c.remote) door.fake.ConnectCaller();
    door.fake.console.pendingKeys = c.keys;
    EXPECT_EQ(door.Run([&] { DisplayModeMenu(door.fake.door, c.offered); }), std::nullopt);
    const std::string shown = WithoutAnsiSequences(door.fake.console.written);
    std::string rows;
    for (size_t at = shown.find("       ["); at != std::string::npos;
         at = shown.find("       [", at + 1))
      rows += shown[at + 8];
    EXPECT_EQ(rows, c.rows);
    EXPECT_NE(shown.find("\r\nPlease pick a display mode: \r\n\r\n"), std::string::npos);
    EXPECT_NE(shown.find("\r\nThank you.  Please enjoy the game.\r\n"), std::string::npos);
    const DisplayMode& d = door.fake.door.session.Display;
    EXPECT_EQ(d.LocalDisplay, c.expected.LocalDisplay);
    EXPECT_EQ(d.RemoteEmulation, c.expected.RemoteEmulation);
    EXPECT_EQ(d.RemoteColour, c.expected.RemoteColour);
    EXPECT_EQ(d.LocalColour, c.expected.LocalColour);
  }
}

TEST(DisplayModeMenuTest, RowsReadAsTheyStandAndQEndsTheRun) {
  SessionDoor door;
  door.fake.console.pendingKeys = "q";
  EXPECT_EQ(door.Run([&] { DisplayModeMenu(door.fake.door, "Q01234"); }), 0);
  EXPECT_EQ(door.fake.console.written,
            "\r\nPlease pick a display mode: \r\n\r\n"
            "       [Q] None - Exit game now\r\n"
            "       [0] ASCII text\r\n"
            "       [1] ANSI Color\r\n"
            "       [2] ANSI Monochrome\r\n"
            "       [3] AVATAR/1 Color\r\n"
            "       [4] AVATAR/1 Monochrome\r\n"
            "       [C] Direct Video Color\r\n"
            "       [M] Direct Video Monochrome\r\n"
            "\r\n");
}

}  // namespace
}  // namespace talmo
