#include "platform/console_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/file_status_posix.h"
#include "platform/nonblocking_posix.h"
#include "platform/sys.h"

namespace talmo {

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      std::string text(value);
      for (char& c : text) c = AsciiLowerCase(c);
      return text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos;
    }
  }
  return false;
}

bool DescriptorIsTerminal(int fd) { return fd >= 0 && isatty(fd) == 1; }

bool ReachOneFile(const struct stat& first, const struct stat& second) {
  if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) return first.st_rdev == second.st_rdev;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool TerminalOpensAgainAsItself(const struct stat& known) {
  constexpr unsigned kAliasMajor = 5;
  constexpr unsigned kVirtualConsoleMajor = 4;
  if (!S_ISCHR(known.st_mode)) return false;
  const unsigned kind = major(known.st_rdev);
  return kind != kAliasMajor && !(kind == kVirtualConsoleMajor && minor(known.st_rdev) == 0);
}

int OpenTerminalAgain(Sys& sys, int fd, const struct stat& known, int access) {
  // The process's record leads to the very device node fd was opened by.
  if (!TerminalOpensAgainAsItself(known)) return -1;
  const std::string record = "/proc/self/fd/" + std::to_string(fd);
  return sys.Open(record.c_str(), access | O_NOCTTY | O_NONBLOCK, 0);
}

bool DescriptorsReachOneFile(int a, int b) { return AnyReachesOneOf({a}, {b}); }

bool AnyReachesOneOf(const std::vector<int>& descriptors, const std::vector<int>& others) {
  // Each descriptor is looked at once, however many it is compared with.
  std::vector<struct stat> known;
  for (int other : others) {
    struct stat info {};
    if (other >= 0 && FileStatus(other, &info) == 0) known.push_back(info);
  }
  if (known.empty()) return false;
  for (int fd : descriptors) {
    struct stat info {};
    if (fd < 0 || FileStatus(fd, &info) != 0) continue;
    for (const struct stat& other : known)
      if (ReachOneFile(info, other)) return true;
  }
  return false;
}

int OpenWatchWindow(const std::string& path, const std::vector<int>& callerDescriptors,
                    std::string* refusal) {
  // A chain of links longer than this is a loop, as the host itself would judge.
  constexpr int kMostLinksFollowed = 8;
  std::string at = path;
  for (int links = 0;; ++links) {
    // The name is looked at without being opened: opening a FIFO or a device has effects.
    const int probe = open(at.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (probe < 0 || FileStatus(probe, &st) != 0) {
      *refusal = at + ": " + std::strerror(errno);
      if (probe >= 0) close(probe);
      return -1;
    }
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t length = readlinkat(probe, "", target, sizeof target);
      close(probe);
      if (st.st_uid != geteuid() && st.st_uid != 0) {
        *refusal = at + " is a symbolic link owned by another user";
        return -1;
      }
      if (length <= 0 || static_cast<size_t>(length) >= sizeof target ||
          links == kMostLinksFollowed) {
        *refusal = at + ": the link cannot be followed";
        return -1;
      }
      std::string named(target, static_cast<size_t>(length));
      if (named[0] != '/') {
        const size_t slash = at.find_last_of('/');
        named = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + named;
      }
      at = named;
      continue;
    }
    close(probe);
    if (!S_ISCHR(st.st_mode)) {
      *refusal = at + " is not a terminal device";
      return -1;
    }
    const int fd = open(at.c_str(), O_RDWR | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *refusal = at + ": " + std::strerror(errno);
      return -1;
    }
    struct stat opened {};
    // The very device that was looked at, a terminal, and not the caller's own line.
    const bool callers = AnyReachesOneOf({fd}, callerDescriptors);
    if (FileStatus(fd, &opened) != 0 || opened.st_rdev != st.st_rdev || isatty(fd) != 1 ||
        callers) {
      *refusal = at + (callers ? " is the caller's own line" : " is not a terminal device");
      close(fd);
      return -1;
    }
    return fd;
  }
}

PosixConsoleDevice::~PosixConsoleDevice() {
  Restore();
  Detach();
}

namespace {

// The null device: it takes every write at once and is no terminal.
bool NullDevice(const struct stat& info) {
  return S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3);
}

}  // namespace

void PosixConsoleDevice::Attach(int inputFd, int outputFd, bool ownsDescriptors,
                                const struct stat* inputInfo, const struct stat* outputInfo) {
  Restore();
  Detach();
  inputFd_ = inputFd;
  outputFd_ = outputFd;
  present_ = outputFd >= 0;
  owns_ = ownsDescriptors;
  sharedOutput_ = SharedOutput::kUnknown;
  utf8_ = LocaleIsUtf8();
  if (inputInfo != nullptr) inputInfo_ = *inputInfo;
  if (outputInfo != nullptr) {
    outputInfo_ = *outputInfo;
    sharedOutput_ = SharedOutputOf(*outputInfo);
  }
  firstRedraw_ = true;
  // Only a descriptor of the device's own: the flag would reach whoever shares the others.
  if (owns_ && outputFd >= 0) {
    int flags = fcntl(outputFd, F_GETFL);
    if (flags >= 0) fcntl(outputFd, F_SETFL, flags | O_NONBLOCK);
  }
}

void PosixConsoleDevice::Detach() {
  DrainHeld();
  held_.clear();
  dropping_ = redrawNeeded_ = noticeAfterRedraw_ = noticeAgain_ = false;
  if (owns_ && inputFd_ >= 0) close(inputFd_);
  if ((owns_ || ownsOutput_) && outputFd_ >= 0 && outputFd_ != inputFd_) close(outputFd_);
  inputFd_ = outputFd_ = -1;
  present_ = false;
  owns_ = ownsOutput_ = false;
  sharedOutput_ = SharedOutput::kUnknown;
  terminalKnown_ = terminal_ = firstRedraw_ = false;
  inputInfo_.reset();
  outputInfo_.reset();
  outputGone_ = false;
  rawWanted_ = ownOutputWanted_ = false;
}

namespace {

// The console's own opening of the terminal on fd for writing, or -1. Without /proc, the name
// comes from the C library's search, and only a name that leads back to the same terminal will
// do. known: what fd was found to be already.
int OpenOutputAgain(int fd, const struct stat* known) {
  struct stat shared {};
  if (known != nullptr)
    shared = *known;
  else if (FileStatus(fd, &shared) != 0)
    return -1;
  const int again = OpenTerminalAgain(RealSys(), fd, shared, O_WRONLY);
  if (again >= 0 || errno != ENOENT || !TerminalOpensAgainAsItself(shared)) return again;
  char name[256];
  if (ttyname_r(fd, name, sizeof name) != 0) return -1;
  const int own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat mine {};
  if (FileStatus(own, &mine) != 0 || !S_ISCHR(mine.st_mode) || mine.st_rdev != shared.st_rdev) {
    close(own);
    return -1;
  }
  return own;
}

}  // namespace

void PosixConsoleDevice::WriteTerminalWithoutWaiting() { ownOutputWanted_ = true; }

void PosixConsoleDevice::OpenOwnOutput() {
  if (owns_ || ownsOutput_ || !Terminal()) return;
  const int own = OpenOutputAgain(outputFd_, outputInfo_ ? &*outputInfo_ : nullptr);
  if (own < 0) return;
  outputFd_ = own;
  ownsOutput_ = true;
}

namespace {

constexpr std::string_view kDroppedNotice =
    " Console output was dropped while this terminal was not reading. ";

// On a terminal the notice takes the bottom row, where the door's own drawing does not scroll it
// away, and leaves the cursor and colours as they were; elsewhere it is a line of its own.
std::string DroppedNotice(bool terminal) {
  if (!terminal) return "\r\n" + std::string(kDroppedNotice) + "\r\n";
  // ESC 7 and ESC 8 save and restore the cursor and its colours.
  return "\0337\x1b[25;1H\x1b[0;1;37;41m" + std::string(kDroppedNotice) + "\x1b[0m\x1b[K\0338";
}

// How long the end of the program gives held output to go out: while the terminal takes none of
// it, and in all.
constexpr int64_t kDrainQuietMillis = 250;
constexpr int64_t kDrainLongestMillis = 2000;

}  // namespace

// A regular file takes every write at once: the flag would buy nothing there. The null device
// keeps nothing written to it, so nothing is written to it.
PosixConsoleDevice::SharedOutput PosixConsoleDevice::SharedOutputOf(const struct stat& info) {
  if (NullDevice(info)) return SharedOutput::kNull;
  return S_ISREG(info.st_mode) ? SharedOutput::kNeverWaits : SharedOutput::kMayWait;
}

bool PosixConsoleDevice::Terminal() const {
  if (!terminalKnown_) {
    terminalKnown_ = true;
    // Only a character device other than the null device can be one.
    const bool maybe = !outputInfo_ || (S_ISCHR(outputInfo_->st_mode) && !NullDevice(*outputInfo_));
    terminal_ = maybe && DescriptorIsTerminal(outputFd_);
  }
  return terminal_;
}

std::vector<int> PosixConsoleDevice::OwnDescriptors() const {
  std::vector<int> own;
  if (owns_ && inputFd_ >= 0) own.push_back(inputFd_);
  if ((owns_ || ownsOutput_) && outputFd_ >= 0) own.push_back(outputFd_);
  return own;
}

int PosixConsoleDevice::WriteOut(std::string_view bytes, size_t* done) {
  *done = 0;
  std::optional<NonBlockingWhileWriting> shared;
  if (!owns_ && !ownsOutput_) {
    if (struct stat info{}; sharedOutput_ == SharedOutput::kUnknown)
      sharedOutput_ =
          FileStatus(outputFd_, &info) == 0 ? SharedOutputOf(info) : SharedOutput::kMayWait;
    if (sharedOutput_ == SharedOutput::kNull) {
      *done = bytes.size();
      return 0;
    }
    // A shared opening (standard output) that could not be opened again of its own is made
    // non-blocking for this write alone, so the SysOp's terminal never holds the caller.
    if (sharedOutput_ == SharedOutput::kMayWait) shared.emplace(outputFd_);
  }
  while (*done < bytes.size()) {
    ssize_t n = write(outputFd_, bytes.data() + *done, bytes.size() - *done);
    if (n >= 0) {
      *done += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    // A console whose terminal is gone loses only its copy of the screen, as a caller's bytes
    // are dropped after a hang-up; its keyboard reports the end.
    if (errno == EIO || errno == ENXIO || errno == EPIPE) {
      outputGone_ = true;
      held_.clear();
      return 0;
    }
    return DosErrorFromErrno(errno, true);
  }
  return 0;
}

int PosixConsoleDevice::WriteHeld() {
  size_t done = 0;
  int error = WriteOut(held_, &done);
  held_.erase(0, done);
  return error;
}

bool PosixConsoleDevice::ResumeIfReading() {
  pollfd p{outputFd_, POLLOUT, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if ((p.revents & POLLOUT) == 0) {
    outputGone_ = true;
    return false;
  }
  dropping_ = false;
  redrawNeeded_ = true;
  noticeAfterRedraw_ = Terminal();
  held_ = DroppedNotice(noticeAfterRedraw_);
  return true;
}

int PosixConsoleDevice::Write(std::string_view bytes) {
  PrepareTerminal();
  if (outputFd_ < 0 || outputGone_) return 0;
  // Until the terminal reads again, the console's copy is not kept.
  if (dropping_ && !ResumeIfReading()) return 0;
  if (held_.empty() && !noticeAgain_) {
    size_t done = 0;
    if (int error = WriteOut(bytes, &done); error != 0) return error;
    bytes.remove_prefix(done);
    if (bytes.empty() || outputGone_) return 0;
  }
  if (held_.size() + bytes.size() > kHeldLimit) {
    held_.clear();
    noticeAgain_ = false;
    dropping_ = true;
    return 0;
  }
  held_.append(bytes);
  if (noticeAgain_ && !bytes.empty()) {
    noticeAgain_ = false;
    held_ += DroppedNotice(true);
  }
  return WriteHeld();
}

int PosixConsoleDevice::HeldOutputDescriptor() const {
  if (outputFd_ < 0 || outputGone_ || (held_.empty() && !dropping_)) return -1;
  return outputFd_;
}

void PosixConsoleDevice::WriteHeldOutput() {
  PrepareTerminal();
  if (outputFd_ < 0 || outputGone_) return;
  if (dropping_ && !ResumeIfReading()) return;
  // Nobody is there to be told of a failure: the console's copy ends as with a lost terminal.
  if (WriteHeld() != 0) {
    held_.clear();
    outputGone_ = true;
  }
}

bool PosixConsoleDevice::TakeRedrawNeeded() {
  bool redraw = redrawNeeded_ || (firstRedraw_ && Terminal());
  redrawNeeded_ = firstRedraw_ = false;
  // The whole screen is drawn next, over the drop notice: the notice follows it once more.
  if (redraw && noticeAfterRedraw_) noticeAgain_ = true;
  noticeAfterRedraw_ = false;
  return redraw;
}

void PosixConsoleDevice::LeaveCallerLink(int linkDescriptor) {
  if (leaveCallerLink_) leaveCallerLink_(linkDescriptor);
}

void PosixConsoleDevice::DrainHeld() {
  // A terminal that keeps taking it gets up to the longer while; one that stops, the shorter.
  PosixClock clock;
  const auto now = [&clock] { return clock.MonotonicMicros() / 1000; };
  const int64_t end = now() + kDrainLongestMillis;
  int64_t quietUntil = now() + kDrainQuietMillis;
  while (outputFd_ >= 0 && !outputGone_ && !held_.empty()) {
    const int64_t at = now();
    if (at >= end || at >= quietUntil) break;
    pollfd p{outputFd_, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(std::min(end, quietUntil) - at)) <= 0) continue;
    const size_t before = held_.size();
    WriteHeldOutput();
    if (held_.size() < before) quietUntil = now() + kDrainQuietMillis;
  }
  // What did not go out in that time is given up, so that a later end does not wait again.
  held_.clear();
}

bool PosixConsoleDevice::ReadAvailable(std::string* bytes, size_t most) {
  // Every wait for a key reads what is there first, so the keyboard is raw before it is waited on.
  PrepareTerminal();
  if (inputFd_ < 0) return true;
  // Stops at most, so that input that never ends (a program piped in) leaves the caller free to
  // act on what it has and to notice a signal.
  size_t taken = 0;
  // The null device has nothing but its end; a file is read at once, without asking first
  // whether it has anything.
  if (inputInfo_ && NullDevice(*inputInfo_)) return false;
  const bool neverWaits = inputInfo_ && S_ISREG(inputInfo_->st_mode);
  while (taken < most) {
    pollfd p{inputFd_, POLLIN, 0};
    if (neverWaits) {
      p.revents = POLLIN;
    } else if (poll(&p, 1, 0) <= 0) {
      return true;
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[256];
      ssize_t n = read(inputFd_, buffer, std::min(sizeof buffer, most - taken));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) return false;
      bytes->append(buffer, static_cast<size_t>(n));
      taken += static_cast<size_t>(n);
      if (static_cast<size_t>(n) < sizeof buffer) return true;
    } else {
      return true;
    }
  }
  return true;
}

void PosixConsoleDevice::EnterRawMode() { rawWanted_ = inputFd_ >= 0; }

void PosixConsoleDevice::PrepareTerminal() {
  if (ownOutputWanted_) {
    ownOutputWanted_ = false;
    OpenOwnOutput();
  }
  if (!rawWanted_) return;
  rawWanted_ = false;
  // Anything but a terminal has no modes to read, and a known file or pipe is not asked.
  if (rawActive_ || inputFd_ < 0 || (inputInfo_ && !S_ISCHR(inputInfo_->st_mode)) ||
      (inputInfo_ && NullDevice(*inputInfo_)) || tcgetattr(inputFd_, &saved_) != 0)
    return;
  termios raw = saved_;
  raw.c_iflag &=
      static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  // The door writes its own line ends; the terminal's CR LF for LF would turn them into CR CR LF.
  raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (SetTerminalModes(inputFd_, raw, true) == 0) rawActive_ = true;
}

void PosixConsoleDevice::Restore() {
  // What is still held goes out in the modes it was written for; raw mode not entered yet is no
  // longer wanted.
  DrainHeld();
  rawWanted_ = false;
  if (!rawActive_) return;
  SetTerminalModes(inputFd_, saved_, true);
  rawActive_ = false;
}

}  // namespace talmo
