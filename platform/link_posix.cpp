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
#include <numeric>
#include <utility>

#include "platform/console_posix.h"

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

PosixLinkDevice::Kind LinkKindOf(Sys& sys, int fd, termios* mode, const struct stat* info) {
  struct stat found {};
  if (info == nullptr) {
    if (sys.Fstat(fd, &found) != 0) return PosixLinkDevice::Kind::kOther;
    info = &found;
  }
  if (S_ISSOCK(info->st_mode))
    return sys.IsTcpSocket(fd) ? PosixLinkDevice::Kind::kTcpSocket : PosixLinkDevice::Kind::kSocket;
  if (S_ISFIFO(info->st_mode)) return PosixLinkDevice::Kind::kPipe;
  termios modes{};
  if (S_ISCHR(info->st_mode) && sys.GetTerminal(fd, mode != nullptr ? mode : &modes) == 0)
    return PosixLinkDevice::Kind::kTerminal;
  return PosixLinkDevice::Kind::kOther;
}

PosixLinkDevice::PosixLinkDevice(Sys& sys, int readFd, int writeFd, std::string name,
                                 std::optional<bool> telnet, const struct stat* readInfo,
                                 const struct stat* writeInfo, LinkOpening opening)
    : sys_(sys),
      readFd_(readFd),
      writeFd_(writeFd),
      name_(std::move(name)),
      waiter_(opening.waiter) {
  // The terminal's modes come with the answer to what the descriptor is: asked once.
  kind_ = LinkKindOf(sys_, readFd_, &savedMode_, readInfo);
  telnet_ = telnet.value_or(kind_ == Kind::kTcpSocket);
  // Two descriptors of one socket or terminal (standard input and output, as a BBS often leaves
  // them) are one line: the reading one writes too where it may, and the other is left alone.
  const bool oneLine = writeFd_ != readFd_ && readInfo != nullptr && writeInfo != nullptr &&
                       (Socket() || kind_ == Kind::kTerminal) &&
                       ReachOneFile(*readInfo, *writeInfo);
  int own = -1;
  if (Socket()) {
    // Read and written without waiting call by call: the opening's flags stay as the BBS has them.
    if (oneLine) writeFd_ = readFd_;
    if (writeFd_ != readFd_) savedWriteFlags_ = MakeNonBlocking(sys_, writeFd_);
  } else if (kind_ == Kind::kTerminal && opening.ownTerminalOpening && readInfo != nullptr &&
             (writeFd_ == readFd_ || oneLine) &&
             (own = OpenTerminalAgain(sys_, readFd_, *readInfo, O_RDWR)) >= 0) {
    // The flag would reach the BBS through a shared opening: the link has one of its own.
    sharedReadFd_ = readFd_;
    sharedWriteFd_ = writeFd_;
    readFd_ = writeFd_ = own;
  } else {
    savedReadFlags_ = MakeNonBlocking(sys_, readFd_);
    if (oneLine && savedReadFlags_ >= 0 && (savedReadFlags_ & O_ACCMODE) == O_RDWR)
      writeFd_ = readFd_;
    if (writeFd_ != readFd_) savedWriteFlags_ = MakeNonBlocking(sys_, writeFd_);
  }
  if (kind_ == Kind::kTerminal) {
    termios raw = RawLineMode(savedMode_);
    rawApplied_ = sys_.SetTerminal(readFd_, &raw, opening.discardTypedAhead) == 0;
    typedAheadDiscarded_ = rawApplied_ && opening.discardTypedAhead;
    // What the caller typed is gone, as a read that found nothing would have left it; a terminal
    // that hung up refuses its modes.
    if (typedAheadDiscarded_) NoteQuietRead();
  }
}

void PosixLinkDevice::NoteQuietRead() {
  quietRead_ = true;
  quietReadAnsweredCarrier_ = false;
  quietReadWaits_ = waiter_ != nullptr ? waiter_->WaitCount() : 0;
}

bool PosixLinkDevice::QuietReadFresh() const {
  return quietRead_ && (waiter_ == nullptr || waiter_->WaitCount() == quietReadWaits_);
}

PosixLinkDevice::~PosixLinkDevice() { Release(); }

void PosixLinkDevice::MarkLost() { lost_ = true; }

std::string PosixLinkDevice::OpeningBytes() { return telnet_ ? TelnetFilter::Offer() : ""; }

size_t PosixLinkDevice::WriteOut(std::string_view bytes) {
  // Bytes to the caller may bring an answer. Without a waiter to tell of the waits, every
  // write-out (the flush before each wait) ends what the quiet read found.
  if (!bytes.empty() || waiter_ == nullptr) quietRead_ = false;
  // A socket's own descriptor is written without waiting; any other was made non-blocking.
  const bool send = Socket() && writeFd_ == readFd_;
  size_t sent = 0;
  while (!lost_ && sent < bytes.size()) {
    const char* from = bytes.data() + sent;
    ssize_t put = send ? sys_.Send(writeFd_, from, bytes.size() - sent)
                       : sys_.Write(writeFd_, from, bytes.size() - sent);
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
  // Nothing has come that the door has had a chance to notice: it has neither waited nor
  // written since the line was found quiet. A key that comes meanwhile ends the next wait.
  if (waiter_ != nullptr && QuietReadFresh()) return 0;
  quietRead_ = false;
  char chunk[512];
  while (!lost_ && raw_.size() < max) {
    size_t want = std::min(sizeof chunk, max - raw_.size());
    ssize_t got = Socket() ? sys_.Receive(readFd_, chunk, want) : sys_.Read(readFd_, chunk, want);
    if (got > 0) {
      raw_.append(chunk, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && WouldBlock(errno)) {
      NoteQuietRead();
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
  // A read that found the line open and quiet answers for it, once only, and not past a write or
  // a wait: the next test asks the line itself, and a write to a caller who stopped reading
  // fails on its own.
  if (QuietReadFresh() && !std::exchange(quietReadAnsweredCarrier_, true)) return true;
  // The line is looked at afresh: what it shows now (input, perhaps) stands, not the read's.
  quietRead_ = false;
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
  if (sharedReadFd_ >= 0) {
    // The link's own opening goes; what is left of the link is the BBS's, untouched.
    sys_.Close(readFd_);
    readFd_ = std::exchange(sharedReadFd_, -1);
    writeFd_ = std::exchange(sharedWriteFd_, -1);
  }
  // In the reverse order of the changes: both descriptors may share one set of flags.
  if (savedWriteFlags_ >= 0) sys_.Fcntl(writeFd_, F_SETFL, savedWriteFlags_);
  if (savedReadFlags_ >= 0) sys_.Fcntl(readFd_, F_SETFL, savedReadFlags_);
}

void PosixLinkDevice::Deinitialise() { CloseDescriptors(); }

bool GuardStandardDescriptors(Sys& sys) { return TakeStandardFiles(sys).StandardIoOpen(); }

StandardFiles TakeStandardFiles(Sys& sys) {
  StandardFiles files;
  for (int fd = 0; fd < 3; ++fd) {
    files.open[fd] = sys.Fstat(fd, &files.info[fd]) == 0;
    if (files.open[fd]) continue;
    files.info[fd] = {};
    // The lowest free descriptor is this one, since those below it are open by now.
    sys.Open("/dev/null", O_RDWR, 0);
  }
  return files;
}

namespace {

// Closes the gaps between the kept descriptors, one call each; false where the kernel cannot.
bool CloseRanges(Sys& sys, const std::vector<int>& keep) {
  unsigned from = 3;
  for (int fd : keep) {
    const auto kept = static_cast<unsigned>(fd);
    if (kept > from && sys.CloseRange(from, kept - 1) != 0) return false;
    from = kept + 1;
  }
  return sys.CloseRange(from, ~0U) == 0;
}

}  // namespace

void CloseInheritedDescriptors(Sys& sys, std::vector<int> keep) {
  keep.erase(std::remove_if(keep.begin(), keep.end(), [](int fd) { return fd < 3; }), keep.end());
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  if (CloseRanges(sys, keep)) return;
  // An older kernel: those open now, from the process's own list, or without /proc every number
  // up to where no BBS hands a door a descriptor (closing one that is not open does no harm).
  std::vector<int> open;
  if (std::optional<std::vector<int>> listed = ListedDescriptors(sys)) {
    open = std::move(*listed);
  } else {
    constexpr int kHighestLooked = 1023;
    open.resize(kHighestLooked - 2);
    std::iota(open.begin(), open.end(), 3);
  }
  for (int fd : open)
    if (fd >= 3 && !std::binary_search(keep.begin(), keep.end(), fd)) sys.Close(fd);
}

std::optional<LinkPlace> FindPosixLink(Sys& sys, const Environment& env, int descriptor,
                                       const StandardFiles* standard) {
  if (auto value = env.Get("TALMO_LINK_FD"); value && DescriptorNumber(*value) >= 0)
    descriptor = DescriptorNumber(*value);
  LinkPlace place;
  if (descriptor >= 0) {
    place.readFd = place.writeFd = descriptor;
    place.name = "link on descriptor " + std::to_string(descriptor);
    // A descriptor of 0 or 1 is standard input or output all the same: the console must leave it.
    place.onStandardIo = descriptor <= 1;
  }
  // What each descriptor is, which tells as well whether it is open: one that is not does not
  // answer.
  const auto learn = [&sys, standard](int fd, struct stat* info) {
    if (const struct stat* known = standard != nullptr ? standard->Info(fd) : nullptr) {
      *info = *known;
      return true;
    }
    return sys.Fstat(fd, info) == 0;
  };
  if (!learn(place.readFd, &place.readInfo)) return std::nullopt;
  if (place.writeFd == place.readFd)
    place.writeInfo = place.readInfo;
  else if (!learn(place.writeFd, &place.writeInfo))
    return std::nullopt;
  return place;
}

std::unique_ptr<CommDevice> OpenPosixLink(Sys& sys, const Environment& env, const LinkPlace& place,
                                          const Waiter* waiter) {
  std::optional<bool> telnet;  // unless forced, as the device finds the descriptor to be
  if (auto forced = env.Get("TALMO_TELNET"); forced && (*forced == "1" || *forced == "0"))
    telnet = *forced == "1";
  LinkOpening opening;
  opening.discardTypedAhead = true;
  opening.ownTerminalOpening = true;
  opening.waiter = waiter;
  return std::make_unique<PosixLinkDevice>(sys, place.readFd, place.writeFd, place.name, telnet,
                                           &place.readInfo, &place.writeInfo, opening);
}

}  // namespace talmo
