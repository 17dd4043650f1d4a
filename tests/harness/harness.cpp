// The process side of the harness: links, the start of the door, pumping its output.
#include "tests/harness/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace talmo::harness {

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251;
constexpr uint8_t kDont = 254;

int MillisLeft(double deadline, int cap) {
  double left = (deadline - Now()) * 1000.0;
  if (left <= 0) return 0;
  return left > cap ? cap : static_cast<int>(left) + 1;
}

// Bytes as a C string literal would show them, for failure messages.
std::string Escaped(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n\n";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// A pseudo-terminal pair of the given size; the master never leaks into the door.
bool OpenPty(int rows, int columns, int* master, int* slave, std::string* name) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  char path[128];
  if (openpty(master, slave, path, nullptr, &size) != 0) return false;
  fcntl(*master, F_SETFD, FD_CLOEXEC);
  fcntl(*slave, F_SETFD, FD_CLOEXEC);
  *name = path;
  return true;
}

// A connected loopback TCP pair: the caller's end and the door's (accepted) end.
bool TcpPair(int* callerEnd, int* doorEnd) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (ok) {
    *callerEnd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = *callerEnd >= 0 &&
         connect(*callerEnd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  if (ok) {
    *doorEnd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ok = *doorEnd >= 0;
  }
  close(listener);
  return ok;
}

}  // namespace

std::string TalmoProgram() {
  const char* chosen = std::getenv("TALMO_PROGRAM");
  if (chosen != nullptr && *chosen != '\0') return chosen;
#ifdef TALMO_PROGRAM_PATH
  return TALMO_PROGRAM_PATH;
#else
  return "build/bin/talmo";
#endif
}

// ---------------------------------------------------------------------------------------------
// Endpoint

bool Endpoint::Send(std::string_view bytes) {
  if (writeFd_ < 0) return false;
  double deadline = Now() + kDefaultDeadline;
  while (!bytes.empty()) {
    ssize_t written = send(writeFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0 && errno == ENOTSOCK) written = write(writeFd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (Now() > deadline) return false;
    // The door may be blocked writing to us: keep reading while we wait to write.
    owner_->Pump(10);
  }
  return true;
}

size_t Endpoint::SendUnread(std::string_view bytes, double stallSeconds) {
  if (writeFd_ < 0) return 0;
  size_t sent = 0;
  double lastProgress = Now();
  while (sent < bytes.size() && Now() - lastProgress < stallSeconds) {
    ssize_t written =
        send(writeFd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written > 0) {
      sent += static_cast<size_t>(written);
      lastProgress = Now();
    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    } else {
      pollfd p{writeFd_, POLLOUT, 0};
      poll(&p, 1, 10);
    }
  }
  return sent;
}

void Endpoint::Take(std::string_view bytes) {
  received_.append(bytes);
  std::string data;
  if (!telnetMode_) {
    data.assign(bytes);
  } else {
    // States: 0 data, 1 after IAC, 2 option byte due, 3 in a subnegotiation, 4 IAC in one.
    for (char c : bytes) {
      uint8_t b = static_cast<uint8_t>(c);
      switch (telnetState_) {
        case 0:
          if (b == kIac) {
            telnetState_ = 1;
          } else {
            data.push_back(c);
          }
          continue;
        case 1:
          if (b == kIac) {
            data.push_back(c);
            telnetState_ = 0;
            continue;
          }
          telnet_.push_back(static_cast<char>(kIac));
          telnet_.push_back(c);
          telnetState_ = b == kSb ? 3 : (b >= kWill && b <= kDont) ? 2 : 0;
          continue;
        case 2:
          telnet_.push_back(c);
          telnetState_ = 0;
          continue;
        case 3:
          telnet_.push_back(c);
          if (b == kIac) telnetState_ = 4;
          continue;
        default:
          telnet_.push_back(c);
          telnetState_ = b == kSe ? 0 : 3;
          continue;
      }
    }
  }
  screen_->Feed(data);
  std::string answers = screen_->TakeAnswers();
  if (answerQueries_ && !answers.empty()) Send(answers);
}

bool Endpoint::WaitFor(std::string_view text, double seconds) {
  double deadline = Now() + seconds;
  while (true) {
    if (screen_ && screen_->Contains(text)) return true;
    if (Now() >= deadline || (ended_ && !owner_->Running())) return false;
    owner_->Pump(MillisLeft(deadline, 100));
  }
}

bool Endpoint::WaitForBytes(std::string_view bytes, size_t from, double seconds) {
  double deadline = Now() + seconds;
  while (true) {
    if (from <= received_.size() && received_.find(bytes, from) != std::string::npos) return true;
    if (Now() >= deadline || (ended_ && !owner_->Running())) return false;
    owner_->Pump(MillisLeft(deadline, 100));
  }
}

void Endpoint::Settle(double quietSeconds, double seconds) {
  double deadline = Now() + seconds;
  double quietUntil = Now() + quietSeconds;
  size_t seen = received_.size();
  while (Now() < deadline && Now() < quietUntil) {
    owner_->Pump(MillisLeft(quietUntil, 100));
    if (received_.size() != seen) {
      seen = received_.size();
      quietUntil = Now() + quietSeconds;
    }
  }
}

bool Endpoint::AttachPty(int rows, int columns, int* slave, std::string* name) {
  int master = -1;
  if (!OpenPty(rows, columns, &master, slave, name)) return false;
  readFd_ = writeFd_ = master;
  isPty_ = true;
  ptyName_ = *name;
  initialModes_ = Modes();
  return true;
}

void Endpoint::Close() {
  if (writeFd_ != readFd_) CloseFd(&writeFd_);
  CloseFd(&readFd_);
  writeFd_ = -1;
  ended_ = true;
}

std::optional<termios> Endpoint::Modes() const {
  termios modes{};
  if (!isPty_ || readFd_ < 0 || tcgetattr(readFd_, &modes) != 0) return std::nullopt;
  return modes;
}

bool Endpoint::ModesRestored() const {
  std::optional<termios> now = Modes();
  if (!now || !initialModes_) return false;
  const termios& before = *initialModes_;
  return now->c_iflag == before.c_iflag && now->c_oflag == before.c_oflag &&
         now->c_lflag == before.c_lflag && now->c_cc[VMIN] == before.c_cc[VMIN] &&
         now->c_cc[VTIME] == before.c_cc[VTIME];
}

bool Endpoint::InRawMode() const {
  std::optional<termios> now = Modes();
  return now && (now->c_lflag & (ICANON | ECHO)) == 0;
}

std::string Endpoint::Dump() const {
  if (!screen_) return "(not connected)\n";
  std::ostringstream out;
  out << "--- screen (" << screen_->Scrollback().size() << " lines scrolled off)\n"
      << screen_->Text();
  size_t from = received_.size() > 600 ? received_.size() - 600 : 0;
  out << "--- last bytes received (" << received_.size() << " in all)\n"
      << Escaped(std::string_view(received_).substr(from)) << "\n";
  return out.str();
}

// ---------------------------------------------------------------------------------------------
// DoorRun

DoorRun::DoorRun(DoorOptions options) : options_(std::move(options)) {
  // A caller that hangs up on a door which has exited must not end the test.
  signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/talmo-harness-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    error_ = "mkdtemp failed";
    return;
  }
  root_ = pattern;
  dir_ = root_ + "/bbs";
  mkdir(dir_.c_str(), 0755);
  for (const auto& [name, contents] : options_.files) WriteFile(name, contents);
  caller.owner_ = this;
  local.owner_ = this;
}

DoorRun::~DoorRun() {
  if (Running()) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  caller.Close();
  local.Close();
  for (int fd : keptFds_) close(fd);
  if (pidFd_ >= 0) close(pidFd_);
  if (!root_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

std::string DoorRun::Path(std::string_view relative) const {
  return dir_ + "/" + std::string(relative);
}

void DoorRun::WriteFile(std::string_view relative, std::string_view contents) {
  std::filesystem::path path = Path(relative);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string DoorRun::ReadFile(std::string_view relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool DoorRun::FileExists(std::string_view relative) const {
  return std::filesystem::exists(Path(relative));
}

bool DoorRun::InstallSampleBbs() {
#ifdef TALMO_SHARED_FIXTURES
  std::filesystem::path source = std::filesystem::path(TALMO_SHARED_FIXTURES) / "renegade-1.25";
  std::error_code failed;
  if (!std::filesystem::is_directory(source, failed)) return false;
  std::filesystem::path target = Path("RENEGADE");
  std::filesystem::create_directories(target, failed);
  std::filesystem::copy(source, target, std::filesystem::copy_options::recursive, failed);
  if (failed) return false;
  // The originals are read-only; the copies are the BBS's own.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(target)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, failed);
  }
  WriteFile("TALMO.CFG", "C:\\RENEGADE\\\r\nB\r\nB\r\nY\r\n");
  return true;
#else
  return false;
#endif
}

std::string DoorRun::Stderr() const {
  std::ifstream in(root_ + "/stderr", std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::string DoorRun::Dump() const {
  std::ostringstream out;
  out << "=== caller\n" << caller.Dump() << "=== local console\n" << local.Dump();
  out << "=== standard error\n" << Stderr();
  if (exited_) out << "=== exit status " << status_ << "\n";
  return out.str();
}

bool DoorRun::Start() {
  if (root_.empty()) return false;
  const DoorOptions& o = options_;
  Link link = o.link;
  bool linkOnStdio = link != Link::kNone && link != Link::kSerialPty && o.linkOnStdio;
  std::map<std::string, std::string> environment = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},   {"HOME", root_},         {"TERM", "ansi"},
      {"LC_ALL", o.utf8Locale ? "C.UTF-8" : "C"}, {"TALMO_DRIVE_C", dir_},
  };
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }

  // The door's descriptors: standard input, output and the link descriptor (-1: none).
  int doorIn = -1;
  int doorOut = -1;
  int doorLink = -1;
  int controllingTty = -1;
  std::vector<int> closeAfterFork;

  caller.screen_ = std::make_unique<Screen>(
      o.rows, o.columns, o.callerUtf8 ? Screen::Charset::kUtf8 : Screen::Charset::kCp437);
  caller.answerQueries_ = o.answerQueries;
  int callerSide = -1;
  int doorSide = -1;
  switch (link) {
    case Link::kNone:
      caller.screen_.reset();
      break;
    case Link::kSocketPair: {
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error_ = "socketpair failed";
        return false;
      }
      callerSide = pair[0];
      doorSide = pair[1];
      caller.readFd_ = caller.writeFd_ = callerSide;
      break;
    }
    case Link::kPipePair: {
      int toDoor[2];
      int fromDoor[2];
      if (pipe2(toDoor, O_CLOEXEC) != 0 || pipe2(fromDoor, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
      }
      caller.writeFd_ = toDoor[1];
      caller.readFd_ = fromDoor[0];
      closeAfterFork = {toDoor[0], fromDoor[1]};
      if (linkOnStdio) {
        doorIn = toDoor[0];
        doorOut = fromDoor[1];
      } else {
        // One descriptor cannot be two pipes; a pipe pair is a standard input/output link.
        error_ = "a pipe pair needs the link on standard input/output";
        return false;
      }
      break;
    }
    case Link::kPty:
    case Link::kSerialPty: {
      int slave = -1;
      std::string name;
      if (!caller.AttachPty(o.rows, o.columns, &slave, &name)) {
        error_ = "openpty failed";
        return false;
      }
      if (link == Link::kSerialPty) {
        // A serial line does not echo or translate; the door opens the device by name, and we
        // keep one end open so that the line is up before it does.
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        if (o.serialModes) o.serialModes(raw);
        tcsetattr(slave, TCSANOW, &raw);
        keptFds_.push_back(slave);
        environment["TALMO_COM1"] = name;
      } else {
        doorSide = slave;
        if (linkOnStdio) controllingTty = slave;
      }
      break;
    }
    case Link::kTcp:
      if (!TcpPair(&callerSide, &doorSide)) {
        error_ = "loopback TCP connection failed";
        return false;
      }
      caller.readFd_ = caller.writeFd_ = callerSide;
      caller.telnetMode_ = true;
      break;
  }
  if (doorSide >= 0) {
    closeAfterFork.push_back(doorSide);
    if (linkOnStdio) {
      doorIn = doorOut = doorSide;
    } else {
      doorLink = doorSide;
      if (o.linkFdNamed) environment["TALMO_LINK_FD"] = "3";
    }
  }

  // The local console.
  Screen::Charset localCharset = o.utf8Locale ? Screen::Charset::kUtf8 : Screen::Charset::kCp437;
  if (o.localConsole) {
    int slave = -1;
    std::string name;
    if (!local.AttachPty(o.rows, o.columns, &slave, &name)) {
      error_ = "openpty failed";
      return false;
    }
    local.answerQueries_ = false;
    local.screen_ = std::make_unique<Screen>(o.rows, o.columns, localCharset);
    if (linkOnStdio) {
      keptFds_.push_back(slave);
      environment["TALMO_LOCAL"] = name;
    } else {
      doorIn = doorOut = slave;
      closeAfterFork.push_back(slave);
      if (controllingTty < 0) controllingTty = slave;
    }
  } else if (!linkOnStdio) {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    doorIn = doorOut = null;
    closeAfterFork.push_back(null);
  }
  for (const auto& [name, value] : o.environment) environment[name] = value;

  int errorFd = open((root_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  closeAfterFork.push_back(errorFd);
  if (o.stderrOnLink && doorSide >= 0) errorFd = doorSide;
  const bool leakCallerEnds = o.callerEndsLeaked;

  // The child changes directory before exec, so a relative program path is made absolute now.
  std::string program = std::filesystem::absolute(o.program.empty() ? TalmoProgram() : o.program);
  std::vector<std::string> words;
  words.reserve(1 + o.args.size());
  words.push_back(program);
  words.insert(words.end(), o.args.begin(), o.args.end());
  std::vector<std::string> assignments;
  assignments.reserve(environment.size());
  for (const auto& [name, value] : environment) assignments.push_back(name + "=" + value);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(assignments.size() + 1);
  for (std::string& assignment : assignments) envp.push_back(assignment.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) {
    error_ = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    // The child: only async-signal-safe calls from here to exec.
    setsid();
    if (controllingTty >= 0) ioctl(controllingTty, TIOCSCTTY, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // Move every source above the targets first, so that no dup2 overwrites another source.
    int sources[6] = {doorIn, doorOut, errorFd, doorLink, -1, -1};
    if (leakCallerEnds) {
      sources[4] = caller.readFd_;
      sources[5] = caller.writeFd_;
    }
    for (int& source : sources) {
      if (source >= 0) source = fcntl(source, F_DUPFD, 100);
    }
    constexpr int kLeakedAt = 9;  // where the copies of the caller's ends go
    for (int index = 0; index < 6; ++index) {
      const int target = index < 4 ? index : kLeakedAt + index - 4;
      if (sources[index] >= 0) dup2(sources[index], target);
    }
    int firstUnused = doorLink >= 0 ? 4 : 3;
    for (int fd = firstUnused; fd < 1024; ++fd)
      if (!leakCallerEnds || (fd != kLeakedAt && fd != kLeakedAt + 1)) close(fd);
    if (chdir(dir_.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  for (int fd : closeAfterFork) {
    if (fd >= 0) close(fd);
  }
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  return true;
}

long DoorRun::PeakResidentKiBSoFar() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void DoorRun::Pump(int timeoutMillis) {
  Endpoint* sides[2] = {&caller, &local};
  pollfd polls[3];
  Endpoint* polled[2];
  int count = 0;
  for (Endpoint* side : sides) {
    if (side->readFd_ >= 0 && !side->ended_ && side->reading_) {
      polls[count] = pollfd{side->readFd_, POLLIN, 0};
      polled[count++] = side;
    }
  }
  // The process descriptor turns readable at the exit, so a wait ends as soon as the door does.
  int total = count;
  if (pidFd_ >= 0 && !exited_) polls[total++] = pollfd{pidFd_, POLLIN, 0};
  if (total == 0) {
    if (timeoutMillis > 0) poll(nullptr, 0, timeoutMillis < 20 ? timeoutMillis : 20);
    Reap(false);
    return;
  }
  if (poll(polls, static_cast<nfds_t>(total), timeoutMillis) > 0) {
    for (int i = 0; i < count; ++i) {
      if (polls[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = read(polls[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        polled[i]->Take(std::string_view(buffer, static_cast<size_t>(got)));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        polled[i]->ended_ = true;  // end of file, or EIO from a master whose slave closed
      }
    }
  }
  Reap(false);
}

void DoorRun::Reap(bool block) {
  if (pid_ <= 0 || exited_) return;
  int status = 0;
  if (wait4(pid_, &status, block ? 0 : WNOHANG, &usage_) == pid_) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (pidFd_ >= 0) close(pidFd_);
    pidFd_ = -1;
  }
}

void DoorRun::Signal(int signal) {
  if (Running()) kill(pid_, signal);
}

int DoorRun::WaitExit(double seconds) {
  if (pid_ <= 0) return -1;
  double deadline = Now() + seconds;
  while (!exited_ && Now() < deadline) Pump(MillisLeft(deadline, 50));
  if (!exited_) {
    kill(pid_, SIGKILL);
    Reap(true);
    return -1;
  }
  // What the door wrote just before it ended is still in the links.
  for (int round = 0; round < 50; ++round) {
    size_t before = caller.received_.size() + local.received_.size();
    Pump(0);
    if (caller.received_.size() + local.received_.size() == before) break;
  }
  return status_;
}

}  // namespace talmo::harness
