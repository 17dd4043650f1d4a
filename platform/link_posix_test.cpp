#include "platform/link_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <tuple>

namespace talmo {
namespace {

// Descriptors opened by a test, closed at its end.
struct Descriptors {
  ~Descriptors() {
    for (int fd : open)
      if (fd >= 0) close(fd);
  }
  int Keep(int fd) {
    open.push_back(fd);
    return fd;
  }
  void Close(int fd) {
    for (int& kept : open)
      if (kept == fd) kept = -1;
    close(fd);
  }
  std::vector<int> open;
};

std::string ReadAll(int fd) {
  std::string got;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// The link as the door finds and opens it.
std::unique_ptr<CommDevice> OpenLink(const Environment& env, int descriptor, bool* onStandardIo) {
  std::optional<LinkPlace> place = FindPosixLink(RealSys(), env, descriptor);
  if (!place) return nullptr;
  *onStandardIo = place->onStandardIo;
  return OpenPosixLink(RealSys(), env, *place);
}

// A driver with the send buffer the comm layer gives it.
struct Line {
  explicit Line(CommDevice& link) : device(link), send(link.SendCapacity()) {
    StartSendBuffer(link, send);
  }
  bool Send(std::string_view bytes) { return send.TryAppend(bytes); }
  // Bytes written out.
  size_t Flush() {
    const size_t sent = device.WriteOut(send.Pending());
    send.Consume(sent);
    return sent;
  }
  std::string Receive(size_t max) {
    std::string got(max, '\0');
    got.resize(device.ReadIn(got.data(), std::min(max, send.room()), send));
    return got;
  }
  CommDevice& device;
  SendBuffer send;
};

std::string Drain(Line& line) {
  std::string got;
  for (int i = 0; i < 50; ++i) {
    got += line.Receive(4096);
    pollfd p{line.device.ReadDescriptor(), POLLIN, 0};
    if (line.device.ReadDescriptor() < 0 || poll(&p, 1, 20) <= 0) break;
  }
  return got;
}

class LinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
  // A connected pair of local sockets: the door's end and the caller's end.
  std::pair<int, int> SocketPair() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return {-1, -1};
    return {fds_.Keep(pair[0]), fds_.Keep(pair[1])};
  }
  Descriptors fds_;
};

TEST_F(LinkTest, SocketPairCarriesBytesBothWaysUntouched) {
  auto [door, caller] = SocketPair();
  ASSERT_GE(door, 0);
  PosixLinkDevice link(RealSys(), door, door, "stdio link", false);
  Line line(link);
  EXPECT_EQ(link.Identification(), "stdio link (socket)");
  std::string bytes = {'a', '\xff', '\r', '\0', 'b'};
  ASSERT_EQ(write(caller, bytes.data(), bytes.size()), 5);
  EXPECT_EQ(Drain(line), bytes);
  ASSERT_TRUE(line.Send(bytes));
  EXPECT_EQ(line.Flush(), bytes.size());
  EXPECT_TRUE(line.send.empty());
  EXPECT_EQ(ReadAll(caller), bytes);
  EXPECT_TRUE(link.Carrier());
}

TEST_F(LinkTest, LineThatTakesNothingMoreNeitherBlocksNorLosesWhatItTook) {
  auto [door, caller] = SocketPair();
  ASSERT_GE(door, 0);
  PosixLinkDevice link(RealSys(), door, door, "stdio link", false);
  Line line(link);
  std::string sent;
  std::string run(1000, ' ');
  for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<char>('a' + i % 26);
  // Runs go in until the buffer is full and the socket takes nothing more.
  while (sent.size() < (64u << 20)) {
    const size_t taken = line.send.AppendSome(run);
    sent += run.substr(0, taken);
    if (taken < run.size() && line.Flush() == 0) break;
  }
  ASSERT_LT(sent.size(), 64u << 20) << "the caller never read, yet every run was taken";
  EXPECT_EQ(line.send.room(), 0u);
  EXPECT_TRUE(link.Carrier());  // a stall is not a lost carrier
  // Once the caller reads, every byte taken arrives, in order.
  std::string received = ReadAll(caller);
  while (!line.send.empty()) {
    line.Flush();
    received += ReadAll(caller);
  }
  EXPECT_EQ(received, sent);
}

TEST_F(LinkTest, PipePairLosesCarrierWhenEitherSideCloses) {
  for (bool closeInput : {true, false}) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    for (int fd : {in[0], in[1], out[0], out[1]}) fds_.Keep(fd);
    PosixLinkDevice link(RealSys(), in[0], out[1], "stdio link", false);
    Line line(link);
    EXPECT_EQ(link.Identification(), "stdio link (pipes)");
    ASSERT_EQ(write(in[1], "k", 1), 1);
    EXPECT_TRUE(link.Carrier());
    if (closeInput) {
      fds_.Close(in[1]);
      // The byte sent before the end still arrives.
      EXPECT_EQ(line.Receive(16), "k");
    } else {
      fds_.Close(out[0]);
      line.Send("z");
      // What is written to a caller who is gone is taken, and lost with them.
      EXPECT_EQ(line.Flush(), 1u);
    }
    EXPECT_FALSE(link.Carrier()) << (closeInput ? "input closed" : "output closed");
    EXPECT_EQ(link.ReadDescriptor(), -1);
  }
}

TEST_F(LinkTest, TerminalIsRawForTheRunAndRestoredAfter) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fds_.Keep(master);
  fds_.Keep(slave);
  termios before{};
  tcgetattr(slave, &before);
  ASSERT_TRUE(before.c_lflag & ICANON);
  int flagsBefore = fcntl(slave, F_GETFL);
  {
    PosixLinkDevice link(RealSys(), slave, slave, "stdio link", false);
    EXPECT_EQ(link.Identification(), "stdio link (pseudo-terminal)");
    termios during{};
    tcgetattr(slave, &during);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(during.c_iflag & ICRNL);
    EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&before));
    EXPECT_EQ(during.c_cflag & CSIZE, before.c_cflag & CSIZE);
    // A key arrives at once, unedited and without echo.
    ASSERT_EQ(write(master, "q\r", 2), 2);
    Line line(link);
    EXPECT_EQ(Drain(line), "q\r");
    link.Release();
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(fcntl(slave, F_GETFL), flagsBefore);
  }
}

// What the caller typed before the door took the terminal over is discarded as raw mode is set,
// by the link the door finds (so the purge at open has nothing to read); what comes after
// arrives. A device opened for itself (the serial line's) keeps it.
TEST_F(LinkTest, TerminalFoundAsTheLinkDiscardsWhatWasTypedBefore) {
  for (bool found : {true, false}) {
    SCOPED_TRACE(found ? "found as the link" : "opened for itself");
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fds_.Keep(master);
    fds_.Keep(slave);
    ASSERT_EQ(write(master, "early ", 6), 6);
    usleep(20'000);  // the pseudo-terminal hands the bytes on in the background
    MapEnvironment env;
    env.values["TALMO_LINK_FD"] = std::to_string(slave);
    bool onStandardIo = true;
    std::unique_ptr<CommDevice> link =
        found ? OpenLink(env, -1, &onStandardIo)
              : std::make_unique<PosixLinkDevice>(RealSys(), slave, slave, "line", false);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->TypedAheadDiscarded(), found);
    ASSERT_EQ(write(master, "late", 4), 4);
    Line line(*link);
    const std::string got = Drain(line);
    EXPECT_EQ(got, found ? "late" : "early late");
  }
}

TEST_F(LinkTest, TerminalHangUpEndsTheCarrier) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fds_.Keep(slave);
  PosixLinkDevice link(RealSys(), slave, slave, "stdio link", false);
  Line line(link);
  EXPECT_TRUE(link.Carrier());
  close(master);
  line.Receive(16);
  EXPECT_FALSE(link.Carrier());
}

// The BBS shares a socket's opening with the door: its flags are the same during the run and
// after, and yet neither a read with nothing waiting nor a write blocks.
TEST_F(LinkTest, SocketIsNeverMadeNonBlockingYetNeverWaits) {
  auto [door, caller] = SocketPair();
  ASSERT_GE(door, 0);
  const int flagsBefore = fcntl(door, F_GETFL);
  ASSERT_EQ(flagsBefore & O_NONBLOCK, 0);
  {
    PosixLinkDevice link(RealSys(), door, door, "stdio link", false);
    Line line(link);
    EXPECT_EQ(fcntl(door, F_GETFL), flagsBefore);
    EXPECT_EQ(line.Receive(16), "");  // returns at once: nothing was sent yet
    // The socket takes runs until it is full, then refuses the next without waiting.
    const std::string run(4096, 'r');
    size_t sent = 0;
    while (line.Send(run) && sent < (64u << 20)) sent += line.Flush();
    EXPECT_LT(sent, 64u << 20);
    EXPECT_TRUE(link.Carrier());
    link.Release();
    EXPECT_EQ(fcntl(door, F_GETFL), flagsBefore);
  }
  EXPECT_EQ(fcntl(door, F_GETFL), flagsBefore);
}

// Standard input and output as two descriptors of one terminal: the reading one writes too when
// it was opened for both, and the other is left as it is; otherwise each keeps its part.
TEST_F(LinkTest, TwoDescriptorsOfOneTerminalAreOneLineWhereTheReadingOneMayWrite) {
  struct SplitCase {
    const char* name;
    int readAccess;    // how the reading descriptor is opened
    bool otherDevice;  // the writing descriptor is another terminal
    bool oneLine;
  };
  const SplitCase cases[] = {
      {"one opening for both", O_RDWR, false, true},
      {"reading opening read-only", O_RDONLY, false, false},
      {"two terminals", O_RDWR, true, false},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    int master = -1, slave = -1, otherMaster = -1, otherSlave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr), 0);
    for (int fd : {master, slave, otherMaster, otherSlave}) fds_.Keep(fd);
    const int reading = fds_.Keep(open(ptsname(master), c.readAccess | O_NOCTTY));
    const int writing = fds_.Keep(c.otherDevice ? dup(otherSlave) : dup(slave));
    ASSERT_GE(reading, 0);
    const int writeFlags = fcntl(writing, F_GETFL);
    struct stat readInfo {
    }, writeInfo{};
    ASSERT_EQ(fstat(reading, &readInfo), 0);
    ASSERT_EQ(fstat(writing, &writeInfo), 0);
    PosixLinkDevice link(RealSys(), reading, writing, "stdio link", false, &readInfo, &writeInfo);
    EXPECT_EQ(link.WriteDescriptor() == reading, c.oneLine);
    if (c.oneLine) {
      EXPECT_EQ(fcntl(writing, F_GETFL), writeFlags);
    }
    Line line(link);
    line.Send("w");
    line.Flush();
    EXPECT_EQ(ReadAll(c.otherDevice ? otherMaster : master), "w");
  }
}

// A read that found the line open and quiet answers the carrier test that follows at once, and
// no other: the next test, or one after a write, asks the line itself, and a hang-up is seen as
// ever.
TEST_F(LinkTest, QuietReadAnswersOnlyTheCarrierTestRightAfterIt) {
  struct PollCountingSys : Sys {
    int Poll(pollfd* descriptors, nfds_t count, int timeoutMillis) override {
      ++polls;
      return Sys::Poll(descriptors, count, timeoutMillis);
    }
    int polls = 0;
  } sys;
  auto [door, caller] = SocketPair();
  ASSERT_GE(door, 0);
  PosixLinkDevice link(sys, door, door, "stdio link", false);
  Line line(link);
  EXPECT_EQ(line.Receive(16), "");
  EXPECT_TRUE(link.Carrier());
  EXPECT_EQ(sys.polls, 0);
  EXPECT_TRUE(link.Carrier());
  EXPECT_EQ(sys.polls, 1);
  EXPECT_EQ(line.Receive(16), "");
  line.Send("x");
  line.Flush();
  EXPECT_TRUE(link.Carrier());
  EXPECT_EQ(sys.polls, 2);
  fds_.Close(caller);
  EXPECT_EQ(line.Receive(16), "");
  EXPECT_FALSE(link.Carrier());
}

// Counts the reads the link makes of the line, of either kind.
struct ReadCountingSys : Sys {
  ssize_t Read(int fd, void* buffer, size_t count) override {
    ++reads;
    return Sys::Read(fd, buffer, count);
  }
  ssize_t Receive(int fd, void* buffer, size_t count) override {
    ++reads;
    return Sys::Receive(fd, buffer, count);
  }
  int reads = 0;
};

// A read that found nothing stands for the reads after it until the door writes to the caller,
// waits, or looks at the line itself: a key the caller types meanwhile is read after any of
// those, and never lost.
TEST_F(LinkTest, QuietReadStandsUntilTheDoorWritesWaitsOrLooksAtTheLine) {
  using Step = std::function<void(PosixLinkDevice&, Line&, FakeWaiter&)>;
  struct Case {
    const char* between;
    Step step;
    bool readsAgain;
  };
  const Case cases[] = {
      {"nothing", [](PosixLinkDevice&, Line&, FakeWaiter&) {}, false},
      {"the carrier test it answers",
       [](PosixLinkDevice& link, Line&, FakeWaiter&) { EXPECT_TRUE(link.Carrier()); }, false},
      {"a write-out with nothing to write",
       [](PosixLinkDevice&, Line& line, FakeWaiter&) { line.Flush(); }, false},
      {"a write to the caller",
       [](PosixLinkDevice&, Line& line, FakeWaiter&) {
         line.Send("?");
         line.Flush();
       },
       true},
      {"a wait", [](PosixLinkDevice&, Line&, FakeWaiter& waiter) { waiter.Wait({}); }, true},
      {"a second carrier test, which asks the line",
       [](PosixLinkDevice& link, Line&, FakeWaiter&) {
         EXPECT_TRUE(link.Carrier());
         EXPECT_TRUE(link.Carrier());
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    auto [door, caller] = SocketPair();
    ASSERT_GE(door, 0);
    ReadCountingSys sys;
    ManualClock clock;
    FakeWaiter waiter(clock);
    LinkOpening opening;
    opening.waiter = &waiter;
    PosixLinkDevice link(sys, door, door, "stdio link", false, nullptr, nullptr, opening);
    Line line(link);
    EXPECT_EQ(line.Receive(16), "");
    ASSERT_EQ(write(caller, "k", 1), 1);
    c.step(link, line, waiter);
    const int before = sys.reads;
    std::string got = line.Receive(16);
    EXPECT_EQ(sys.reads > before, c.readsAgain);
    EXPECT_EQ(got, c.readsAgain ? "k" : "");
    // Whatever came between, the wait after it reads the key.
    waiter.Wait({});
    got += line.Receive(16);
    EXPECT_EQ(got, "k");
  }
}

// The key that comes while a quiet read stands makes the next wait return (its poll finds the
// line readable), and the read after it takes the key; on a terminal the raw mode set discarding
// what was typed is such a read.
TEST_F(LinkTest, KeyTypedAfterAQuietReadEndsTheNextWaitAndIsRead) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "pseudo-terminal" : "socket");
    int door = -1, caller = -1;
    if (terminal) {
      ASSERT_EQ(openpty(&caller, &door, nullptr, nullptr, nullptr), 0);
      fds_.Keep(caller);
      fds_.Keep(door);
    } else {
      std::tie(door, caller) = SocketPair();
      ASSERT_GE(door, 0);
    }
    ManualClock clock;
    PosixWaiter waiter(clock);
    MapEnvironment env;
    env.values["TALMO_LINK_FD"] = std::to_string(door);
    ReadCountingSys sys;
    std::optional<LinkPlace> place = FindPosixLink(sys, env, -1);
    ASSERT_TRUE(place.has_value());
    std::unique_ptr<CommDevice> link = OpenPosixLink(sys, env, *place, &waiter);
    ASSERT_NE(link, nullptr);
    Line line(*link);
    if (!terminal) {
      EXPECT_EQ(line.Receive(16), "");
    }
    ASSERT_EQ(write(caller, "k", 1), 1);
    pollfd readable{link->ReadDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 2000), 1);
    const int before = sys.reads;
    EXPECT_EQ(line.Receive(16), "");
    EXPECT_EQ(sys.reads, before);
    WaitSet set;
    set.readDescriptors[0] = link->ReadDescriptor();
    set.deadlineMicros = clock.MonotonicMicros() + 10'000'000;
    waiter.Wait(set);
    EXPECT_EQ(line.Receive(16), "k");
  }
}

// A terminal link is read and written through an opening of its own, so that the BBS's opening
// keeps its flags during the run and after; where the host refuses that opening, the shared one
// is non-blocking for the run only. Either way bytes pass both ways and a hang-up is seen.
TEST_F(LinkTest, TerminalLinkLeavesTheBbsOpeningAsItWas) {
  struct RefusingSys : Sys {
    int Open(const char* path, int flags, mode_t mode) override {
      if (refuse && std::string_view(path).starts_with("/proc/self/fd/")) {
        errno = EACCES;
        return -1;
      }
      return Sys::Open(path, flags, mode);
    }
    bool refuse = false;
  };
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "own opening refused" : "own opening");
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fds_.Keep(master);
    fds_.Keep(slave);
    const int flagsBefore = fcntl(slave, F_GETFL);
    ASSERT_EQ(flagsBefore & O_NONBLOCK, 0);
    RefusingSys sys;
    sys.refuse = refused;
    MapEnvironment env;
    env.values["TALMO_LINK_FD"] = std::to_string(slave);
    std::optional<LinkPlace> place = FindPosixLink(sys, env, -1);
    ASSERT_TRUE(place.has_value());
    std::unique_ptr<CommDevice> link = OpenPosixLink(sys, env, *place);
    ASSERT_NE(link, nullptr);
    const int own = link->ReadDescriptor();
    EXPECT_EQ(own == slave, refused);
    EXPECT_EQ(link->WriteDescriptor(), own);
    EXPECT_EQ(fcntl(slave, F_GETFL), refused ? flagsBefore | O_NONBLOCK : flagsBefore);
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_FALSE(during.c_lflag & ICANON);
    ASSERT_EQ(write(master, "k\r", 2), 2);
    Line line(*link);
    EXPECT_EQ(Drain(line), "k\r");
    ASSERT_TRUE(line.Send("w\n"));
    line.Flush();
    EXPECT_EQ(ReadAll(master), "w\n");
    EXPECT_TRUE(link->Carrier());
    fds_.Close(master);
    line.Receive(16);
    EXPECT_FALSE(link->Carrier());
    link->Release();
    EXPECT_EQ(fcntl(slave, F_GETFL), flagsBefore);
    if (!refused) {
      EXPECT_EQ(fcntl(own, F_GETFD), -1) << "the link's own opening is left open";
    }
  }
}

// A pseudo-terminal's master handed over as the link is not opened again: that would make a new
// pseudo-terminal, and the caller would never see a byte.
TEST_F(LinkTest, MultiplexerMasterAsTheLinkIsNotOpenedAgain) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fds_.Keep(master);
  fds_.Keep(slave);
  MapEnvironment env;
  env.values["TALMO_LINK_FD"] = std::to_string(master);
  bool onStandardIo = true;
  std::unique_ptr<CommDevice> link = OpenLink(env, -1, &onStandardIo);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->ReadDescriptor(), master);
  Line line(*link);
  ASSERT_TRUE(line.Send("w"));
  line.Flush();
  EXPECT_EQ(ReadAll(slave), "w");
}

// A loopback TCP connection: the door's end and the caller's end.
std::pair<int, int> TcpPair(Descriptors& fds) {
  int listener = fds.Keep(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return {-1, -1};
  int caller = fds.Keep(socket(AF_INET, SOCK_STREAM, 0));
  if (connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {-1, -1};
  int door = fds.Keep(accept(listener, nullptr, nullptr));
  return {door, caller};
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST_F(LinkTest, TcpSocketSpeaksTelnetUnlessTurnedOff) {
  struct TelnetCase {
    const char* setting;  // TALMO_TELNET, nullptr when unset
    bool telnet;
  };
  for (TelnetCase c : {TelnetCase{nullptr, true}, TelnetCase{"0", false}, TelnetCase{"x", true}}) {
    auto [door, caller] = TcpPair(fds_);
    ASSERT_GE(door, 0);
    MapEnvironment env;
    env.values["TALMO_LINK_FD"] = std::to_string(door);
    if (c.setting) env.values["TALMO_TELNET"] = c.setting;
    bool onStandardIo = true;
    std::unique_ptr<CommDevice> link = OpenLink(env, -1, &onStandardIo);
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(onStandardIo);
    std::string kind = c.telnet ? "telnet socket" : "socket";
    EXPECT_EQ(link->Identification(),
              "link on descriptor " + std::to_string(door) + " (" + kind + ")");

    // The caller answers the offer, asks for a window size report and types.
    std::string typed = Bytes({255, 253, 1,  255, 253, 3,  255, 251, 31,  'a', 13, 0,
                               'b', 13,  10, 255, 250, 24, 0,   'x', 255, 240, 'c'});
    ASSERT_EQ(write(caller, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    Line line(*link);
    std::string got = Drain(line);
    line.Send(Bytes({255, '!'}));
    line.Flush();
    std::string wire = ReadAll(caller);
    if (c.telnet) {
      EXPECT_EQ(got, Bytes({'a', 13, 'b', 13, 'c'}));
      EXPECT_EQ(wire, Bytes({255, 251, 1, 255, 251, 3, 255, 254, 31, 255, 255, '!'}));
    } else {
      EXPECT_EQ(got, typed);
      EXPECT_EQ(wire, Bytes({255, '!'}));
    }
  }
}

TEST_F(LinkTest, TelnetCanBeForcedOnAnyLink) {
  auto [door, caller] = SocketPair();
  ASSERT_GE(door, 0);
  MapEnvironment env;
  env.values["TALMO_LINK_FD"] = std::to_string(door);
  env.values["TALMO_TELNET"] = "1";
  bool onStandardIo = true;
  std::unique_ptr<CommDevice> link = OpenLink(env, -1, &onStandardIo);
  ASSERT_NE(link, nullptr);
  Line line(*link);
  line.Flush();
  EXPECT_EQ(ReadAll(caller), Bytes({255, 251, 1, 255, 251, 3}));
}

TEST_F(LinkTest, EnvironmentWinsOverTheDropFileDescriptor) {
  auto [first, firstCaller] = SocketPair();
  auto [second, secondCaller] = SocketPair();
  ASSERT_GE(second, 0);
  struct ChoiceCase {
    bool environment;
    int descriptor;
    int chosen;
  };
  for (ChoiceCase c : {ChoiceCase{true, second, first}, ChoiceCase{false, second, second}}) {
    MapEnvironment env;
    if (c.environment) env.values["TALMO_LINK_FD"] = std::to_string(first);
    bool onStandardIo = true;
    std::unique_ptr<CommDevice> link = OpenLink(env, c.descriptor, &onStandardIo);
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(onStandardIo);
    EXPECT_EQ(link->Identification(),
              "link on descriptor " + std::to_string(c.chosen) + " (socket)");
  }
}

TEST_F(LinkTest, DescriptorZeroOrOneIsStandardInputOrOutput) {
  // Every descriptor answers, whatever the test runner left on standard input.
  struct OpenSys : Sys {
    int Fstat(int, struct stat* info) override {
      *info = {};
      return 0;
    }
  } sys;
  MapEnvironment env;
  for (int fd : {0, 1}) {
    env.values["TALMO_LINK_FD"] = std::to_string(fd);
    std::optional<LinkPlace> place = FindPosixLink(sys, env, -1);
    ASSERT_TRUE(place.has_value());
    EXPECT_TRUE(place->onStandardIo) << fd;
    EXPECT_EQ(place->readFd, fd);
  }
}

TEST_F(LinkTest, LinkThatIsNotOpenDoesNotAnswer) {
  int fd = fds_.Keep(open("/dev/null", O_RDONLY));
  fds_.Close(fd);
  MapEnvironment env;
  env.values["TALMO_LINK_FD"] = std::to_string(fd);
  bool onStandardIo = true;
  EXPECT_EQ(OpenLink(env, -1, &onStandardIo), nullptr);
}

// Hands out scripted results for reads and writes, then falls through to the real calls. A
// socket is read and written through Receive and Send, anything else through Read and Write: one
// script serves both.
class ScriptedSys : public Sys {
 public:
  struct Result {
    ssize_t value;  // bytes, or -1
    int error;      // errno when value is -1
  };
  ssize_t Read(int fd, void* buffer, size_t count) override {
    if (reads.empty()) return Sys::Read(fd, buffer, count);
    return Take(reads, count);
  }
  ssize_t Receive(int fd, void* buffer, size_t count) override {
    if (reads.empty()) return Sys::Receive(fd, buffer, count);
    return Take(reads, count);
  }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    if (writes.empty()) return Sys::Write(fd, buffer, count);
    return Put(buffer, count);
  }
  ssize_t Send(int fd, const void* buffer, size_t count) override {
    if (writes.empty()) return Sys::Send(fd, buffer, count);
    return Put(buffer, count);
  }
  std::deque<Result> reads, writes;
  std::string written;

 private:
  static ssize_t Take(std::deque<Result>& results, size_t count) {
    Result r = results.front();
    results.pop_front();
    if (r.value < 0) errno = r.error;
    return r.value < 0 ? -1 : std::min(static_cast<ssize_t>(count), r.value);
  }
  ssize_t Put(const void* buffer, size_t count) {
    const ssize_t n = Take(writes, count);
    if (n > 0) written.append(static_cast<const char*>(buffer), static_cast<size_t>(n));
    return n;
  }
};

TEST_F(LinkTest, InterruptedAndShortWritesLoseNothing) {
  auto [door, caller] = SocketPair();
  ASSERT_GE(door, 0);
  ScriptedSys sys;
  PosixLinkDevice link(sys, door, door, "stdio link", false);
  Line line(link);
  sys.writes = {{-1, EINTR}, {2, 0}, {-1, EAGAIN}};
  line.Send("hello");
  EXPECT_EQ(line.Flush(), 2u);  // interrupted, then two bytes, then the socket is full
  EXPECT_EQ(sys.written, "he");
  sys.writes = {{1, 0}, {1, 0}, {1, 0}};
  line.Flush();
  EXPECT_EQ(sys.written, "hello");
  EXPECT_TRUE(line.send.empty());
  EXPECT_TRUE(link.Carrier());
}

TEST_F(LinkTest, ReadResultsDecideTheCarrier) {
  struct ReadCase {
    const char* name;
    ScriptedSys::Result result;
    bool carrier;
  };
  const ReadCase cases[] = {
      {"interrupted", {-1, EINTR}, true},
      {"nothing yet", {-1, EAGAIN}, true},
      {"end of file", {0, 0}, false},
      {"hang-up of a pseudo-terminal", {-1, EIO}, false},
      {"reset connection", {-1, ECONNRESET}, false},
  };
  for (const ReadCase& c : cases) {
    auto [door, caller] = SocketPair();
    ASSERT_GE(door, 0);
    ScriptedSys sys;
    PosixLinkDevice link(sys, door, door, "stdio link", false);
    sys.reads = {c.result};
    Line(link).Receive(16);
    EXPECT_EQ(link.Carrier(), c.carrier) << c.name;
    EXPECT_EQ(link.ReadDescriptor() >= 0, c.carrier) << c.name;
  }
}

// The door's standard descriptors all on one pipe or terminal, as a BBS often starts it.
class SharedStdioSys : public Sys {
 public:
  int Fstat(int fd, struct stat* info) override {
    *info = {};
    info->st_mode = S_IFIFO;
    info->st_ino = fd < 3 ? 77 : static_cast<ino_t>(100 + fd);
    return 0;
  }
  int Fcntl(int, int, int) override { return 0; }
  int GetTerminal(int, termios*) override { return -1; }
  int Close(int fd) override {
    closed.push_back(fd);
    return 0;
  }
  int Open(const char*, int, mode_t) override { return 0; }
  std::vector<int> closed;
};

TEST_F(LinkTest, DroppingAStdioLinkAlsoClosesStandardErrorOnTheSameConnection) {
  SharedStdioSys sys;
  PosixLinkDevice link(sys, 0, 1, "stdio link", false);
  link.DropLine();
  std::sort(sys.closed.begin(), sys.closed.end());
  EXPECT_EQ(sys.closed, (std::vector<int>{0, 1, 2}));
}

TEST_F(LinkTest, DroppingTheLineClosesItForTheCaller) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  fds_.Keep(pair[1]);
  PosixLinkDevice link(RealSys(), pair[0], pair[0], "stdio link", false);
  Line line(link);
  line.Send("!");
  line.Flush();
  link.DropLine();
  EXPECT_FALSE(link.Carrier());
  EXPECT_EQ(ReadAll(pair[1]), "!");
  char byte;
  EXPECT_EQ(read(pair[1], &byte, 1), 0);  // end of file on the caller's side
}

}  // namespace
}  // namespace talmo

namespace talmo {
namespace {

// Standard descriptors as a parent may leave them: some closed.
class ClosedStdioSys : public Sys {
 public:
  int Fstat(int fd, struct stat* info) override {
    if (fd < 3 && closed[fd]) {
      errno = EBADF;
      return -1;
    }
    return Sys::Fstat(fd, info);
  }
  int Open(const char* path, int, mode_t) override {
    opened.push_back(path);
    return 0;
  }
  bool closed[3] = {false, false, false};
  std::vector<std::string> opened;
};

TEST(GuardStandardDescriptorsTest, ClosedOnesAreFilledAndALinkOnThemCannotAnswer) {
  struct GuardCase {
    bool in, out, error;
    bool linkPossible;
  };
  for (GuardCase c : {GuardCase{false, false, false, true}, GuardCase{true, false, false, false},
                      GuardCase{false, true, true, false}, GuardCase{false, false, true, true}}) {
    ClosedStdioSys sys;
    sys.closed[0] = c.in;
    sys.closed[1] = c.out;
    sys.closed[2] = c.error;
    EXPECT_EQ(GuardStandardDescriptors(sys), c.linkPossible);
    EXPECT_EQ(sys.opened.size(), static_cast<size_t>(c.in + c.out + c.error));
    for (const std::string& path : sys.opened) EXPECT_EQ(path, "/dev/null");
  }
}

}  // namespace
}  // namespace talmo

namespace talmo {
namespace {

// Runs check in a child, whose descriptors may be opened and closed freely; its exit code
// tells whether every expectation held there.
void InChild(const std::function<bool()>& check) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(check() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }

// A kernel without close_range, as before Linux 5.9.
class NoCloseRangeSys : public Sys {
 public:
  int CloseRange(unsigned, unsigned) override {
    errno = ENOSYS;
    return -1;
  }
};

// More descriptors than one part of the process's listing holds, scattered: the kept ones and
// the standard three stay open and every other one is closed, with close_range over the gaps or,
// where the kernel has none, one by one from the listing.
TEST(InheritedDescriptorsTest, AllButTheKeptOnesAreClosed) {
  for (bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "close_range" : "one by one");
    InChild([ranges] {
      std::vector<int> opened(600);
      for (int& fd : opened) fd = open("/dev/null", O_RDONLY);
      const int high = dup2(opened[0], 900);
      const std::vector<int> keep = {opened[1], opened[5], opened[6], 900, 1, opened[5]};
      NoCloseRangeSys old;
      CloseInheritedDescriptors(ranges ? RealSys() : old, keep);
      bool right = high == 900 && IsOpen(0) && IsOpen(1) && IsOpen(2);
      for (int fd : opened) {
        const bool kept = std::find(keep.begin(), keep.end(), fd) != keep.end();
        right = right && IsOpen(fd) == kept;
      }
      return right && IsOpen(900) && !IsOpen(901);
    });
  }
}

// Each gap is one call; nothing below the standard three is asked for.
TEST(InheritedDescriptorsTest, GapsBetweenKeptDescriptorsAreClosedOneRangeEach) {
  struct RangeSys : Sys {
    int CloseRange(unsigned first, unsigned last) override {
      ranges.emplace_back(first, last);
      return 0;
    }
    std::vector<std::pair<unsigned, unsigned>> ranges;
  };
  using Ranges = std::vector<std::pair<unsigned, unsigned>>;
  struct GapCase {
    std::vector<int> keep;
    Ranges ranges;
  };
  const GapCase cases[] = {
      {{}, {{3, ~0U}}},
      {{0, 1}, {{3, ~0U}}},
      {{3}, {{4, ~0U}}},
      {{9, 5, 6}, {{3, 4}, {7, 8}, {10, ~0U}}},
  };
  for (const GapCase& c : cases) {
    RangeSys sys;
    CloseInheritedDescriptors(sys, c.keep);
    EXPECT_EQ(sys.ranges, c.ranges) << c.keep.size();
  }
}

// A parent that closed a standard descriptor: it gets /dev/null, at once, and is noted as closed
// (a link on standard input or output can then not answer); the others are described as found.
TEST(StandardFilesTest, ClosedOnesGetTheNullDeviceAndAreNotedClosed) {
  for (int closed : {0, 1, 2}) {
    SCOPED_TRACE(closed);
    InChild([closed] {
      int pair[2];
      if (pipe(pair) != 0 || dup2(pair[0], 0) != 0) return false;
      close(closed);
      const StandardFiles files = TakeStandardFiles(RealSys());
      struct stat filled {};
      const bool nullThere =
          fstat(closed, &filled) == 0 && S_ISCHR(filled.st_mode) && filled.st_rdev == makedev(1, 3);
      bool right = nullThere && !files.open[closed] && files.Info(closed) == nullptr &&
                   files.StandardIoOpen() == (closed == 2);
      for (int fd = 0; fd < 3; ++fd) {
        struct stat now {};
        if (fd == closed || fstat(fd, &now) != 0) continue;
        right = right && files.Info(fd) != nullptr && files.Info(fd)->st_ino == now.st_ino &&
                files.Info(fd)->st_mode == now.st_mode;
      }
      return right && (closed == 0 || S_ISFIFO(files.Info(0)->st_mode));
    });
  }
}

}  // namespace
}  // namespace talmo
