// The local console on host descriptors: a terminal (raw mode for the run, restored at every
// end) or a pipe, or nothing at all (headless).
#pragma once

#include <termios.h>

#include "platform/console_device.h"

namespace talmo {

class PosixConsoleDevice : public ConsoleDevice {
 public:
  PosixConsoleDevice() = default;
  ~PosixConsoleDevice() override;
  // Uses these descriptors from now on (-1 for none); the device does not own stdio.
  void Attach(int inputFd, int outputFd, bool ownsDescriptors = false);
  // No console: output is dropped, no keys arrive.
  void Detach();

  bool Utf8() const override { return utf8_; }
  bool Terminal() const override { return terminal_; }
  int Write(std::string_view bytes) override;
  bool ReadAvailable(std::string* bytes) override;
  int InputDescriptor() const override { return inputFd_; }
  void EnterRawMode() override;
  void Restore() override;

 private:
  int inputFd_ = -1;
  int outputFd_ = -1;
  bool owns_ = false;
  bool utf8_ = false;
  bool terminal_ = false;
  // The terminal went away (its window closed, the line hung up): what is written is dropped.
  bool outputGone_ = false;
  bool rawActive_ = false;
  termios saved_{};
};

// Whether the locale asks for UTF-8 (LC_ALL, LC_CTYPE, LANG).
bool LocaleIsUtf8();

// Whether the descriptor is a terminal (and not a pipe, a file or closed).
bool DescriptorIsTerminal(int fd);

}  // namespace talmo
