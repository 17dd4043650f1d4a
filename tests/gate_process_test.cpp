// The gate as its callers and its BBS nodes meet it: the real talmo-gate with a stand-in node
// (gate_fake_node) behind each caller, telnet callers on loopback sockets. Nothing is timed:
// every wait has a deadline and fails when it passes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tools/samplebbs.h"

namespace {

constexpr double kDeadline = 20.0;
// Where the test leaves a descriptor open for the gate to inherit.
constexpr int kStrayFd = 50;

using talmo::harness::Now;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// A process number that no process has now, in a stretch of its own for each test process.
pid_t FreePid() {
  long most = std::atol(ReadAll("/proc/sys/kernel/pid_max").c_str());
  for (long pid = most / 2 + getpid() % (most / 4); pid < most; ++pid)
    if (access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0) return static_cast<pid_t>(pid);
  return -1;
}

pid_t ParentOf(pid_t pid) {
  std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close == std::string::npos ? -1 : std::atoi(stat.c_str() + close + 4);
}

// A telnet caller on a loopback socket; it keeps every byte it was sent.
struct Caller {
  int fd = -1;
  std::string received;
  bool ended = false;

  ~Caller() { Close(); }
  bool Connect(int port) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  void Pump(int millis) {
    if (fd < 0 || ended) return;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, millis) <= 0) return;
    char buffer[65536];
    ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) received.append(buffer, static_cast<size_t>(got));
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) ended = true;
  }
  bool WaitFor(std::string_view text, double seconds = kDeadline) {
    double until = Now() + seconds;
    // Looked for only in what is new (and the text's length before it): a flood is long.
    size_t from = 0;
    while (received.find(text, from) == std::string::npos) {
      if (ended || Now() > until) return false;
      from = received.size() > text.size() ? received.size() - text.size() : 0;
      Pump(50);
    }
    return true;
  }
  // Waits for a text on the caller's screen, colour and cursor sequences left out.
  bool WaitForText(std::string_view text, double seconds = kDeadline) {
    double until = Now() + seconds;
    while (Plain().find(text) == std::string::npos) {
      if (ended || Now() > until) return false;
      Pump(50);
    }
    return true;
  }
  std::string Plain() const {
    std::string plain;
    for (size_t i = 0; i < received.size(); ++i) {
      if (received[i] == '\x1b' && i + 1 < received.size() && received[i + 1] == '[') {
        i += 2;
        while (i < received.size() && !(received[i] >= '@' && received[i] <= '~')) ++i;
        continue;
      }
      plain.push_back(received[i]);
    }
    return plain;
  }
  bool WaitForEnd(double seconds = kDeadline) {
    double until = Now() + seconds;
    while (!ended && Now() < until) Pump(50);
    return ended;
  }
  bool Send(std::string_view bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Sends without reading until nothing more is taken for a while; returns how much went.
  size_t SendUnread(size_t total) {
    std::string block(65536, 'x');
    size_t sent = 0;
    while (sent < total) {
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, 2000) <= 0) break;  // nothing taken: the far side stopped reading
      ssize_t put = send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put < 0 && errno != EAGAIN) break;
      if (put > 0) sent += static_cast<size_t>(put);
    }
    return sent;
  }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  // Hangs up as a dropped line does: at once, whatever was still unsent (a plain close would
  // wait behind it).
  void Drop() {
    linger now{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    Close();
  }
};

// One run of talmo-gate with gate_fake_node as its node command, in a directory of its own.
class GateRun {
 public:
  explicit GateRun(int nodes, const std::vector<std::string>& extra = {}) {
    char name[] = "/tmp/talmo-gate-test-XXXXXX";
    dir_ = mkdtemp(name);
    std::filesystem::create_directory(dir_ + "/run");
    std::ofstream config(ConfigPath());
    config << "listen = 127.0.0.1:0\n"
           << "nodes = " << nodes << "\n"
           << "run-dir = " << dir_ << "/run\n"
           << "node-command = " << TALMO_FAKE_NODE_PATH << " node {com1} " << TALMO_GATE_PATH << " "
           << ConfigPath() << " {node}\n"
           << "node-env = FAKE_NODE_LOG=" << dir_ << "/node.log\n"
           << "node-env = LD_LIBRARY_PATH=/nonexistent/emulator-libraries\n"
           << "door-env = TALMO_DRIVE_C=/srv/bbs/drive_c\n"
           << "door-dir = " << dir_ << "/run\n";
    for (const std::string& line : extra) config << line << "\n";
  }
  ~GateRun() {
    if (logPipe_ >= 0) close(logPipe_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string ConfigPath() const { return dir_ + "/gate.conf"; }
  std::string Log() const { return ReadAll(dir_ + "/gate.log"); }
  std::string NodeLog() const { return ReadAll(dir_ + "/node.log"); }
  const std::string& Dir() const { return dir_; }
  pid_t Pid() const { return pid_; }

  // Starts the gate and reads the port it took from its first line. With onPipe its standard
  // error is a pipe of one page that the test reads only in ReadLogPipe.
  bool Start(bool onPipe = false) {
    int pipeFds[2] = {-1, -1};
    if (onPipe && (pipe2(pipeFds, O_CLOEXEC) != 0 || fcntl(pipeFds[1], F_SETPIPE_SZ, 4096) < 0))
      return false;
    pid_ = fork();
    if (pid_ == 0) {
      // A descriptor of the gate's parent left open on exec, as a shell or a service manager may
      // leave one: no node or door is to get it.
      int stray = open("/dev/null", O_RDONLY);
      if (stray < 0 || dup2(stray, kStrayFd) < 0) _exit(126);
      if (onPipe ? dup2(pipeFds[1], 2) < 0
                 : std::freopen((dir_ + "/gate.log").c_str(), "w", stderr) == nullptr)
        _exit(126);
      execl(TALMO_GATE_PATH, TALMO_GATE_PATH, "--config", ConfigPath().c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string log;
    if (onPipe) {
      close(pipeFds[1]);
      logPipe_ = pipeFds[0];
      if (!ReadLogPipe("node(s)\n", kDeadline)) return false;
      log = piped_;
    } else {
      if (!WaitForLog("listening on 127.0.0.1:")) return false;
      log = Log();
    }
    port_ = std::atoi(log.c_str() + log.find("127.0.0.1:") + 10);
    return port_ > 0;
  }
  // Reads the log pipe until text has come (kept in Piped()).
  bool ReadLogPipe(std::string_view text, double seconds) {
    double until = Now() + seconds;
    while (piped_.find(text) == std::string::npos) {
      pollfd ready{logPipe_, POLLIN, 0};
      if (Now() > until) return false;
      if (poll(&ready, 1, 50) <= 0) continue;
      char buffer[4096];
      ssize_t got = read(logPipe_, buffer, sizeof buffer);
      if (got <= 0) return false;
      piped_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  const std::string& Piped() const { return piped_; }
  int Port() const { return port_; }

  bool WaitForLog(std::string_view text, double seconds = kDeadline) const {
    return WaitForFile(dir_ + "/gate.log", text, seconds);
  }
  bool WaitForNodeLog(std::string_view text, double seconds = kDeadline) const {
    return WaitForFile(dir_ + "/node.log", text, seconds);
  }
  // The gate's resident size now, in KiB.
  long ResidentKiB() const {
    std::string status = ReadAll("/proc/" + std::to_string(pid_) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
  }
  // Connects the caller and waits for the node's greeting.
  ::testing::AssertionResult Answer(Caller& caller, int node = 1) const {
    if (!caller.Connect(port_)) return ::testing::AssertionFailure() << "no connection";
    if (!caller.WaitFor("READY " + std::to_string(node)))
      return ::testing::AssertionFailure() << "no greeting\n" << Dump();
    return ::testing::AssertionSuccess();
  }
  // Runs `talmo-gate door` from the test, a process outside every node: its exit code, with
  // what it said on standard error.
  int DoorFromOutside(int node, std::string* said) const {
    std::string err = dir_ + "/door.err";
    std::string command = std::string(TALMO_GATE_PATH) + " door --config " + ConfigPath() +
                          " --node " + std::to_string(node) + " -- /bin/true 2>" + err;
    int status = std::system(command.c_str());
    *said = ReadAll(err);
    return WEXITSTATUS(status);
  }
  // Stops the gate with the signal: its exit code.
  int Stop(int signal = SIGTERM) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string Dump() const { return "gate log:\n" + Log() + piped_ + "node log:\n" + NodeLog(); }

 private:
  static bool WaitForFile(const std::string& path, std::string_view text, double seconds) {
    double until = Now() + seconds;
    while (ReadAll(path).find(text) == std::string::npos) {
      if (Now() > until) return false;
      usleep(20'000);
    }
    return true;
  }

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int logPipe_ = -1;
  std::string piped_;
};

TEST(GateProcess, RelaysBothWaysFoldsTelnetAndEndsTheCallWhenTheNodeEnds) {
  GateRun gate(2);
  ASSERT_TRUE(gate.Start()) << gate.Dump();
  Caller caller;
  ASSERT_TRUE(gate.Answer(caller));
  // The gate speaks first: WILL ECHO, WILL SUPPRESS-GO-AHEAD.
  EXPECT_EQ(caller.received.substr(0, 6), Bytes({255, 251, 1, 255, 251, 3}));
  // A line-mode client's CR LF and CR NUL reach the BBS as CR; telnet commands not at all.
  caller.Send("NEW\r\n");
  caller.Send(Bytes({'p', 'w', '\r', 0}));
  caller.Send(Bytes({255, 253, 24}) + "a" + Bytes({255, 250, 31, 0, 80, 0, 25, 255, 240}) + "b\r");
  ASSERT_TRUE(caller.WaitFor("ECHO:ab\r\n")) << gate.Dump();
  // The answer WONT TTYPE goes out at once, before the echo of an earlier line if the node is
  // slow: it is looked for on its own.
  std::string echoes = caller.received;
  size_t wont = echoes.find(Bytes({255, 252, 24}));
  ASSERT_NE(wont, std::string::npos) << caller.received;
  echoes.erase(wont, 3);
  EXPECT_NE(echoes.find("ECHO:NEW\r\nECHO:pw\r\nECHO:ab\r\n"), std::string::npos) << echoes;
  caller.Send("quit\r");
  ASSERT_TRUE(caller.WaitFor("BYE\r\n")) << gate.Dump();
  EXPECT_TRUE(caller.WaitForEnd()) << gate.Dump();
  EXPECT_TRUE(gate.WaitForLog("node 1: ended (exit code 0)")) << gate.Dump();
  EXPECT_EQ(gate.Stop(), 0);
}

TEST(GateProcess, EightBitBytesPassBothWaysWithoutTelnetBinary) {
  GateRun gate(1);
  ASSERT_TRUE(gate.Start()) << gate.Dump();
  Caller caller;
  ASSERT_TRUE(gate.Answer(caller));
  // Every byte but CR (the line's end) in a line; 255 travels doubled both ways.
  std::string line;
  for (int byte = 1; byte < 255; ++byte)
    if (byte != '\r') line.push_back(static_cast<char>(byte));
  std::string wire = line + Bytes({255, 255});
  caller.Send(wire + "\r");
  ASSERT_TRUE(caller.WaitFor("ECHO:" + wire + "\r\n")) << gate.Dump();
}

TEST(GateProcess, ALogThatNobodyReadsHoldsNoCallerAndItsGapIsSaid) {
  GateRun gate(1);
  ASSERT_TRUE(gate.Start(/*onPipe=*/true)) << gate.Dump();
  Caller first;
  ASSERT_TRUE(gate.Answer(first));
  // Each refused caller is a line of the log: far more than the pipe and the gate's queue hold.
  for (int i = 0; i < 600; ++i) {
    Caller refused;
    ASSERT_TRUE(refused.Connect(gate.Port())) << i;
    ASSERT_TRUE(refused.WaitForEnd(5)) << "caller " << i << " was never refused";
  }
  first.Send("still\r");
  EXPECT_TRUE(first.WaitFor("ECHO:still\r\n")) << gate.Dump();
  // Once the log is read again, the gap is said, and the lines after it come as before.
  ASSERT_TRUE(gate.ReadLogPipe("log line(s) dropped: standard error was not being read\n", 20))
      << gate.Piped().substr(gate.Piped().size() - 2000);
  first.Send("quit\r");
  EXPECT_TRUE(gate.ReadLogPipe("node 1: ended (exit code 0)\n", 20)) << gate.Dump();
}

TEST(GateProcess, LendsTheCallerToADoorAndGivesTheLineBack) {
  GateRun gate(1);
  ASSERT_TRUE(gate.Start()) << gate.Dump();
  Caller caller;
  ASSERT_TRUE(gate.Answer(caller));
  caller.Send("door\r");
  // The door's program has the line as a terminal, the SysOp's settings, and not the
  // emulator's libraries.
  ASSERT_TRUE(caller.WaitFor("IN DOOR node=1 drive=/srv/bbs/drive_c ld=- tty=1 dir=" + gate.Dir() +
                             "/run\r\n"))
      << gate.Dump() << caller.received;
  caller.Send("yes\r\n");
  ASSERT_TRUE(caller.WaitFor("DOOR GOT yes\r\n")) << gate.Dump();
  ASSERT_TRUE(caller.WaitFor("DOOR ENDED 3\r\n")) << gate.Dump();
  // The BBS has the line again, and saw nothing of what went to the door.
  caller.Send("back\r");
  ASSERT_TRUE(caller.WaitFor("ECHO:back\r\n")) << gate.Dump();
  EXPECT_EQ(caller.received.find("ECHO:yes"), std::string::npos);
  EXPECT_TRUE(gate.WaitForLog("node 1: caller back to the BBS")) << gate.Dump();
  caller.Send("quit\r");
  EXPECT_TRUE(caller.WaitForEnd()) << gate.Dump();
}

TEST(GateProcess, NodesAndDoorsInheritNoDescriptorOfTheGateNorOfTheEmulator) {
  GateRun gate(1);
  ASSERT_TRUE(gate.Start()) << gate.Dump();
  Caller caller;
  ASSERT_TRUE(gate.Answer(caller));
  // The stand-in node keeps its COM1 master open on exec, as an emulator may.
  caller.Send("door\r");
  ASSERT_TRUE(caller.WaitFor("IN DOOR")) << gate.Dump();
  caller.Send("done\r");
  ASSERT_TRUE(caller.WaitFor("DOOR ENDED 3\r\n")) << gate.Dump();
  EXPECT_NE(gate.NodeLog().find("node 1: inherited descriptors: -\n"), std::string::npos)
      << gate.NodeLog();
  EXPECT_NE(gate.NodeLog().find("door: inherited descriptors: -\n"), std::string::npos)
      << gate.NodeLog();
}

TEST(GateProcess, ACallerHangingUpDropsTheCarrierOfTheBbsAndOfTheDoor) {
  for (bool duringDoor : {false, true}) {
    SCOPED_TRACE(duringDoor ? "while lent" : "while relaying");
    GateRun gate(1);
    ASSERT_TRUE(gate.Start()) << gate.Dump();
    Caller caller;
    ASSERT_TRUE(gate.Answer(caller));
    if (duringDoor) {
      caller.Send("door\r");
      ASSERT_TRUE(caller.WaitFor("IN DOOR")) << gate.Dump();
      caller.Send("stay\r");
      ASSERT_TRUE(caller.WaitFor("DOOR GOT stay")) << gate.Dump();
    }
    caller.Close();
    if (duringDoor) {
      EXPECT_TRUE(gate.WaitForNodeLog("door: lost carrier")) << gate.Dump();
    }
    EXPECT_TRUE(gate.WaitForNodeLog("node 1: carrier lost")) << gate.Dump();
    EXPECT_TRUE(gate.WaitForLog("node 1: ended")) << gate.Dump();
    // The node is free for the next caller.
    Caller next;
    EXPECT_TRUE(gate.Answer(next));
  }
}

TEST(GateProcess, RefusesCallersOverTheNodesAndDoorsFromOutsideTheNode) {
  GateRun gate(1);
  ASSERT_TRUE(gate.Start()) << gate.Dump();
  Caller first;
  ASSERT_TRUE(gate.Answer(first));
  Caller second;
  ASSERT_TRUE(second.Connect(gate.Port()));
  EXPECT_TRUE(second.WaitFor("All nodes are busy. Please call again later.")) << gate.Dump();
  EXPECT_TRUE(second.WaitForEnd());
  EXPECT_TRUE(gate.WaitForLog("refused caller 127.0.0.1:")) << gate.Dump();
  EXPECT_NE(gate.Log().find("all 1 nodes are busy"), std::string::npos);

  // A program that was not started inside the node cannot borrow its caller, nor can one ask a
  // node that has no gate.
  std::string said;
  EXPECT_EQ(gate.DoorFromOutside(1, &said), 1);
  EXPECT_NE(said.find("talmo-gate door: the gate refused: process "), std::string::npos) << said;
  EXPECT_TRUE(gate.WaitForLog("node 1: refused a door: process ")) << gate.Dump();
  EXPECT_EQ(gate.DoorFromOutside(2, &said), 1);
  EXPECT_NE(said.find("talmo-gate door: no gate for node 2"), std::string::npos) << said;
  // The first caller kept the line throughout.
  first.Send("still\r");
  EXPECT_TRUE(first.WaitFor("ECHO:still")) << gate.Dump();
}

// A process outside the node asks for the caller and ends before the gate looks; its number goes
// to a process of the node. The number is all the socket's credentials give; the gate must not
// take the new process for the one that connected.
TEST(GateProcess, ADoorThatEndedIsRefusedWhenItsNumberNowNamesAProcessOfTheNode) {
  if (geteuid() != 0) GTEST_SKIP() << "choosing a process number (clone3's set_tid) needs root";
  GateRun gate(1);
  ASSERT_TRUE(gate.Start()) << gate.Dump();
  Caller caller;
  ASSERT_TRUE(gate.Answer(caller));
  std::string log = gate.Log();
  pid_t node = std::atoi(log.c_str() + log.find("(pid ") + 5);
  int door = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = gate.Dir() + "/run/node1.sock";
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  // The outsider, with a number of the test's choosing, connects when it is told to.
  int go[2];
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  pid_t pid = FreePid();
  pid_t outsider = -1;
  for (int tries = 0; tries < 100 && outsider < 0; ++tries, ++pid) {
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<uintptr_t>(&pid);
    args.set_tid_size = 1;
    outsider = static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
    if (outsider == 0) {
      char byte;
      bool connected = read(go[0], &byte, 1) == 1 &&
                       connect(door, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      usleep(200'000);  // long enough for the node to see the number in use
      _exit(connected ? 0 : 1);
    }
    if (outsider < 0 && errno != EEXIST) break;
  }
  ASSERT_GT(outsider, 0) << std::strerror(errno);
  pid = outsider;
  caller.Send("take " + std::to_string(pid) + "\r");
  bool taking = caller.WaitFor("TAKING " + std::to_string(pid));
  // The gate is held while the outsider connects and ends, and the node takes its number.
  if (taking) kill(gate.Pid(), SIGSTOP);
  [[maybe_unused]] ssize_t told = write(go[1], "x", 1);
  close(go[0]);
  close(go[1]);
  int status = -1;
  waitpid(outsider, &status, 0);
  double until = Now() + kDeadline;
  while (taking && ParentOf(pid) != node && Now() < until) usleep(1000);
  bool taken = ParentOf(pid) == node;
  kill(gate.Pid(), SIGCONT);
  ASSERT_TRUE(taking) << gate.Dump();
  ASSERT_EQ(status, 0) << "the outsider could not connect";
  ASSERT_TRUE(taken) << "the node did not take process number " << pid;
  pollfd answer{door, POLLIN, 0};
  char buffer[256];
  ssize_t got = poll(&answer, 1, 20'000) > 0 ? recv(door, buffer, sizeof buffer, 0) : -1;
  std::string said = got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
  EXPECT_EQ(said.substr(0, 3), "NO\n") << said;
  EXPECT_TRUE(gate.WaitForLog("node 1: refused a door: process " + std::to_string(pid)))
      << gate.Dump();
  close(door);
  kill(pid, SIGKILL);
}

TEST(GateProcess, FloodsInEitherDirectionLeaveTheGatesMemoryAlone) {
  GateRun gate(1);
  ASSERT_TRUE(gate.Start()) << gate.Dump();
  Caller caller;
  ASSERT_TRUE(gate.Answer(caller));
  long before = gate.ResidentKiB();
  // The BBS sends 64 MiB to a caller who reads none of it: the gate stops reading COM1.
  caller.Send("flood 67108864\r");
  caller.Pump(500);
  // A caller that sends 64 MiB to a BBS that reads nothing: the gate stops reading the caller.
  caller.Send("deaf\r");
  size_t sent = caller.SendUnread(64u << 20);
  EXPECT_LT(sent, 64u << 20);
  long after = gate.ResidentKiB();
  EXPECT_LT(after - before, 8 * 1024) << "before " << before << " KiB, after " << after << " KiB";
  // The flood still arrives whole once the caller reads.
  ASSERT_TRUE(caller.WaitFor("FLOOD END\r\n", 120)) << gate.Dump();
  size_t floods = 0;
  for (char c : caller.received) floods += c == 'F';
  EXPECT_GE(floods, 67108864u);
  caller.Drop();
  EXPECT_TRUE(gate.WaitForNodeLog("node 1: carrier lost")) << gate.Dump();
}

TEST(GateProcess, ABbsThatNeverAnswersIsToldToTheCallerAndTheSysop) {
  struct Case {
    const char* command;
    const char* logged;
  } cases[] = {
      {"/nonexistent/bbs", "refused caller 127.0.0.1:"},  // the command cannot start
      {"/bin/true", "node 1: ended (exit code 0)"},       // it ends without making COM1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    GateRun gate(1, {std::string("node-command = ") + c.command});
    ASSERT_TRUE(gate.Start()) << gate.Dump();
    Caller caller;
    ASSERT_TRUE(caller.Connect(gate.Port()));
    EXPECT_TRUE(caller.WaitFor("The BBS could not be started. Please call again later."))
        << gate.Dump();
    EXPECT_TRUE(caller.WaitForEnd());
    EXPECT_TRUE(gate.WaitForLog(c.logged)) << gate.Dump();
  }
}

TEST(GateProcess, AComLinkToAnythingButAPseudoTerminalIsNeverOpened) {
  // Another user of the run directory makes the link lead to a file of the gate's user, or to a
  // device that is no pseudo-terminal.
  for (bool toFile : {true, false}) {
    SCOPED_TRACE(toFile ? "a file" : "/dev/null");
    GateRun gate(1);
    std::string secret = gate.Dir() + "/secret";
    std::ofstream(secret) << "SECRET of the gate's user\n";
    std::string target = toFile ? secret : "/dev/null";
    std::ofstream(gate.ConfigPath(), std::ios::app)
        << "node-env = FAKE_COM1_TARGET=" << target << "\n";
    ASSERT_TRUE(gate.Start()) << gate.Dump();
    Caller caller;
    ASSERT_TRUE(caller.Connect(gate.Port()));
    caller.Send("typed\r");
    EXPECT_TRUE(caller.WaitFor("The BBS could not be started. Please call again later."))
        << gate.Dump();
    EXPECT_TRUE(gate.WaitForLog("node 1: refused COM1: " + gate.Dir() + "/run/node1.com1"))
        << gate.Dump();
    EXPECT_EQ(caller.received.find("SECRET"), std::string::npos);
    EXPECT_EQ(ReadAll(secret), "SECRET of the gate's user\n");
  }
}

TEST(GateProcess, EachEndingSignalEndsEveryNodeAndLeavesTheRunDirectoryEmpty) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    GateRun gate(2);
    ASSERT_TRUE(gate.Start()) << gate.Dump();
    Caller callers[2];
    ASSERT_TRUE(gate.Answer(callers[0], 1));
    ASSERT_TRUE(gate.Answer(callers[1], 2));
    std::vector<pid_t> nodes;
    std::string log = gate.Log();
    for (size_t at = 0; (at = log.find("(pid ", at)) != std::string::npos; at += 5)
      nodes.push_back(static_cast<pid_t>(std::atoi(log.c_str() + at + 5)));
    ASSERT_EQ(nodes.size(), 2u) << log;
    EXPECT_EQ(gate.Stop(signal), 0) << gate.Dump();
    EXPECT_NE(gate.Log().find("stopping (signal " + std::to_string(signal) + ")"),
              std::string::npos);
    for (Caller& caller : callers) EXPECT_TRUE(caller.WaitForEnd()) << gate.Dump();
    for (pid_t node : nodes) EXPECT_NE(kill(node, 0), 0) << "node " << node << " outlived the gate";
    EXPECT_TRUE(std::filesystem::is_empty(gate.Dir() + "/run")) << gate.Dump();
  }
}

// The door itself, unchanged, behind the gate: it takes the lent line for a link on a
// pseudo-terminal, validates the sample applicant, and the BBS has the caller again after it.
TEST(GateProcess, TheDoorRunsUnchangedOnTheLentLine) {
  char name[] = "/tmp/talmo-gate-bbs-XXXXXX";
  std::string bbs = mkdtemp(name);
  for (const talmo::SampleFile& file : talmo::SampleBbsFiles()) {
    std::filesystem::create_directories(std::filesystem::path(bbs + "/" + file.path).parent_path());
    std::ofstream(bbs + "/" + file.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes.data()),
               static_cast<std::streamsize>(file.bytes.size()));
  }
  GateRun gate(1, {"node-env = FAKE_DOOR=" + talmo::harness::TalmoProgram() + " /C1 /NCarol_Nguyen",
                   "door-env = TALMO_DRIVE_C=" + bbs, "door-dir = " + bbs});
  ASSERT_TRUE(gate.Start()) << gate.Dump();
  Caller caller;
  ASSERT_TRUE(gate.Answer(caller));
  caller.Send("door\r");
  const std::pair<const char*, const char*> answers[] = {{"[1] ANSI Color", "1"},
                                                         {"PAUSE", "\r\n"},
                                                         {"use this on the BBS? [Y/N]", "y"},
                                                         {"within the USA? [Y/N]", "y"},
                                                         {"Visiting SysOp? [Y/N]", "n"},
                                                         {"PAUSE", " "}};
  for (const auto& [question, key] : answers) {
    ASSERT_TRUE(caller.WaitForText(question)) << question << "\n" << caller.Plain() << gate.Dump();
    caller.received.clear();
    caller.Send(key);
  }
  ASSERT_TRUE(caller.WaitFor("DOOR ENDED 0\r\n")) << caller.Plain() << gate.Dump();
  caller.Send("back\r");
  EXPECT_TRUE(caller.WaitFor("ECHO:back\r\n")) << gate.Dump();
  EXPECT_NE(ReadAll(bbs + "/RG/LOGS/SYSOP.LOG").find("Carol Nguyen"), std::string::npos);
  EXPECT_NE(ReadAll(bbs + "/RG/LOGS/SYSOP.LOG").find("validated to"), std::string::npos)
      << ReadAll(bbs + "/RG/LOGS/SYSOP.LOG");
  std::error_code ignored;
  std::filesystem::remove_all(bbs, ignored);
}

}  // namespace
