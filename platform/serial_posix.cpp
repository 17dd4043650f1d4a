#include "platform/serial_posix.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace talmo {

PosixSerialDevice::PosixSerialDevice(Sys& sys, int fd, std::string path)
    : PosixLinkDevice(sys, fd, fd, std::move(path), false) {
  int lines = 0;
  hasModemLines_ = sys_.ModemLines(readFd_, TIOCMGET, &lines) == 0;
}

int PosixSerialDevice::Lines() {
  int lines = 0;
  if (!hasModemLines_ || sys_.ModemLines(readFd_, TIOCMGET, &lines) != 0)
    return TIOCM_CTS | TIOCM_CD;
  return lines;
}

size_t PosixSerialDevice::WriteOut(std::string_view bytes) {
  // The modem holds CTS low while it cannot take more: nothing leaves until it is raised.
  ctsHeld_ = !lost() && !(Lines() & TIOCM_CTS);
  if (ctsHeld_) return 0;
  return PosixLinkDevice::WriteOut(bytes);
}

bool PosixSerialDevice::Carrier() { return PosixLinkDevice::Carrier() && (Lines() & TIOCM_CD); }

void PosixSerialDevice::DropLine() {
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (hasModemLines_) sys_.ModemLines(readFd_, TIOCMBIC, &lines);
}

void PosixSerialDevice::Release() {
  PosixLinkDevice::Release();
  CloseDescriptors();
}

std::string SerialDevicePath(const Environment& env, int port) {
  int number = port + 1;
  if (auto path = env.Get("TALMO_COM" + std::to_string(number)); path && !path->empty())
    return *path;
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::unique_ptr<CommDevice> OpenPosixSerial(Sys& sys, const Environment& env, int port,
                                            std::string* error) {
  std::string path = SerialDevicePath(env, port);
  // Never the controlling terminal; non-blocking so that a line without carrier does not hold
  // the open.
  int fd = sys.Open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) {
    *error = path + " (" + std::strerror(errno) + ")";
    return nullptr;
  }
  termios mode{};
  if (sys.GetTerminal(fd, &mode) != 0) {
    sys.Close(fd);
    *error = path + " (not a serial device)";
    return nullptr;
  }
  return std::make_unique<PosixSerialDevice>(sys, fd, path);
}

}  // namespace talmo
