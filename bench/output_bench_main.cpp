// Output speed: a full screen of the interview (colours, cursor moves, text) drawn through the
// door's output calls and the link driver into a socket, against one write() of the same bytes;
// how many writes reach the host per screen; and 2400 screens in a row from a fork to the last
// byte at the far end, with the console's copy on a standard output sent to /dev/null, against
// the least a program can do to send the same bytes.
//
// Usage: output_bench --table              prints the rows of the figures table
//        output_bench --screens N [--console]
//                                          only draws N screens (for counting system calls from
//                                          outside), the console's copy on standard output if asked
//        output_bench --drawing            the door's share alone, the fastest of many batches:
//                                          the quickest look at a change to the output calls
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "doorkit/terminal/door.h"
#include "platform/console_posix.h"
#include "platform/link_posix.h"

namespace talmo {
namespace {

// The real system calls, counted; the bytes written can be kept to replay them.
class CountingSys : public Sys {
 public:
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    return Counted(buffer, count, [&] { return Sys::Write(fd, buffer, count); });
  }
  // A socket link writes and reads through these.
  ssize_t Send(int fd, const void* buffer, size_t count) override {
    return Counted(buffer, count, [&] { return Sys::Send(fd, buffer, count); });
  }
  ssize_t Read(int fd, void* buffer, size_t count) override {
    ++reads;
    return Sys::Read(fd, buffer, count);
  }
  ssize_t Receive(int fd, void* buffer, size_t count) override {
    ++reads;
    return Sys::Receive(fd, buffer, count);
  }
  long writes = 0;
  long reads = 0;
  bool keep = false;
  bool discard = false;  // the door's own share: every write taken at once, none made
  std::string kept;

 private:
  template <typename Put>
  ssize_t Counted(const void* buffer, size_t count, Put put) {
    ++writes;
    if (discard) return static_cast<ssize_t>(count);
    const ssize_t written = put();
    if (keep && written > 0)
      kept.append(static_cast<const char*>(buffer), static_cast<size_t>(written));
    return written;
  }
};

class NoDevices : public CommDeviceFactory {
 public:
  std::unique_ptr<CommDevice> OpenLink() override { return nullptr; }
  std::unique_ptr<CommDevice> OpenSerial(int, std::string* error) override {
    *error = "none";
    return nullptr;
  }
};

// The duplicate-phone screen of the interview, row after row: bullet, message, verdict.
void DrawScreen(Door& door) {
  DoorClearScreen(door);
  for (int row = 1; row <= 22; ++row) {
    DoorGotoXY(door, 3, row);
    DoorSetColor(door, 9);
    DoorWrite(door, "\xFE ");
    DoorSetColor(door, 11);
    DoorWrite(door, "Searching for duplicate phone number...");
    DoorSetColor(door, 15);
    DoorWrite(door, " none detected!", true);
  }
  CommFlush(door);
}

// A process at the far end that takes everything and keeps nothing; it closes our end so that
// it sees the end of the stream when we close ours.
pid_t StartReader(int fd, int ours) {
  pid_t pid = fork();
  if (pid == 0) {
    close(ours);
    char buffer[65536];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    _exit(0);
  }
  return pid;
}

// Where the console's copy goes.
enum class Console : uint8_t { kNone, kStandardOutput };

struct Bench {
  // A door whose caller is at the far end of a socket that a reader child empties.
  explicit Bench(Console where = Console::kNone) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::exit(2);
    reader = StartReader(pair[1], pair[0]);
    close(pair[1]);
    Connect(pair[0], where);
  }
  // A door whose caller is at the far end of the given socket, which it owns from now on.
  Bench(int ownSocket, Console where) { Connect(ownSocket, where); }

  void Connect(int ownSocket, Console where) {
    socket = ownSocket;
    console.Detach();
    if (where == Console::kStandardOutput) console.Attach(-1, STDOUT_FILENO);
    door.session.Local = false;
    door.session.LocalEcho = true;
    door.session.Display.RemoteEmulation = 2;
    door.session.Display.RemoteColour = true;
    CommAttach(door.comm,
               std::make_unique<PosixLinkDevice>(sys, socket, socket, "bench socket", false));
    door.comm.Driver = CommDriver::kFossil;
    door.comm.Opened = true;
    // The copy for a pipe or a file is gathered from start-up on, as in the door.
    if (where == Console::kStandardOutput) door.output.gatherConsole = true;
  }
  ~Bench() {
    door.comm.device.reset();
    close(socket);
    if (reader > 0) waitpid(reader, nullptr, 0);
  }

  // Writes out what the door still holds for the caller, waiting for the line as it must.
  void Drain() {
    CommFlush(door);
    while (!door.comm.send->empty()) {
      if (CommWriteOut(door.comm) > 0) continue;
      WaitSet set;
      set.writeDescriptor = socket;
      waiter.Wait(set);
    }
  }

  CountingSys sys;
  PosixClock clock;
  MapEnvironment env;
  PosixWaiter waiter{clock};
  SystemRandom random;
  PosixConsoleDevice console;
  NoDevices devices;
  ExitChain exits;
  Platform platform{clock, env, waiter, random, console, devices, "/bench"};
  Door door{platform, exits, {}};
  int socket = -1;
  pid_t reader = -1;
};

constexpr int kBatches = 15;
constexpr int kBatchScreens = 200;
constexpr int kPaused = 3000;
constexpr int kRounds = 5;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Microseconds per screen drawn one after another, the median of several batches (the machine
// is shared: a batch that another process interrupts does not count).
template <typename Draw>
double BackToBackMicros(Draw draw) {
  std::vector<double> batches;
  for (int batch = 0; batch < kBatches; ++batch) {
    double start = NowSeconds();
    for (int i = 0; i < kBatchScreens; ++i) draw();
    batches.push_back((NowSeconds() - start) / kBatchScreens * 1e6);
  }
  return Median(batches);
}

// Microseconds for one screen drawn after a pause in which the far end has taken everything
// and gone back to waiting, as a door draws after the caller's key: the median over many.
template <typename Draw>
double AfterPauseMicros(Draw draw) {
  std::vector<double> times;
  for (int i = 0; i < kPaused; ++i) {
    const double until = NowSeconds() + 50e-6;
    while (NowSeconds() < until) {
    }
    const double start = NowSeconds();
    draw();
    times.push_back((NowSeconds() - start) * 1e6);
  }
  return Median(times);
}

constexpr int kScreensInARow = 2400;
constexpr int kForkRounds = 9;

// Milliseconds from a fork to the last of kScreensInARow screens at the far end of a socket. The
// child draws them through the door with its console's copy on standard output, sent to
// /dev/null; or, for the reference, writes the given bytes of one screen that many times, the
// least a program can do to send them.
double ForkToLastByteMillis(const std::string& screen, bool throughTheDoor) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::exit(2);
  const double start = NowSeconds();
  const pid_t child = fork();
  if (child == 0) {
    close(pair[1]);
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(2);
    if (throughTheDoor) {
      Bench bench(pair[0], Console::kStandardOutput);
      for (int i = 0; i < kScreensInARow; ++i) DrawScreen(bench.door);
      bench.Drain();
    } else {
      for (int i = 0; i < kScreensInARow; ++i)
        if (write(pair[0], screen.data(), screen.size()) != static_cast<ssize_t>(screen.size()))
          _exit(1);
    }
    _exit(0);
  }
  close(pair[0]);
  const size_t expected = screen.size() * kScreensInARow;
  size_t received = 0;
  char buffer[65536];
  ssize_t count = 0;
  while (received < expected && (count = read(pair[1], buffer, sizeof buffer)) > 0)
    received += static_cast<size_t>(count);
  const double elapsed = NowSeconds() - start;
  close(pair[1]);
  int status = 0;
  waitpid(child, &status, 0);
  if (received != expected || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return elapsed * 1000;
}

void Row(const char* figure, double ours, double reference, const char* goal) {
  if (reference > 0) {
    std::printf("%-34s %10.3f %10.3f %7.2f  %s\n", figure, ours, reference, ours / reference, goal);
  } else {
    std::printf("%-34s %10.3f %10s %7s  %s\n", figure, ours, "-", "-", goal);
  }
}

}  // namespace
}  // namespace talmo

int main(int argc, char** argv) {
  using namespace talmo;
  signal(SIGPIPE, SIG_IGN);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--screens") == 0) {
    const bool console = argc == 4 && std::strcmp(argv[3], "--console") == 0;
    Bench bench(console ? Console::kStandardOutput : Console::kNone);
    for (long i = std::atol(argv[2]); i > 0; --i) DrawScreen(bench.door);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--drawing") == 0) {
    Bench bench;
    bench.sys.discard = true;
    double fastest = 1e9;
    for (int batch = 0; batch < 200; ++batch) {
      const double start = NowSeconds();
      for (int i = 0; i < kBatchScreens; ++i) DrawScreen(bench.door);
      fastest = std::min(fastest, (NowSeconds() - start) / kBatchScreens * 1e6);
    }
    std::printf("drawing alone: %.3f us per screen\n", fastest);
    return 0;
  }
  // Rounds of fresh doors and far ends: where the machine places the two processes moves the
  // figures more than anything the door does, so the median of the rounds is shown.
  std::string screen;
  std::vector<double> oursAfterPause, referenceAfterPause, writesPerScreen, drawing;
  for (int round = 0; round < kRounds; ++round) {
    Bench bench;
    for (int i = 0; i < 50; ++i) DrawScreen(bench.door);  // warm the caches and the link
    // One screen's bytes exactly: on a blocking socket nothing is left over from the screens
    // before it, nor held back from it.
    const int flags = fcntl(bench.socket, F_GETFL);
    fcntl(bench.socket, F_SETFL, flags & ~O_NONBLOCK);
    CommFlush(bench.door);
    bench.sys.keep = true;
    DrawScreen(bench.door);
    bench.sys.keep = false;
    fcntl(bench.socket, F_SETFL, flags);
    screen = bench.sys.kept;

    long writesBefore = bench.sys.writes;
    oursAfterPause.push_back(AfterPauseMicros([&] { DrawScreen(bench.door); }));
    writesPerScreen.push_back(static_cast<double>(bench.sys.writes - writesBefore) / kPaused);
    bench.sys.discard = true;
    drawing.push_back(BackToBackMicros([&] { DrawScreen(bench.door); }));
    bench.sys.discard = false;

    // The link driver made the socket non-blocking; the reference is one plain blocking write.
    fcntl(bench.socket, F_SETFL, fcntl(bench.socket, F_GETFL) & ~O_NONBLOCK);
    bool written = true;
    const auto writeScreen = [&] {
      written = written && write(bench.socket, screen.data(), screen.size()) ==
                               static_cast<ssize_t>(screen.size());
    };
    referenceAfterPause.push_back(AfterPauseMicros(writeScreen));
    if (!written) return 1;
  }
  // The door and the least program in turn, so that the machine's drift falls on both alike.
  std::vector<double> inARow, inARowReference;
  for (int round = 0; round < kForkRounds; ++round) {
    inARow.push_back(ForkToLastByteMillis(screen, true));
    inARowReference.push_back(ForkToLastByteMillis(screen, false));
    if (inARow.back() < 0 || inARowReference.back() < 0) return 1;
  }

  char figure[64];
  std::snprintf(figure, sizeof figure, "output: %zu B screen after a pause (us)", screen.size());
  Row(figure, Median(oursAfterPause), Median(referenceAfterPause), "<= 1.5x");
  Row("output: writes per screen", Median(writesPerScreen), 1, "1");
  Row("output: drawing alone, no write (us)", Median(drawing), 0, "(the door's share)");
  std::snprintf(figure, sizeof figure, "output: %d screens, console (ms)", kScreensInARow);
  Row(figure, Median(inARow), Median(inARowReference), "<= 5x");
  return 0;
}
