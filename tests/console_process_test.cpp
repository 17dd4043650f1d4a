// The SysOp's console as the real program meets it: a watch window that stops reading, a fatal
// error before the caller's link opens, bells on the drawn screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

// A Door.Sys of 21 lines for a caller on COM1: name on 10, minutes on 19, screen lines on 21.
std::string DoorSys() {
  std::map<int, std::string> lines = {{1, "COM1:"}, {10, "NEW CALLER"}, {19, "60"}, {21, "24"}};
  std::string text;
  for (int n = 1; n <= 21; ++n) text += (lines.count(n) ? lines[n] : "0") + "\r\n";
  return text;
}

// Fills the output queue of a pseudo-terminal whose master nobody reads, as a stalled ssh session
// leaves it; the door's next write finds no room.
bool FillOutputQueue(const std::string& name) {
  int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string filler(4096, '\0');
  size_t total = 0;
  while (total < (16u << 20)) {
    ssize_t n = write(fd, filler.data(), filler.size());
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  close(fd);
  return total > 0;
}

TEST(ConsoleProcessTest, WatchWindowThatIsNeverReadLeavesTheCallerUntouched) {
  DoorRun door({.args = {"/S"}, .link = Link::kSocketPair});
  if (!door.InstallSampleBbs()) GTEST_SKIP() << "the shared sample BBS files are missing";
  door.WriteFile("Door.Sys", DoorSys());
  door.local.StopReading();
  ASSERT_TRUE(door.Start()) << door.Error();
  ASSERT_TRUE(FillOutputQueue(door.local.PtyName()));
  ASSERT_TRUE(door.caller.WaitFor("[2] ANSI Monochrome")) << door.Dump();
  door.caller.Send("1");
  ASSERT_TRUE(door.caller.WaitFor("PAUSE")) << door.Dump();

  // The SysOp's terminal reads again and catches up with the screen.
  door.local.ResumeReading();
  ASSERT_TRUE(door.local.WaitFor("TALMO NEW USER VALIDATOR")) << door.Dump();

  // And a hang-up is noticed while the console is stalled again.
  ASSERT_TRUE(FillOutputQueue(door.local.PtyName()));
  door.local.StopReading();
  door.caller.Close();
  EXPECT_EQ(door.WaitExit(5.0), 0) << door.Dump();
  EXPECT_TRUE(door.local.ModesRestored());
}

TEST(ConsoleProcessTest, FatalBannerBeforeTheLinkOpensReachesTheWatchWindowAtOnce) {
  DoorRun door({.args = {"/C1", "nonsense"}, .link = Link::kSocketPair});
  ASSERT_TRUE(door.Start()) << door.Error();
  // Drawn within a moment, while the door still waits its five seconds.
  ASSERT_TRUE(door.local.WaitFor("Unknown or incorrect argument on command line.", 3.0))
      << door.Dump();
  EXPECT_TRUE(door.Running());
  EXPECT_TRUE(door.local.screen().Contains("Error saved in TALMO.LOG.")) << door.Dump();
  EXPECT_EQ(door.WaitExit(), 255) << door.Dump();
  EXPECT_EQ(door.caller.Received().find("Abnormal"), std::string::npos) << door.Dump();
  EXPECT_TRUE(door.local.ModesRestored());
}

// The two bells before the message, on the SysOp's own terminal and on a watch window.
TEST(ConsoleProcessTest, BellsOnTheDrawnScreenRingTheTerminal) {
  for (Link link : {Link::kNone, Link::kSocketPair}) {
    SCOPED_TRACE(link == Link::kNone ? "local session" : "watch window");
    DoorRun door({.args = {link == Link::kNone ? "/L" : "/C1"}, .link = link});
    ASSERT_TRUE(door.Start()) << door.Error();
    ASSERT_TRUE(door.local.WaitFor("TALMO.CFG file not found!")) << door.Dump();
    EXPECT_EQ(door.WaitExit(), 1) << door.Dump();
    const std::string& bytes = door.local.Received();
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\a'), 2) << door.Dump();
  }
}

}  // namespace
}  // namespace talmo::harness
