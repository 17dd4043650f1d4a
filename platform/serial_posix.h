// The serial device of COM n, opened by the door itself: the path in TALMO_COM<n>, otherwise
// /dev/ttyS<n-1>. Raw mode with the speed and character format left as the BBS set them;
// transmission paced on CTS, carrier read from DCD, hang-up by lowering DTR and RTS. A device
// that cannot report its modem lines (a pseudo-terminal) counts CTS and DCD as present until the
// line reports hang-up.
#pragma once

#include <memory>
#include <string>

#include "platform/environment.h"
#include "platform/link_posix.h"

namespace talmo {

class PosixSerialDevice : public PosixLinkDevice {
 public:
  PosixSerialDevice(Sys& sys, int fd, std::string path);
  ~PosixSerialDevice() override { Release(); }

  size_t WriteOut(std::string_view bytes) override;
  // None while CTS holds output back: the line's readiness says nothing of the modem's.
  int WriteDescriptor() const override {
    return ctsHeld_ ? -1 : PosixLinkDevice::WriteDescriptor();
  }
  bool Carrier() override;
  // Lowers DTR and RTS; the caller of HangUp keeps them low for the pause.
  void DropLine() override;
  std::string Identification() override { return name_; }
  // Restores the line's mode and closes the device.
  void Release() override;

  bool hasModemLines() const { return hasModemLines_; }

 private:
  // The modem lines, or all of them present when the device cannot tell.
  int Lines();

  bool hasModemLines_ = false;
  // The last write-out found CTS low.
  bool ctsHeld_ = false;
};

// The device of COM (port + 1).
std::string SerialDevicePath(const Environment& env, int port);

// Opens COM (port + 1); nullptr with *error naming the device and the reason.
std::unique_ptr<CommDevice> OpenPosixSerial(Sys& sys, const Environment& env, int port,
                                            std::string* error);

}  // namespace talmo
