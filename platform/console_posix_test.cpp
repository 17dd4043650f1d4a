#include "platform/console_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

namespace talmo {
namespace {

// Writes a megabyte to a console whose terminal (the master side at *master) nobody reads. When
// the writes block, the terminal is closed (*master becomes -1) so that they fail and the test
// can end.
::testing::AssertionResult FloodsWithoutBlocking(PosixConsoleDevice& console, int* master) {
  const std::string chunk(4096, 'x');
  auto flood = std::async(std::launch::async, [&] {
    for (int i = 0; i < 256; ++i)
      if (console.Write(chunk) != 0) return false;
    return true;
  });
  if (flood.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    close(*master);
    *master = -1;
    flood.wait();
    return ::testing::AssertionFailure() << "writing to a console that is not read blocked";
  }
  if (!flood.get()) return ::testing::AssertionFailure() << "a write failed";
  return ::testing::AssertionSuccess();
}

// The device on the slave of a pseudo-terminal it owns, as the SysOp's watch window is; the test
// reads the master as the SysOp's terminal would, or does not.
class ConsoleOnPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
    console_.Attach(slave, slave, true);
  }
  void TearDown() override {
    console_.Detach();
    if (master_ >= 0) close(master_);
  }
  // What the terminal has received so far.
  std::string ReadMaster() {
    std::string bytes;
    char buffer[65536];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

  int master_ = -1;
  PosixConsoleDevice console_;
};

TEST_F(ConsoleOnPtyTest, RawModeLeavesTheLineEndsAsWritten) {
  console_.EnterRawMode();
  ASSERT_EQ(console_.Write("one\r\ntwo\n"), 0);
  EXPECT_EQ(ReadMaster(), "one\r\ntwo\n");
  console_.Restore();
}

// A terminal that stops reading costs the writer nothing: past the bound its copy is dropped,
// and once it reads again it is told so, first thing, and then gets what follows.
TEST_F(ConsoleOnPtyTest, TerminalThatStopsReadingNeverBlocksAndIsToldOfTheDrop) {
  console_.EnterRawMode();
  ASSERT_TRUE(FloodsWithoutBlocking(console_, &master_));
  // Still held back: the wait would keep an eye on the terminal for room.
  EXPECT_EQ(console_.HeldOutputDescriptor() >= 0, true);
  EXPECT_TRUE(console_.TakeRedrawNeeded());  // newly attached
  EXPECT_FALSE(console_.TakeRedrawNeeded());

  std::string before = ReadMaster();
  EXPECT_LT(before.size(), 1024u * 1024u);
  console_.WriteHeldOutput();
  std::string after = ReadMaster();
  EXPECT_NE(after.find("Console output was dropped while this terminal was not reading."),
            std::string::npos)
      << after.size();
  EXPECT_TRUE(console_.TakeRedrawNeeded());
  EXPECT_FALSE(console_.TakeRedrawNeeded());

  ASSERT_EQ(console_.Write("next"), 0);
  std::string next = ReadMaster();
  EXPECT_EQ(next.substr(0, 4), "next");
  // The notice follows the redraw that the resumption asks for.
  EXPECT_NE(next.find("Console output was dropped"), std::string::npos);
  EXPECT_EQ(console_.HeldOutputDescriptor(), -1);
  console_.Restore();
}

// The terminal on standard output, whose opening the shell and the BBS share: the device writes
// it through an opening of its own, so that a terminal that stops reading holds up nothing while
// the shared opening keeps blocking for the others and stays open.
TEST(SharedTerminalTest, IsWrittenWithoutWaitingAndLeftAsItWas) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  PosixConsoleDevice console;
  console.Attach(slave, slave, false);
  console.WriteTerminalWithoutWaiting();
  EXPECT_TRUE(FloodsWithoutBlocking(console, &master));
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
  console.Detach();
  EXPECT_NE(fcntl(slave, F_GETFD), -1) << "the shared descriptor was closed";
  close(slave);
  if (master >= 0) close(master);
}

// A terminal on standard output that the door cannot open again (a multiplexer's master side,
// or another user's terminal for a door that is not root) is still never waited for: the shared
// opening is written without blocking, and keeps blocking for the others afterwards.
TEST(SharedTerminalTest, OneThatCannotBeOpenedAgainIsNotWaitedForEither) {
  const struct {
    const char* trace;
    bool master;  // else another user's terminal
  } cases[] = {{"a multiplexer's master side", true}, {"another user's terminal", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    if (!c.master && geteuid() != 0) {
      std::printf("skipped: %s needs root to become another user\n", c.trace);
      continue;
    }
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Raw, so that what the master side writes fills the other side's queue instead of being
    // dropped when a line grows too long.
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    // Nobody reads the other side; the flood runs in a child, so that a write that blocks ends
    // it by its alarm instead of holding the test.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(10);
      const int shared = c.master ? master : slave;
      if (!c.master && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
      PosixConsoleDevice console;
      console.Attach(-1, shared, false);
      console.WriteTerminalWithoutWaiting();
      const std::string chunk(4096, 'x');
      for (int i = 0; i < 256; ++i)
        if (console.Write(chunk) != 0) _exit(3);
      const bool blocking = (fcntl(shared, F_GETFL) & O_NONBLOCK) == 0;
      console.Detach();
      _exit(blocking && fcntl(shared, F_GETFD) != -1 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "writing to a console that is not read blocked";
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    close(master);
    close(slave);
  }
}

// Standard output sent to a file keeps every byte of the console's copy, in order, and its
// opening's flags as they were.
TEST(ConsoleOutputTest, SharedFileGetsEveryByte) {
  char name[] = "/tmp/talmo-console-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  const int flagsBefore = fcntl(file, F_GETFL);
  std::string sent;
  {
    PosixConsoleDevice console;
    console.Attach(-1, file, false);
    for (int i = 0; i < 64; ++i) {
      const std::string line =
          "line " + std::to_string(i) + std::string(static_cast<size_t>(i) * 37, '.') + "\r\n";
      ASSERT_EQ(console.Write(line), 0);
      sent += line;
    }
    console.Detach();
  }
  EXPECT_EQ(fcntl(file, F_GETFL), flagsBefore);
  std::string back(sent.size() + 1, '\0');
  EXPECT_EQ(pread(file, back.data(), back.size(), 0), static_cast<ssize_t>(sent.size()));
  back.resize(sent.size());
  EXPECT_EQ(back, sent);
  close(file);
}

// Input that has piled up (a program piped in fills the pipe) is taken no more than asked for
// at a time, the rest left for later calls.
TEST(ConsoleInputTest, TakesNoMoreThanAskedFor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  const std::string chunk(4096, 'y');
  size_t sent = 0;
  for (ssize_t n; (n = write(fds[1], chunk.data(), chunk.size())) > 0;)
    sent += static_cast<size_t>(n);
  PosixConsoleDevice console;
  console.Attach(fds[0], -1, false);
  for (size_t most : {size_t{1}, size_t{14}, size_t{300}}) {
    std::string bytes;
    EXPECT_TRUE(console.ReadAvailable(&bytes, most));
    EXPECT_EQ(bytes.size(), most);
  }
  std::string rest;
  for (int i = 0; i < 1000 && rest.size() < sent - 315; ++i)
    ASSERT_TRUE(console.ReadAvailable(&rest, 4096));
  EXPECT_EQ(rest.size(), sent - 315);
  console.Detach();
  close(fds[0]);
  close(fds[1]);
}

// What the one who attaches already knows about the descriptors (the start's fstat of standard
// input and output) decides as asking would: whether it is a terminal, whether the first use
// redraws, whether input has ended, and what is read.
TEST(ConsoleFactsTest, KnownFilesAreTreatedAsAskingFindsThem) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  char name[] = "/tmp/talmo-console-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  ASSERT_EQ(pwrite(file, "ab", 2, 0), 2);
  const int null = open("/dev/null", O_RDWR);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(write(pipeFds[1], "p", 1), 1);
  struct Seen {
    bool terminal, redraw, open;
    std::string read;
    bool operator==(const Seen&) const = default;
  };
  const auto use = [](int in, int out, bool facts) {
    struct stat inInfo {
    }, outInfo{};
    fstat(in, &inInfo);
    fstat(out, &outInfo);
    PosixConsoleDevice console;
    console.Attach(in, out, false, facts ? &inInfo : nullptr, facts ? &outInfo : nullptr);
    Seen seen{console.Terminal(), console.TakeRedrawNeeded(), false, ""};
    seen.open = console.ReadAvailable(&seen.read, 16);
    console.Restore();
    console.Detach();
    return seen;
  };
  struct FileCase {
    const char* name;
    int in, out;
    Seen expected;
  };
  const FileCase cases[] = {
      {"terminal", slave, slave, {true, true, true, ""}},
      {"null device", null, null, {false, false, false, ""}},
      {"file", file, file, {false, false, true, "ab"}},
      {"pipe and terminal", pipeFds[0], slave, {true, true, true, "p"}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    lseek(c.in, 0, SEEK_SET);
    EXPECT_EQ(use(c.in, c.out, true), c.expected);
    lseek(c.in, 0, SEEK_SET);
    if (c.in == pipeFds[0]) {
      ASSERT_EQ(write(pipeFds[1], "p", 1), 1);
    }
    EXPECT_EQ(use(c.in, c.out, false), c.expected);
  }
  for (int fd : {master, slave, file, null, pipeFds[0], pipeFds[1]}) close(fd);
}

}  // namespace
}  // namespace talmo
