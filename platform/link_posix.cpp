#include "platform/link_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

namespace talmo {

namespace {

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

const char* KindText(PosixLinkDevice::Kind kind, bool telnet) {
  switch (kind) {
    case PosixLinkDevice::Kind::kTerminal:
      return "pseudo-terminal";
    case PosixLinkDevice::Kind::kSocket:
    case PosixLinkDevice::Kind::kTcpSocket:
      return telnet ? "telnet socket" : "socket";
    case PosixLinkDevice::Kind::kPipe:
      return "pipes";
    case PosixLinkDevice::Kind::kOther:
      break;
  }
  return "file";
}

// Sets O_NONBLOCK and returns the flags found, or -1 when they cannot be read. Flags that have
// it already (a second descriptor of the same opening) are left as they are.
int MakeNonBlocking(Sys& sys, int fd) {
  int flags = sys.Fcntl(fd, F_GETFL, 0);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) sys.Fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

// A descriptor number written in decimal digits alone, or -1.
int DescriptorNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return -1;
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The descriptors open in this process from one listing of /proc/self/fd, without the listing's
// own; nothing when the listing cannot be read (no /proc).
std::optional<std::vector<int>> ListedDescriptors(Sys& sys) {
  const int listing = sys.Open("/proc/self/fd", O_RDONLY | O_DIRECTORY, 0);
  if (listing < 0) return std::nullopt;
  std::vector<int> open;
  alignas(dirent64) char buffer[4096];
  ssize_t got = 0;
  while ((got = getdents64(listing, buffer, sizeof buffer)) > 0) {
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + offsetof(dirent64, d_reclen), sizeof length);
      const int fd = DescriptorNumber(buffer + at + offsetof(dirent64, d_name));
      if (fd >= 0 && fd != listing) open.push_back(fd);
      at += length;
    }
    // The kernel fills the buffer while entries remain: with room left for the longest one,
    // this was the last part, and the call that would say so is saved.
    constexpr size_t kLongestEntry = offsetof(dirent64, d_name) + NAME_MAX + 1;
    if (static_cast<size_t>(got) + kLongestEntry <= sizeof buffer) break;
  }
  sys.Close(listing);
  if (got < 0 || open.empty()) return std::nullopt;
  return open;
}

}  // namespace

termios RawLineMode(const termios& mode) {
  termios raw = mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CREAD;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

PosixLinkDevice::Kind LinkKindOf(Sys& sys, int fd, termios* mode) {
  struct stat info {};
  if (sys.Fstat(fd, &info) != 0) return PosixLinkDevice::Kind::kOther;
  if (S_ISSOCK(info.st_mode))
    return sys.IsTcpSocket(fd) ? PosixLinkDevice::Kind::kTcpSocket : PosixLinkDevice::Kind::kSocket;
  if (S_ISFIFO(info.st_mode)) return PosixLinkDevice::Kind::kPipe;
  termios found{};
  if (S_ISCHR(info.st_mode) && sys.GetTerminal(fd, mode != nullptr ? mode : &found) == 0)
    return PosixLinkDevice::Kind::kTerminal;
  return PosixLinkDevice::Kind::kOther;
}

PosixLinkDevice::PosixLinkDevice(Sys& sys, int readFd, int writeFd, std::string name,
                                 std::optional<bool> telnet)
    : sys_(sys), readFd_(readFd), writeFd_(writeFd), name_(std::move(name)) {
  // The terminal's modes come with the answer to what the descriptor is: asked once.
  kind_ = LinkKindOf(sys_, readFd_, &savedMode_);
  telnet_ = telnet.value_or(kind_ == Kind::kTcpSocket);
  savedReadFlags_ = MakeNonBlocking(sys_, readFd_);
  if (writeFd_ != readFd_) savedWriteFlags_ = MakeNonBlocking(sys_, writeFd_);
  if (kind_ == Kind::kTerminal) {
    termios raw = RawLineMode(savedMode_);
    rawApplied_ = sys_.SetTerminal(readFd_, &raw) == 0;
  }
}

PosixLinkDevice::~PosixLinkDevice() { Release(); }

void PosixLinkDevice::MarkLost() { lost_ = true; }

std::string PosixLinkDevice::OpeningBytes() { return telnet_ ? TelnetFilter::Offer() : ""; }

size_t PosixLinkDevice::WriteOut(std::string_view bytes) {
  size_t sent = 0;
  while (!lost_ && sent < bytes.size()) {
    ssize_t put = sys_.Write(writeFd_, bytes.data() + sent, bytes.size() - sent);
    if (put > 0) {
      sent += static_cast<size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put == 0 || WouldBlock(errno)) {
      break;
    } else {
      MarkLost();  // EPIPE, EIO, a reset connection: the caller is gone
    }
  }
  // Bytes for a caller who is gone are dropped, as a line without carrier would lose them; the
  // carrier test notices the loss.
  return lost_ ? bytes.size() : sent;
}

size_t PosixLinkDevice::ReadIn(char* out, size_t max, SendBuffer& answers) {
  raw_.clear();
  char chunk[512];
  while (!lost_ && raw_.size() < max) {
    size_t want = std::min(sizeof chunk, max - raw_.size());
    ssize_t got = sys_.Read(readFd_, chunk, want);
    if (got > 0) {
      raw_.append(chunk, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && WouldBlock(errno)) {
      break;
    } else {
      MarkLost();  // end of file, or EIO from a pseudo-terminal whose other side closed
    }
  }
  if (!telnet_) {
    std::memcpy(out, raw_.data(), raw_.size());
    return raw_.size();
  }
  data_.clear();
  replies_.clear();
  filter_.Receive(raw_, &data_, &replies_);
  // A request is as long as its answer, and the comm layer reads no more than answers has room
  // for, so a negotiation is never cut in half.
  if (!lost_) answers.AppendProtocol(replies_);
  std::memcpy(out, data_.data(), data_.size());
  return data_.size();
}

bool PosixLinkDevice::Carrier() {
  if (lost_) return false;
  pollfd fds[2] = {{readFd_, POLLIN, 0}, {writeFd_, POLLOUT, 0}};
  nfds_t count = writeFd_ == readFd_ ? 1 : 2;
  if (sys_.Poll(fds, count, 0) > 0) {
    // A hang-up with data still waiting is left to Receive, so that the data is delivered first.
    bool readGone = (fds[0].revents & POLLNVAL) ||
                    ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN));
    bool writeGone = count == 2 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL));
    if (readGone || writeGone) MarkLost();
  }
  return !lost_;
}

void PosixLinkDevice::DropLine() { CloseDescriptors(); }

bool PosixLinkDevice::SameFile(int a, int b) {
  struct stat first {
  }, second{};
  return sys_.Fstat(a, &first) == 0 && sys_.Fstat(b, &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void PosixLinkDevice::CloseDescriptors() {
  PosixLinkDevice::Release();
  if (closed_) return;
  closed_ = true;
  if (kind_ == Kind::kSocket || kind_ == Kind::kTcpSocket) sys_.Shutdown(readFd_);
  // Standard error is often the same terminal or pipe as the link; left open, it would keep the
  // connection up for the caller.
  bool closedStandard = readFd_ < 3 || writeFd_ < 3;
  for (int fd = 0; fd < 3; ++fd) {
    if (fd != readFd_ && fd != writeFd_ && (SameFile(fd, readFd_) || SameFile(fd, writeFd_))) {
      sys_.Close(fd);
      closedStandard = true;
    }
  }
  sys_.Close(readFd_);
  if (writeFd_ != readFd_) sys_.Close(writeFd_);
  // Standard descriptors do not stay free for whatever the exit steps open next.
  if (closedStandard) GuardStandardDescriptors(sys_);
  MarkLost();
}

std::string PosixLinkDevice::Identification() {
  return name_ + " (" + KindText(kind_, telnet_) + ")";
}

void PosixLinkDevice::Release() {
  if (released_) return;
  released_ = true;
  if (rawApplied_) sys_.SetTerminal(readFd_, &savedMode_);
  // In the reverse order of the changes: both descriptors may share one set of flags.
  if (savedWriteFlags_ >= 0) sys_.Fcntl(writeFd_, F_SETFL, savedWriteFlags_);
  if (savedReadFlags_ >= 0) sys_.Fcntl(readFd_, F_SETFL, savedReadFlags_);
}

void PosixLinkDevice::Deinitialise() { CloseDescriptors(); }

bool GuardStandardDescriptors(Sys& sys) {
  bool open[3];
  for (int fd = 0; fd < 3; ++fd) {
    open[fd] = sys.Fcntl(fd, F_GETFD, 0) >= 0;
    // The lowest free descriptor is this one, since those below it are open by now.
    if (!open[fd]) sys.Open("/dev/null", O_RDWR, 0);
  }
  return open[0] && open[1];
}

StartingDescriptors TakeStartingDescriptors(Sys& sys) {
  StartingDescriptors start;
  // The process's own list is far cheaper than asking about every number in turn, and it tells
  // of the standard three as well.
  if (std::optional<std::vector<int>> listed = ListedDescriptors(sys)) {
    bool open[3] = {false, false, false};
    for (int fd : *listed) {
      if (fd < 3) {
        open[fd] = true;
      } else {
        start.inherited.push_back(fd);
      }
    }
    for (int fd = 0; fd < 3; ++fd) {
      // The lowest free descriptor is this one, since those below it are open by now.
      if (!open[fd]) sys.Open("/dev/null", O_RDWR, 0);
    }
    start.standardIoOpen = open[0] && open[1];
  } else {
    start.standardIoOpen = GuardStandardDescriptors(sys);
    // Without /proc: every number up to where no BBS hands a door a descriptor.
    constexpr int kHighestLooked = 1023;
    for (int fd = 3; fd <= kHighestLooked; ++fd)
      if (sys.Fcntl(fd, F_GETFD, 0) >= 0) start.inherited.push_back(fd);
  }
  std::sort(start.inherited.begin(), start.inherited.end());
  return start;
}

void CloseInheritedDescriptors(Sys& sys, const std::vector<int>& inherited, int keepRead,
                               int keepWrite) {
  for (int fd : inherited)
    if (fd != keepRead && fd != keepWrite) sys.Close(fd);
}

std::optional<LinkPlace> FindPosixLink(Sys& sys, const Environment& env, int descriptor) {
  if (auto value = env.Get("TALMO_LINK_FD"); value && DescriptorNumber(*value) >= 0)
    descriptor = DescriptorNumber(*value);
  LinkPlace place;
  if (descriptor >= 0) {
    place.readFd = place.writeFd = descriptor;
    place.name = "link on descriptor " + std::to_string(descriptor);
    // A descriptor of 0 or 1 is standard input or output all the same: the console must leave it.
    place.onStandardIo = descriptor <= 1;
  }
  if (sys.Fcntl(place.readFd, F_GETFD, 0) < 0 ||
      (place.writeFd != place.readFd && sys.Fcntl(place.writeFd, F_GETFD, 0) < 0))
    return std::nullopt;
  return place;
}

std::unique_ptr<CommDevice> OpenPosixLink(Sys& sys, const Environment& env,
                                          const LinkPlace& place) {
  std::optional<bool> telnet;  // unless forced, as the device finds the descriptor to be
  if (auto forced = env.Get("TALMO_TELNET"); forced && (*forced == "1" || *forced == "0"))
    telnet = *forced == "1";
  return std::make_unique<PosixLinkDevice>(sys, place.readFd, place.writeFd, place.name, telnet);
}

}  // namespace talmo
