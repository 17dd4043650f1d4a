// The caller link on host descriptors: the connection the BBS hands the door (standard input and
// output, or the descriptor in TALMO_LINK_FD) — a pseudo-terminal, a socket or a pair of pipes.
// Output goes into a transmit buffer written without blocking; carrier lasts until the link
// reports end of file, hang-up or an error. A TCP socket speaks telnet unless TALMO_TELNET says
// otherwise. The serial device (serial_posix.h) is the same kind of link with modem lines.
#pragma once

#include <termios.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/comm_device.h"
#include "platform/environment.h"
#include "platform/sys.h"
#include "platform/telnet.h"

namespace talmo {

// The bytes waiting to go out, in one block of storage taken once: adding a run is one copy.
// Its fill mark is the device's send window, so what the door puts there in place is in the
// buffer at once. It grows past its capacity only for what must go out whatever the buffer
// holds (telnet's answers).
class TransmitBuffer {
 public:
  TransmitBuffer(SendWindow& window, size_t capacity) : window_(window), storage_(capacity) {
    Mark(0);
  }
  TransmitBuffer(const TransmitBuffer&) = delete;
  TransmitBuffer& operator=(const TransmitBuffer&) = delete;
  size_t size() const { return static_cast<size_t>(window_.next - storage_.data()); }
  bool empty() const { return window_.next == storage_.data(); }
  const char* data() const { return storage_.data(); }
  void Append(std::string_view bytes) {
    if (bytes.empty()) return;
    const size_t used = size();
    if (used + bytes.size() > storage_.size()) {
      storage_.resize(used + bytes.size());
      Mark(used);
    }
    std::memcpy(window_.next, bytes.data(), bytes.size());
    window_.next += bytes.size();
  }
  // Drops the first count bytes, which have gone out.
  void Consume(size_t count) {
    const size_t used = size();
    std::memmove(storage_.data(), storage_.data() + count, used - count);
    Mark(used - count);
  }
  void Clear() { Mark(0); }
  // Whether the door may fill the free room in place.
  void OpenWindow(bool open) {
    open_ = open;
    Mark(size());
  }

 private:
  void Mark(size_t used) {
    window_.next = storage_.data() + used;
    window_.limit = open_ ? storage_.data() + storage_.size() : storage_.data();
  }

  SendWindow& window_;
  std::vector<char> storage_;
  bool open_ = false;
};

class PosixLinkDevice : public CommDevice {
 public:
  // What the descriptors are; shown in the identification text.
  enum class Kind : uint8_t { kTerminal, kSocket, kTcpSocket, kPipe, kOther };

  // Transmit buffer size, like a serial driver's.
  static constexpr size_t kTransmitCapacity = 4096;

  // Takes the descriptors over for the run: non-blocking, and raw mode on a terminal.
  PosixLinkDevice(Sys& sys, int readFd, int writeFd, std::string name, bool telnet);
  ~PosixLinkDevice() override;

  bool TrySend(uint8_t byte) override;
  size_t TrySendRun(std::string_view bytes) override;
  void Flush() override;
  void Receive(std::string* out, size_t max) override;
  void Purge() override;
  bool Carrier() override;
  void DropLine() override;
  std::string Identification() override;
  int ReadDescriptor() const override { return lost_ ? -1 : readFd_; }
  int WriteDescriptor() const override { return lost_ ? -1 : writeFd_; }
  bool OutputPending() const override { return !lost_ && !pending_.empty(); }
  void Release() override;
  void Deinitialise() override;

  Kind kind() const { return kind_; }
  bool telnet() const { return telnet_; }

 protected:
  // The link is gone: nothing more is read, output is dropped.
  void MarkLost();
  // For a line whose every run must pass the driver's own checks first.
  void CloseSendWindow() { pending_.OpenWindow(false); }
  bool lost() const { return lost_; }
  // Closes the descriptors after the release (the link is given up), and any standard
  // descriptor that is the same connection.
  void CloseDescriptors();
  bool SameFile(int a, int b);

  Sys& sys_;
  int readFd_;
  int writeFd_;
  std::string name_;

 private:
  // TrySendRun for a run that does not fit as the buffer stands, a lost link, or telnet.
  size_t TrySendLongRun(std::string_view bytes);
  Kind kind_;
  bool telnet_;
  TelnetFilter filter_;
  TransmitBuffer pending_{window_, kTransmitCapacity};
  bool lost_ = false;
  bool released_ = false;
  bool closed_ = false;
  int savedReadFlags_ = -1;
  int savedWriteFlags_ = -1;
  bool rawApplied_ = false;
  termios savedMode_{};
};

// Raw mode for a link or serial line: no line editing, echo, signals or translation; speed and
// character format (size, parity, stop bits) are left as they were.
termios RawLineMode(const termios& mode);

// What a descriptor is, as far as the link cares.
PosixLinkDevice::Kind LinkKindOf(Sys& sys, int fd);

// Where the link is: its descriptors and the name shown for it.
struct LinkPlace {
  int readFd = 0;
  int writeFd = 1;
  std::string name = "stdio link";
  bool onStandardIo = true;
};

// Finds the link the BBS handed over: TALMO_LINK_FD when it holds a descriptor number, otherwise
// the descriptor a drop file named (-1: none), otherwise standard input and output. Nothing when
// that descriptor is not open: the driver does not answer.
std::optional<LinkPlace> FindPosixLink(Sys& sys, const Environment& env, int descriptor);

// Run first thing: puts /dev/null on the standard descriptors (0, 1, 2) that are closed, so that
// no descriptor opened later (a pipe, a log) is taken for the link or the console. Returns whether
// standard input and output were open, that is whether a link on them can answer.
bool GuardStandardDescriptors(Sys& sys);

// The descriptors above the standard three that the program inherited; run before it opens any.
std::vector<int> InheritedDescriptors(Sys& sys);

// Closes the inherited descriptors but those of the link. A copy of the caller's end of the
// connection left open by the BBS would keep the door from ever seeing the caller hang up.
void CloseInheritedDescriptors(Sys& sys, const std::vector<int>& inherited, int keepRead,
                               int keepWrite);

// Takes the link over; a TCP socket speaks telnet unless TALMO_TELNET is 0 (1 forces it on).
std::unique_ptr<CommDevice> OpenPosixLink(Sys& sys, const Environment& env, const LinkPlace& place);

}  // namespace talmo
