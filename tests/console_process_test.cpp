// The SysOp's console as the real program meets it: a watch window that stops reading, a fatal
// error before the caller's link opens, bells on the drawn screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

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

void CallerGoesOnWhileTheConsoleStalls(bool linkOnStdio) {
  DoorRun door(
      {.args = {"/C1", "/N:NEW_CALLER"}, .link = Link::kSocketPair, .linkOnStdio = linkOnStdio});
  InstallBbs(door, Bbs{.users = {{.name = "NEW CALLER", .phone = "212-634-5789"}}});
  door.local.StopReading();
  ASSERT_TRUE(door.Start()) << door.Error();
  ASSERT_TRUE(FillOutputQueue(door.local.PtyName()));
  Endpoint& caller = door.caller;
  ASSERT_TRUE(caller.WaitFor("[2] ANSI Monochrome")) << door.Dump();
  caller.Send("1");
  ASSERT_TRUE(caller.WaitFor("PAUSE")) << door.Dump();
  caller.Send(" ");
  const std::pair<const char*, const char*> answers[] = {
      {"Would you like to use this on the BBS?", "N"},
      {"Are you calling from within the USA?", "Y"},
      {"Are you a Visiting SysOp?", "Y"}};
  for (const auto& [question, answer] : answers) {
    ASSERT_TRUE(caller.WaitFor(question)) << door.Dump();
    caller.Send(answer);
  }
  ASSERT_TRUE(caller.WaitFor("Name of BBS [40]: ")) << door.Dump();
  // A line whose rows all differ after each scroll, so that every one redraws the console.
  std::string typed;
  for (int i = 0; i < 8000; ++i) typed += static_cast<char>('a' + i % 23);
  // In pieces the link's receive buffer takes whole, each echoed before the next.
  for (size_t at = 0; at < typed.size(); at += 80) {
    size_t from = caller.Received().size();
    caller.Send(typed.substr(at, 80));
    for (int round = 0; round < 100 && caller.Received().size() < from + 80; ++round)
      door.Pump(100);
    ASSERT_GE(caller.Received().size(), from + 80) << door.Dump();
  }

  // The SysOp's terminal reads again: it is told what it missed and gets the screen as it is.
  door.local.ResumeReading();
  ASSERT_TRUE(door.local.WaitFor("Console output was dropped while this terminal was not reading."))
      << door.Dump();
  size_t from = caller.Received().size();
  caller.Send("\x7f");
  ASSERT_TRUE(caller.WaitForBytes("\b \b", from)) << door.Dump();
  const auto lineAtCursor = [](Endpoint& side) {
    return side.screen().Row(side.screen().Cursor().first);
  };
  for (int round = 0; round < 100 && lineAtCursor(door.local) != lineAtCursor(caller); ++round)
    door.Pump(100);
  EXPECT_EQ(lineAtCursor(door.local), lineAtCursor(caller)) << door.Dump();

  // And a hang-up is noticed while the console is stalled again.
  door.local.StopReading();
  ASSERT_TRUE(FillOutputQueue(door.local.PtyName()));
  caller.Close();
  EXPECT_EQ(door.WaitExit(5.0), 0) << door.Dump();
  EXPECT_TRUE(door.local.ModesRestored());
}

// The SysOp's terminal stalls from the start: the caller goes through the interview into the BBS
// list form and types far more than the console may hold for it; a hang-up ends the door. Both
// places a terminal console has: the watch window beside a link on standard input/output, and
// standard output itself (shared with the shell that started the door) beside a link elsewhere.
TEST(ConsoleProcessTest, TerminalThatIsNeverReadLeavesTheCallerUntouched) {
  for (bool linkOnStdio : {true, false}) {
    SCOPED_TRACE(linkOnStdio ? "watch window" : "standard output");
    CallerGoesOnWhileTheConsoleStalls(linkOnStdio);
  }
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

// TALMO_LOCAL names something that is no terminal, or reaches one through another user's link:
// it is refused with one line on standard error and the session runs headless. Nothing is
// written into a file (a USERS.DAT named by mistake), nothing read back from a FIFO as the
// SysOp's keys, nothing reaches the terminal behind a planted link.
TEST(ConsoleProcessTest, WatchWindowThatIsNoTerminalOfOursIsRefused) {
  enum class Kind { kFile, kFifo, kForeignLink };
  const struct {
    Kind kind;
    const char* trace;
  } cases[] = {{Kind::kFile, "a regular file"},
               {Kind::kFifo, "a FIFO"},
               {Kind::kForeignLink, "another user's link to a terminal"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    if (c.kind == Kind::kForeignLink && geteuid() != 0) {
      std::printf("skipped: %s needs root to give a link to another user\n", c.trace);
      continue;
    }
    char pattern[] = "/tmp/talmo-watch-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string name = dir + "/WATCH";
    const std::string before(8433, 'u');
    int master = -1, slave = -1, fifoReader = -1;
    if (c.kind == Kind::kFile) std::ofstream(name, std::ios::binary) << before;
    if (c.kind == Kind::kFifo) {
      ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
      fifoReader = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(fifoReader, 0);
    }
    if (c.kind == Kind::kForeignLink) {
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(symlink(ttyname(slave), name.c_str()), 0);
      ASSERT_EQ(lchown(name.c_str(), 65534, 65534), 0);
    }
    {
      DoorRun door({.args = {"/C1", "/N:NEW_CALLER"},
                    .link = Link::kSocketPair,
                    .localConsole = false,
                    .environment = {{"TALMO_LOCAL", name}}});
      InstallBbs(door, Bbs{.users = {{.name = "NEW CALLER", .phone = "212-634-5789"}}});
      ASSERT_TRUE(door.Start()) << door.Error();
      ASSERT_TRUE(door.caller.WaitFor("[2] ANSI Monochrome")) << door.Dump();
      door.Pump(300);
      EXPECT_TRUE(door.Running()) << door.Dump();
      door.caller.Close();
      EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
      const std::string err = door.Stderr();
      EXPECT_NE(err.find("TALMO_LOCAL refused (" + name), std::string::npos) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_EQ(UserField(door.ReadFile(kUsersFile), 0, UserOffset::kNote), "") << door.Dump();
    }
    char buffer[64];
    if (c.kind == Kind::kFile) {
      std::ifstream in(name, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    }
    if (c.kind == Kind::kFifo) {
      EXPECT_LE(read(fifoReader, buffer, sizeof buffer), 0);
      close(fifoReader);
    }
    if (c.kind == Kind::kForeignLink) {
      pollfd p{master, POLLIN, 0};
      EXPECT_EQ(poll(&p, 1, 0), 0) << "the terminal behind the link was written";
      close(master);
      close(slave);
    }
    std::filesystem::remove_all(dir);
  }
}

// A BBS that hands the door one socket for standard input, output and error: with no watch
// window, neither a fatal error's banner nor the host path of a file that could not be opened
// reaches the caller; both are kept in TALMO.LOG for the SysOp.
TEST(ConsoleProcessTest, DiagnosticsNeverReachTheCallersLine) {
  const struct {
    const char* trace;
    std::vector<std::string> args;
    int exitCode;
    const char* logged;    // in TALMO.LOG
    const char* withheld;  // never on the caller's line
  } cases[] = {
      {"a fatal error", {"/C1", "nonsense"}, 255, "Unknown or incorrect argument", "Abnormal"},
      {"a host file that cannot be opened", {"/C1", "/N:NEW_CALLER"}, 1, "Tried ", "Tried "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    DoorRun door(
        {.args = c.args, .link = Link::kSocketPair, .localConsole = false, .stderrOnLink = true});
    InstallBbs(door, Bbs{.users = {{.name = "NEW CALLER", .phone = "212-634-5789"}}});
    std::filesystem::remove(door.Path(kSysopLog));
    ASSERT_TRUE(door.Start()) << door.Error();
    if (c.exitCode != 255) {
      ASSERT_TRUE(door.caller.WaitFor("[2] ANSI Monochrome")) << door.Dump();
      door.caller.Send("1");
      ASSERT_TRUE(door.caller.WaitFor("PAUSE")) << door.Dump();
      door.caller.Send(" ");
      ASSERT_TRUE(door.caller.WaitFor("Press almost any key")) << door.Dump();
      door.caller.Send("x");
    }
    EXPECT_EQ(door.WaitExit(15.0), c.exitCode) << door.Dump();
    door.Pump(200);
    EXPECT_EQ(door.caller.Received().find(c.withheld), std::string::npos) << door.Dump();
    EXPECT_EQ(door.caller.Received().find("Runtime error"), std::string::npos) << door.Dump();
    EXPECT_NE(door.ReadFile("TALMO.LOG").find(c.logged), std::string::npos)
        << door.ReadFile("TALMO.LOG");
  }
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
