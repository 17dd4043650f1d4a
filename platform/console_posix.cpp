#include "platform/console_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sys.h"

namespace talmo {

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      std::string text(value);
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos;
    }
  }
  return false;
}

bool DescriptorIsTerminal(int fd) { return fd >= 0 && isatty(fd) == 1; }

PosixConsoleDevice::~PosixConsoleDevice() {
  Restore();
  Detach();
}

void PosixConsoleDevice::Attach(int inputFd, int outputFd, bool ownsDescriptors) {
  Restore();
  Detach();
  inputFd_ = inputFd;
  outputFd_ = outputFd;
  present_ = outputFd >= 0;
  owns_ = ownsDescriptors;
  utf8_ = LocaleIsUtf8();
  terminal_ = DescriptorIsTerminal(outputFd);
}

void PosixConsoleDevice::Detach() {
  if (owns_) {
    if (inputFd_ >= 0) close(inputFd_);
    if (outputFd_ >= 0 && outputFd_ != inputFd_) close(outputFd_);
  }
  inputFd_ = outputFd_ = -1;
  present_ = false;
  owns_ = false;
  terminal_ = false;
  outputGone_ = false;
}

int PosixConsoleDevice::Write(std::string_view bytes) {
  if (outputFd_ < 0 || outputGone_) return 0;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(outputFd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{outputFd_, POLLOUT, 0};
        poll(&p, 1, 1000);
        continue;
      }
      // A console whose terminal is gone loses only its copy of the screen, as a caller's
      // bytes are dropped after a hang-up; its keyboard reports the end.
      if (errno == EIO || errno == ENXIO || errno == EPIPE) {
        outputGone_ = true;
        return 0;
      }
      return DosErrorFromErrno(errno, true);
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

bool PosixConsoleDevice::ReadAvailable(std::string* bytes) {
  if (inputFd_ < 0) return true;
  for (;;) {
    pollfd p{inputFd_, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready <= 0) return true;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[256];
      ssize_t n = read(inputFd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes->append(buffer, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof buffer) return true;
    } else {
      return true;
    }
  }
}

void PosixConsoleDevice::EnterRawMode() {
  if (rawActive_ || inputFd_ < 0 || !isatty(inputFd_)) return;
  if (tcgetattr(inputFd_, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_iflag &=
      static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(inputFd_, TCSAFLUSH, &raw) == 0) rawActive_ = true;
}

void PosixConsoleDevice::Restore() {
  if (!rawActive_) return;
  tcsetattr(inputFd_, TCSAFLUSH, &saved_);
  rawActive_ = false;
}

}  // namespace talmo
