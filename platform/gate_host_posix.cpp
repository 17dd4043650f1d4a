#include <fcntl.h>
#include <linux/close_range.h>
#include <netdb.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/file_status_posix.h"
#include "platform/gate_host.h"
#include "platform/link_posix.h"
#include "platform/nonblocking_posix.h"

extern char** environ;

namespace talmo {

namespace {

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

void SetRaw(int fd) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return;
  termios raw = RawLineMode(mode);
  tcsetattr(fd, TCSANOW, &raw);
}

// A started child's own signal state: nothing ignored or blocked that the gate set for itself.
void ResetSignals() {
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In a started child: every descriptor above standard error closes at its exec. Whatever the
// gate's own parent or the emulator left open without that mark is no business of a node or a
// door (the report pipe, marked already, still reports a failed exec).
void CloseInheritedOnExec() {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < 4096; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);  // kernels before 5.11
}

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Reports an exec failure through a pipe closed on exec: the parent reads nothing on success.
[[noreturn]] void FailChild(int reportFd) {
  int error = errno;
  [[maybe_unused]] ssize_t ignored = write(reportFd, &error, sizeof error);
  _exit(127);
}

// Waits for the child's exec: false with its errno when it failed.
bool ExecSucceeded(int reportFd, int* childErrno) {
  ssize_t got;
  do got = read(reportFd, childErrno, sizeof *childErrno);
  while (got < 0 && errno == EINTR);
  close(reportFd);
  return got != static_cast<ssize_t>(sizeof *childErrno);
}

pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold anything; the fields after its last ')' are plain.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  long parent = -1;
  fields >> state >> parent;
  return fields ? static_cast<pid_t>(parent) : -1;
}

bool PidDescends(pid_t pid, pid_t ancestor) {
  // A chain of parents longer than this is no BBS's.
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    if (pid == ancestor) return true;
    pid = ParentOf(pid);
  }
  return false;
}

volatile sig_atomic_t gTerminationSignal = 0;
int gTerminationPipe[2] = {-1, -1};

void OnTermination(int sig) {
  gTerminationSignal = sig;
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t ignored = write(gTerminationPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int ListenTcp(const std::string& host, int port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int failed = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (failed != 0) {
    *error = "address " + host + ": " + gai_strerror(failed);
    return -1;
  }
  int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int yes = 1;
  bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
            bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, 16) == 0;
  if (!ok) {
    *error = Reason(("listen on " + host + ":" + std::to_string(port)).c_str());
    if (fd >= 0) close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

int ListeningPort(int listener) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  char service[NI_MAXSERV] = "";
  if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, nullptr, 0, service,
                  sizeof service, NI_NUMERICSERV) != 0)
    return -1;
  return std::atoi(service);
}

// What a failed accept means: nothing waiting (or a connection that went before it was taken)
// is no fault.
int AcceptFailed(std::string* error) {
  bool nothing = WouldBlock(errno) || errno == ECONNABORTED || errno == EPROTO;
  *error = nothing ? "" : Reason("accept");
  return -1;
}

int AcceptTcp(int listener, std::string* peer, std::string* error) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int fd = accept4(listener, reinterpret_cast<sockaddr*>(&address), &length,
                   SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return AcceptFailed(error);
  // A caller whose line died without a word is found out in the end.
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &yes, sizeof yes);
  char host[NI_MAXHOST] = "?";
  char service[NI_MAXSERV] = "?";
  getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service,
              sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
  *peer = std::string(host) + ":" + service;
  return fd;
}

bool OpenPtyPair(int rows, int columns, PtyPair* pair, std::string* error) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&pair->master, &pair->slave, nullptr, nullptr, &size) != 0) {
    *error = Reason("openpty");
    return false;
  }
  MakeNonBlocking(pair->master);
  fcntl(pair->slave, F_SETFD, FD_CLOEXEC);
  SetRaw(pair->slave);
  return true;
}

// The slaves of Unix 98 pseudo-terminals have these majors (Linux's devices.txt).
bool IsPtySlave(const struct stat& info) {
  return S_ISCHR(info.st_mode) && major(info.st_rdev) >= 136 && major(info.st_rdev) <= 143;
}

int OpenTerminal(const std::string& path, bool* notTerminal, std::string* error) {
  *notTerminal = false;
  // Looked at before it is opened (opening a device may act on it), and again once open, in
  // case the link changed in between.
  struct stat before {};
  if (stat(path.c_str(), &before) != 0) {
    *error = Reason(path.c_str());
    return -1;
  }
  if (!IsPtySlave(before)) {
    *notTerminal = true;
    *error = path + " leads to no pseudo-terminal";
    return -1;
  }
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason(path.c_str());
    return -1;
  }
  struct stat opened {};
  if (FileStatus(fd, &opened) != 0 || !IsPtySlave(opened) || opened.st_rdev != before.st_rdev) {
    close(fd);
    *notTerminal = true;
    *error = path + " changed while it was opened";
    return -1;
  }
  SetRaw(fd);
  return fd;
}

bool StartInSession(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    int console, ChildProcess* child, std::string* error) {
  int report[2];
  if (argv.empty() || pipe2(report, O_CLOEXEC) != 0) {
    *error = Reason("pipe");
    return false;
  }
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> vars = Pointers(env);
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    ResetSignals();
    if (setsid() < 0 || ioctl(console, TIOCSCTTY, 0) != 0) FailChild(report[1]);
    for (int fd = 0; fd < 3; ++fd)
      if (dup2(console, fd) < 0) FailChild(report[1]);
    if (console > 2) close(console);
    CloseInheritedOnExec();
    execvpe(args[0], args.data(), vars.data());
    FailChild(report[1]);
  }
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    *error = Reason("fork");
    return false;
  }
  int childErrno = 0;
  if (!ExecSucceeded(report[0], &childErrno)) {
    waitpid(pid, nullptr, 0);
    *error = argv[0] + ": " + std::strerror(childErrno);
    return false;
  }
  child->pid = pid;
  child->pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (child->pidFd >= 0) fcntl(child->pidFd, F_SETFD, FD_CLOEXEC);
  return true;
}

bool CollectChild(ChildProcess* child, int* status) {
  if (child->pid <= 0) return false;
  pid_t got;
  do got = waitpid(child->pid, status, WNOHANG);
  while (got < 0 && errno == EINTR);
  if (got != child->pid) return false;
  child->pid = -1;
  CloseDescriptor(&child->pidFd);
  return true;
}

void SignalGroup(const ChildProcess& child, int sig) {
  if (child.pid > 0) kill(-child.pid, sig);
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> vars;
  for (char** var = environ; var != nullptr && *var != nullptr; ++var) vars.emplace_back(*var);
  return vars;
}

// A Unix socket's address; false when the path does not fit in one.
bool UnixAddress(const std::string& path, sockaddr_un* address, std::string* error) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) {
    *error = path + ": the path is too long for a socket";
    return false;
  }
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int ListenUnix(const std::string& path, std::string* error) {
  sockaddr_un address;
  if (!UnixAddress(path, &address, error)) return -1;
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // The mode comes with the bind: a chmod of the path afterwards would follow whatever link
  // another user of the directory put there in between.
  mode_t mask = umask(0111);
  bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(mask);
  if (!bound || listen(fd, 4) != 0) {
    *error = Reason(path.c_str());
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

int AcceptUnix(int listener, std::string* error) {
  int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  return fd >= 0 ? fd : AcceptFailed(error);
}

int ConnectUnix(const std::string& path, std::string* error) {
  sockaddr_un address;
  if (!UnixAddress(path, &address, error)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = Reason(path.c_str());
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

bool PeerIsDescendant(int socketFd, pid_t ancestor, pid_t* peer) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  *peer = credentials.pid;
  // The peer's pid is the one it had when it connected: it may have ended since and its number
  // gone to another process. A pidfd from the socket stays with the process that connected;
  // one that has ended is refused, and one still there after the walk had its pid throughout.
  // (Kernels before 6.5 have no SO_PEERPIDFD: there the pid is all there is.)
  constexpr int kPeerPidFd = 77;  // SO_PEERPIDFD
  int pinned = -1;
  socklen_t size = sizeof pinned;
  if (getsockopt(socketFd, SOL_SOCKET, kPeerPidFd, &pinned, &size) != 0) {
    if (errno != ENOPROTOOPT) return false;
    pinned = -1;
  }
  bool descends = PidDescends(credentials.pid, ancestor);
  if (pinned >= 0) {
    descends = descends && syscall(SYS_pidfd_send_signal, pinned, 0, nullptr, 0) == 0;
    close(pinned);
  }
  return descends;
}

bool SendMessage(int socketFd, std::string_view bytes, int passFd) {
  iovec part{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (passFd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passFd, sizeof passFd);
  }
  ssize_t sent;
  do sent = sendmsg(socketFd, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(bytes.size());
}

bool ReceiveMessage(int socketFd, int timeoutMillis, std::string* bytes, int* passedFd) {
  *passedFd = -1;
  pollfd ready{socketFd, POLLIN, 0};
  int polled;
  do polled = poll(&ready, 1, timeoutMillis);
  while (polled < 0 && errno == EINTR);
  if (polled <= 0) return false;
  char buffer[4096];
  iovec part{buffer, sizeof buffer};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do got = recvmsg(socketFd, &message, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header))
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
      std::memcpy(passedFd, CMSG_DATA(header), sizeof(int));
  if (got <= 0) {
    CloseDescriptor(passedFd);
    return false;
  }
  bytes->assign(buffer, static_cast<size_t>(got));
  return true;
}

int RunOnLine(const std::vector<std::string>& argv, const std::vector<std::string>& set,
              const std::vector<std::string>& unset, int line, std::string* error) {
  int report[2];
  if (argv.empty() || pipe2(report, O_CLOEXEC) != 0) {
    *error = Reason("pipe");
    return -1;
  }
  std::vector<char*> args = Pointers(argv);
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    ResetSignals();
    for (const std::string& name : unset) unsetenv(name.c_str());
    for (const std::string& var : set) {
      size_t equals = var.find('=');
      setenv(var.substr(0, equals).c_str(), var.substr(equals + 1).c_str(), 1);
    }
    if (dup2(line, 0) < 0 || dup2(line, 1) < 0) FailChild(report[1]);
    if (line > 1) close(line);
    CloseInheritedOnExec();
    execvp(args[0], args.data());
    FailChild(report[1]);
  }
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    *error = Reason("fork");
    return -1;
  }
  int childErrno = 0;
  bool started = ExecSucceeded(report[0], &childErrno);
  int status = 0;
  pid_t got;
  do got = waitpid(pid, &status, 0);
  while (got < 0 && errno == EINTR);
  if (!started) {
    *error = argv[0] + ": " + std::strerror(childErrno);
    return -1;
  }
  return status;
}

bool ReadWholeFile(const std::string& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = Reason(path.c_str());
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

void RemovePath(const std::string& path) { unlink(path.c_str()); }

bool ChangeDirectory(const std::string& path, std::string* error) {
  if (chdir(path.c_str()) == 0) return true;
  *error = Reason(path.c_str());
  return false;
}

ssize_t ReadSome(int fd, char* buffer, size_t size) {
  ssize_t got = read(fd, buffer, size);
  if (got > 0) return got;
  if (got < 0 && WouldBlock(errno)) return 0;
  return -1;  // end of file, or EIO from a pseudo-terminal whose other side closed
}

ssize_t WriteSome(int fd, std::string_view bytes) {
  ssize_t put = write(fd, bytes.data(), bytes.size());
  if (put >= 0) return put;
  return WouldBlock(errno) ? 0 : -1;
}

void CloseDescriptor(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

void MakeNonBlocking(int fd) {
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void ShutdownSocket(int fd) { shutdown(fd, SHUT_RDWR); }

UnblockedOutput OpenUnblockedOutput(int fd) {
  UnblockedOutput output;
  output.fd = fd;
  struct stat info {};
  if (FileStatus(fd, &info) != 0) return output;
  output.socket = S_ISSOCK(info.st_mode);
  if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
    // An opening of its own: O_NONBLOCK on the shared one would reach whoever else writes it.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    int own = open(self.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_APPEND);
    if (own >= 0) {
      output.fd = own;
      output.own = true;
    }
  }
  return output;
}

void CloseUnblockedOutput(UnblockedOutput* output) {
  if (output->own) CloseDescriptor(&output->fd);
  *output = UnblockedOutput{};
}

ssize_t WriteUnblocked(const UnblockedOutput& output, std::string_view bytes) {
  if (output.fd < 0) return -1;
  if (output.socket) {
    ssize_t put = send(output.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put >= 0) return put;
    return WouldBlock(errno) ? 0 : -1;
  }
  if (output.own) return WriteSome(output.fd, bytes);
  // A file, or a stream that could not be opened again: non-blocking for this write alone.
  const NonBlockingWhileWriting unblocked(output.fd);
  return WriteSome(output.fd, bytes);
}

int WatchTerminationSignals() {
  if (gTerminationPipe[0] < 0 && pipe2(gTerminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction action {};
  action.sa_handler = OnTermination;
  sigemptyset(&action.sa_mask);
  // A hang-up of the SysOp's terminal ends the gate as SIGTERM does, through its own ending.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return gTerminationPipe[0];
}

int TerminationSignalSeen() { return gTerminationSignal; }

}  // namespace talmo
