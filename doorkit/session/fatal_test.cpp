#include "doorkit/session/fatal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "doorkit/session/session_testing.h"

namespace talmo {
namespace {

// The door started at 9:05:30 on 3 December 1994.
void StartedAt(SessionDoor& door) {
  door.fake.door.session.StartDate = {1994, 12, 3, 6};
  door.fake.door.session.StartTime = {9, 5, 30, 0};
}

TEST(FatalErrorTest, ShowsBannerAppendsFiveLinesWaitsAndEndsWith255) {
  SessionDoor door;
  StartedAt(door);
  door.Write("TALMO.LOG", "earlier entry\r\n");
  int64_t before = door.fake.clock.MonotonicMicros();
  EXPECT_EQ(door.Run([&] { FatalError(door.fake.door, 7, ""); }), 255);

  EXPECT_EQ(door.Read("TALMO.LOG"),
            "earlier entry\r\n"
            "TALMO NEW USER VALIDATOR\r\n"
            "Abnormal termination of program at 9:5:30  12/3/1994.\r\n"
            "ERROR 7\r\n"
            "Duplicate directives.\r\n"
            "\r\n");
  EXPECT_EQ(door.fake.console.written,
            "TALMO NEW USER VALIDATOR version " TALMO_VERSION
            ".\r\n"
            "\r\n"
            "Abnormal termination of program:\r\n"
            "\r\n"
            "ERROR 7\r\n"
            "Duplicate directives.\r\n"
            "\r\n"
            "Check TALMO.DOC for proper installation of this program.\r\n"
            "Report error message to SysOp.\r\n"
            "\r\n"
            "Error saved in C:\\TALMO.LOG.\r\n"
            "Now returning to BBS.\r\n");
  // The pause for the SysOp goes through the clock, which the fake waiter moves.
  EXPECT_EQ(door.fake.clock.MonotonicMicros() - before, 5'000'000);
}

// The banner is on the SysOp's terminal during the wait, not only after it; a remote session
// whose link is not open yet first takes its console off the place of the caller's link.
TEST(FatalErrorTest, BannerDrawnBeforeTheWaitOnTheSysOpsSide) {
  struct Case {
    const char* name;
    bool local;
    bool linkOpened;
    uint8_t commFlags;
    int leaves;
  };
  const Case cases[] = {{"local session", true, false, 0, 0},
                        {"remote, link not yet open", false, false, 0, 1},
                        {"remote, link open", false, true, 0, 0},
                        {"remote, own serial driver", false, false, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionDoor door;
    FakeDoor& fake = door.fake;
    fake.door.session.Display.LocalDisplay = kModeDirect;
    fake.console.terminal = true;
    fake.door.session.Local = c.local;
    fake.door.session.CommFlags = c.commFlags;
    fake.door.session.LinkDescriptor = 4;
    fake.door.comm.Opened = c.linkOpened;
    std::string shownAtTheWait;
    fake.waiter.onWait = [&](const WaitSet&) {
      if (shownAtTheWait.empty()) shownAtTheWait = fake.console.written;
      return false;
    };
    EXPECT_EQ(door.Run([&] { FatalError(fake.door, 7, ""); }), 255);
    EXPECT_EQ(fake.console.callerLinkLeaves, c.leaves);
    EXPECT_EQ(fake.console.leftLinkDescriptor, c.leaves ? 4 : -2);
    const size_t left = shownAtTheWait.find("<left the caller's link>");
    const size_t banner = shownAtTheWait.find("Duplicate directives.");
    EXPECT_NE(banner, std::string::npos) << shownAtTheWait;
    if (c.leaves) {
      EXPECT_LT(left, banner);
    }
    EXPECT_NE(shownAtTheWait.find("Error saved in C:\\TALMO.LOG."), std::string::npos);
  }
}

TEST(FatalErrorTest, NumberWithoutMessageShowsNoMessageAndLogsNothing) {
  SessionDoor door;
  EXPECT_EQ(door.Run([&] { FatalError(door.fake.door, 255, "ignored"); }), 255);
  EXPECT_TRUE(door.Exists("TALMO.LOG"));
  EXPECT_EQ(door.Read("TALMO.LOG"), "");
  const std::string& shown = door.fake.console.written;
  EXPECT_NE(shown.find("ERROR 255\r\n\r\nCheck TALMO.DOC"), std::string::npos) << shown;
}

TEST(FatalErrorTest, UnwritableLogKeepsScreenAndExitCode) {
  SessionDoor door;
  SetProgramInfoText(door.fake.door.info, kLogFileSlot, "C:\\NO\\SUCH\\DIR\\TALMO.LOG");
  EXPECT_EQ(door.Run([&] { FatalError(door.fake.door, 16, ""); }), 255);
  const std::string& shown = door.fake.console.written;
  EXPECT_NE(shown.find("ERROR 16\r\n/L can not be used with either /C or /I\r\n"),
            std::string::npos);
  EXPECT_NE(shown.find("Now returning to BBS.\r\n"), std::string::npos);
  EXPECT_NE(shown.find("\r\nError could not be saved in C:\\NO\\SUCH\\DIR\\TALMO.LOG.\r\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("Error saved in"), std::string::npos) << shown;
}

TEST(FatalErrorTest, ExitStepsRunAfterTheBanner) {
  SessionDoor door;
  std::vector<std::string> order;
  door.fake.exits.Install("comm", [&] { order.push_back("comm"); });
  int code = RunWithExitChain(door.fake.exits, [&]() -> int { FatalError(door.fake.door, 2, ""); });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(order, std::vector<std::string>{"comm"});
}

// What the SysOp reads for each error, on the console and in TALMO.LOG: the number, then the
// message naming what was wrong. A number with no message of its own shows the number alone and
// leaves the log as it was.
TEST(FatalErrorTest, EachErrorShowsAndLogsItsMessage) {
  struct Case {
    int number;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {2, "", "Unknown or incorrect argument on command line."},
      {3, "UBBS ", "UBBS  file format not supported yet."},
      {4, "C:\\BBS\\Door.Sys",
       "Unable to find C:\\BBS\\Door.Sys.  Check implementation or notify Sysop."},
      {5, "Door.Sys", "Error in Door.Sys.  Check implementation."},
      {8, "", "Path/Filename for Hall of Fame is not valid."},
      {9, "C:\\NOPE\\", "C:\\NOPE\\ is not a valid path."},
      {11, "", "Invalid or missing numeric in /X:nn."},
      {12, "", "Hall of Fame limit out of range, must be in 1-19."},
      {13, "", "Invalid or missing value in /C:n.  'n' should be 1-8"},
      {17, "", "Invalid format in /I:i:nnnn."},
      {18, "02G8", "02G8 is not a valid Hexadecimal address in /I statement."},
      {19, "", "Invalid numeric in /A:x."},
      {20, "", "/A timeleft should be at least 5."},
      {31, "", "Unable to find/initialize FOSSIL driver."},
      {32, "/dev/ttyS1 (No such file or directory)",
       "Unable to open serial device /dev/ttyS1 (No such file or directory)."},
      {1, "x", ""},
      {6, "x", ""},
      {255, "x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    SessionDoor door;
    StartedAt(door);
    door.Write("TALMO.LOG", "earlier entry\r\n");
    EXPECT_EQ(door.Run([&] { FatalError(door.fake.door, c.number, c.text); }), 255);
    const std::string error = "ERROR " + std::to_string(c.number) + "\r\n";
    const std::string shown = door.fake.console.written;
    const std::string logged = door.Read("TALMO.LOG");
    if (c.message.empty()) {
      EXPECT_NE(shown.find(error + "\r\nCheck TALMO.DOC"), std::string::npos) << shown;
      EXPECT_EQ(logged, "earlier entry\r\n");
    } else {
      EXPECT_NE(shown.find(error + c.message + "\r\n\r\nCheck TALMO.DOC"), std::string::npos)
          << shown;
      EXPECT_EQ(logged,
                "earlier entry\r\n"
                "TALMO NEW USER VALIDATOR\r\n"
                "Abnormal termination of program at 9:5:30  12/3/1994.\r\n" +
                    error + c.message + "\r\n\r\n");
    }
  }
}

}  // namespace
}  // namespace talmo
