#include <fcntl.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos_error.h"
#include "platform/file_status_posix.h"
#include "platform/sys.h"

namespace talmo {

int Sys::Open(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int Sys::OpenFollowingNoLinks(const char* path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(static_cast<unsigned>(flags | O_CLOEXEC));
  how.mode = (flags & O_CREAT) != 0 ? (mode & 07777) : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd;
  do fd = ::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

ssize_t Sys::Read(int fd, void* buffer, size_t count) {
  ssize_t got;
  do got = ::read(fd, buffer, count);
  while (got < 0 && errno == EINTR);
  return got;
}

ssize_t Sys::Write(int fd, const void* buffer, size_t count) {
  ssize_t put;
  do put = ::write(fd, buffer, count);
  while (put < 0 && errno == EINTR);
  return put;
}

off_t Sys::Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }

ssize_t Sys::ReadAt(int fd, void* buffer, size_t count, off_t offset) {
  ssize_t got;
  do got = ::pread(fd, buffer, count, offset);
  while (got < 0 && errno == EINTR);
  return got;
}

int Sys::Truncate(int fd, off_t length) {
  int result;
  do result = ::ftruncate(fd, length);
  while (result < 0 && errno == EINTR);
  return result;
}

int Sys::Close(int fd) { return ::close(fd); }

int Sys::CloseRange(unsigned first, unsigned last) { return ::close_range(first, last, 0); }

ssize_t Sys::Receive(int fd, void* buffer, size_t count) {
  ssize_t got;
  do got = ::recv(fd, buffer, count, MSG_DONTWAIT);
  while (got < 0 && errno == EINTR);
  return got;
}

ssize_t Sys::Send(int fd, const void* buffer, size_t count) {
  ssize_t put;
  do put = ::send(fd, buffer, count, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (put < 0 && errno == EINTR);
  return put;
}

int Sys::Fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

int Sys::Fstat(int fd, struct stat* info) { return FileStatus(fd, info); }

int Sys::Poll(pollfd* descriptors, nfds_t count, int timeoutMillis) {
  return ::poll(descriptors, count, timeoutMillis);
}

int Sys::GetTerminal(int fd, termios* mode) { return ::tcgetattr(fd, mode); }

int SetTerminalModes(int fd, const termios& mode, bool discardInput) {
  int result;
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
    defined(__riscv)
  // On these the library's record of the modes begins with the kernel's own, and the request
  // numbers do not depend on its size: the kernel takes the record as it is.
  do result = ::ioctl(fd, discardInput ? TCSETSF : TCSETS, &mode);
#else
  do result = ::tcsetattr(fd, discardInput ? TCSAFLUSH : TCSANOW, &mode);
#endif
  while (result < 0 && errno == EINTR);
  return result;
}

int Sys::SetTerminal(int fd, const termios* mode, bool discardInput) {
  return SetTerminalModes(fd, *mode, discardInput);
}

int Sys::ModemLines(int fd, unsigned long request, int* lines) {
  return ::ioctl(fd, request, lines);
}

bool Sys::IsTcpSocket(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return false;
  int type = 0;
  socklen_t typeLength = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0) return false;
  return type == SOCK_STREAM;
}

int Sys::Shutdown(int fd) { return ::shutdown(fd, SHUT_RDWR); }

int Sys::Fsync(int fd) {
  int result;
  do result = ::fsync(fd);
  while (result < 0 && errno == EINTR);
  return result;
}

int Sys::Rename(const char* from, const char* to) { return ::rename(from, to); }

int Sys::TryWriteLock(int fd) {
  // An open file description's lock: a second open in the same process is refused it too, and
  // closing some other descriptor of the file does not give it up.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int result;
  do result = ::fcntl(fd, F_OFD_SETLK, &lock);
  while (result < 0 && errno == EINTR);
  if (result < 0 && errno == EACCES) errno = EAGAIN;
  return result;
}

ssize_t Sys::ReadLink(int linkFd, char* buffer, size_t size) {
  return ::readlinkat(linkFd, "", buffer, size);
}

int Sys::Fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }

int Sys::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

Sys& RealSys() {
  static Sys sys;  // stateless
  return sys;
}

namespace {

// DosFile opens a file it only reads without waiting (O_NONBLOCK) already; this takes the rest.
class NoWaitRead : public Sys {
 public:
  ssize_t Read(int fd, void* buffer, size_t count) override {
    ssize_t got = Sys::Read(fd, buffer, count);
    // What a pipe or a device has not got ready now is taken as its end.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return got;
  }
};

}  // namespace

Sys& NoWaitReadSys() {
  static NoWaitRead sys;  // stateless
  return sys;
}

int DosErrorFromErrno(int hostError, bool writing) {
  switch (hostError) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    default:
      return writing ? kDiskWriteError : kDiskReadError;
  }
}

}  // namespace talmo
