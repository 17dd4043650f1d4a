// The seam through which file and descriptor system calls go, so that a test can inject EINTR,
// a short write, end of file or a failing call.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cerrno>

namespace talmo {

class Sys {
 public:
  virtual ~Sys() = default;
  virtual int Open(const char* path, int flags, mode_t mode);
  // openat2(2) with RESOLVE_NO_SYMLINKS: an open that fails with ELOOP where any part of the
  // path, the last included, is a symbolic link; ENOSYS (or EPERM under a filter) where the host
  // has no such open. A test's Sys that changes Open for files written changes this too.
  virtual int OpenFollowingNoLinks(const char* path, int flags, mode_t mode);
  virtual ssize_t Read(int fd, void* buffer, size_t count);
  virtual ssize_t Write(int fd, const void* buffer, size_t count);
  virtual off_t Seek(int fd, off_t offset, int whence);
  // pread(2): a read at an offset that leaves the file position alone, one call for a seek
  // and a read.
  virtual ssize_t ReadAt(int fd, void* buffer, size_t count, off_t offset);
  virtual int Truncate(int fd, off_t length);
  virtual int Close(int fd);
  // close_range(2): every descriptor from first to last; -1 with ENOSYS on a kernel without it.
  virtual int CloseRange(unsigned first, unsigned last);
  // recv(2) and send(2) on a socket without waiting, whatever the opening's flags (which the
  // BBS shares), and without SIGPIPE.
  virtual ssize_t Receive(int fd, void* buffer, size_t count);
  virtual ssize_t Send(int fd, const void* buffer, size_t count);
  // Descriptor and terminal services of the caller link and the serial device.
  virtual int Fcntl(int fd, int command, int argument);
  virtual int Fstat(int fd, struct stat* info);
  virtual int Poll(pollfd* descriptors, nfds_t count, int timeoutMillis);
  virtual int GetTerminal(int fd, termios* mode);
  // discardInput drops what was typed and not yet read first.
  virtual int SetTerminal(int fd, const termios* mode, bool discardInput = false);
  // TIOCMGET, TIOCMBIS, TIOCMBIC: the modem lines of a serial device.
  virtual int ModemLines(int fd, unsigned long request, int* lines);
  // Whether the descriptor is a TCP stream socket (IPv4 or IPv6).
  virtual bool IsTcpSocket(int fd);
  virtual int Shutdown(int fd);
  virtual int Fsync(int fd);
  virtual int Rename(const char* from, const char* to);
  // An advisory write lock on the whole file, held by this open of it (not the process), tried
  // once without waiting: 0, or -1 with EAGAIN while another open holds a lock on it. Only a
  // descriptor open for writing can take it.
  virtual int TryWriteLock(int fd);
  // readlinkat(2) of a link opened with O_PATH | O_NOFOLLOW: the target it names.
  virtual ssize_t ReadLink(int linkFd, char* buffer, size_t size);
  virtual int Fchown(int fd, uid_t owner, gid_t group);
  virtual int Fchmod(int fd, mode_t mode);
};

// tcsetattr(3) in one system call: the C library's reads the modes before and after it sets them.
// discardInput drops what was typed and not yet read first (TCSAFLUSH rather than TCSANOW).
int SetTerminalModes(int fd, const termios& mode, bool discardInput);

// The real system calls. It holds no state.
Sys& RealSys();

// For tests: real calls on a disk that takes only room more bytes, as a full one does.
class FullDiskSys : public Sys {
 public:
  size_t room = 0;
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    const size_t put = count < room ? count : room;
    if (put == 0 && count > 0) {
      errno = ENOSPC;
      return -1;
    }
    room -= put;
    return Sys::Write(fd, buffer, put);
  }
};

// The real system calls for reading a file that may turn out to be a pipe or a device: a read
// that would wait finds the end of the file instead, so that reading never keeps the program
// waiting (DosFile's read-only open does not wait for a FIFO's writer). It holds no state.
Sys& NoWaitReadSys();

// Maps a host errno to the DOS / run-time error number (2, 3, 4, 5, 6, 100, 101, 103).
// writing tells whether the failed operation wrote (an I/O error is then 101, otherwise 100).
int DosErrorFromErrno(int hostError, bool writing);

}  // namespace talmo
