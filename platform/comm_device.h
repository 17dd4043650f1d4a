// A connection to the remote caller, as the comm layer's drivers see it: the link driver (the
// BBS's stdio, socket or pty) and the serial driver (a COM device) both look like this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace talmo {

// Free room at the end of a driver's transmit buffer that the door may fill in place: a byte
// put from next up to limit is handed to the driver, as TrySendRun would take it. Closed (limit
// at or before next) where each byte must pass the driver (telnet, a serial line, a fake) or the
// link is gone; a closed window needs no flag of its own, so the test per run is one compare.
struct SendWindow {
  char* next = nullptr;
  char* limit = nullptr;
  bool Fits(size_t count) const { return static_cast<ptrdiff_t>(count) <= limit - next; }
};

class CommDevice {
 public:
  virtual ~CommDevice() = default;
  // Takes a whole run into the send window, or nothing: a screen's short runs then cost a copy
  // each, with no call into the driver.
  bool TryAppend(std::string_view bytes) {
    if (bytes.empty() || !window_.Fits(bytes.size())) return false;
    std::memcpy(window_.next, bytes.data(), bytes.size());
    window_.next += bytes.size();
    return true;
  }
  // Where count bytes can be put in the send window, or nullptr; what is put there counts as
  // sent once WindowFilled says how much of it is used.
  char* WindowFor(size_t count) { return window_.Fits(count) ? window_.next : nullptr; }
  void WindowFilled(size_t count) { window_.next += count; }
  // Hands one byte to the driver; false when it cannot take it now (buffer full, CTS low).
  virtual bool TrySend(uint8_t byte) = 0;
  // Takes as many of the leading bytes as it can without waiting, by TrySend's rules; returns
  // how many it took.
  virtual size_t TrySendRun(std::string_view bytes) {
    size_t taken = 0;
    while (taken < bytes.size() && TrySend(static_cast<uint8_t>(bytes[taken]))) ++taken;
    return taken;
  }
  // Writes out what the driver holds for sending, without blocking for long.
  virtual void Flush() = 0;
  // Moves bytes that have arrived into out (at most max of them); never blocks.
  virtual void Receive(std::string* out, size_t max) = 0;
  // Throws away bytes not yet received by the door.
  virtual void Purge() = 0;
  // True while the caller is connected.
  virtual bool Carrier() = 0;
  // Drops DTR (and RTS) or closes the link: the caller is hung up.
  virtual void DropLine() = 0;
  // Raises DTR again after a hang-up pause, where the device has such a line.
  virtual void RaiseLine() {}
  // The driver's identification text.
  virtual std::string Identification() = 0;
  // Descriptors to wait on: readable input, and writable when output is pending (-1 when none).
  virtual int ReadDescriptor() const = 0;
  virtual int WriteDescriptor() const = 0;
  virtual bool OutputPending() const = 0;
  // Releases the device at the end (restores the terminal mode of a tty link).
  virtual void Release() = 0;
  // Gives the connection up for good at the end, when the command line asked for it.
  virtual void Deinitialise() {}

 protected:
  // Opened by a driver whose transmit buffer takes bytes as they are.
  SendWindow window_;
};

// A scripted caller for tests: bytes to deliver, everything sent recorded.
class FakeCommDevice : public CommDevice {
 public:
  bool TrySend(uint8_t byte) override {
    if (refuseSends) return false;
    sent.push_back(static_cast<char>(byte));
    return true;
  }
  void Flush() override {
    ++flushes;
    if (carrierLostOnFlush) carrier = false;
  }
  void Receive(std::string* out, size_t max) override {
    while (!incoming.empty() && max-- > 0) {
      out->push_back(incoming.front());
      incoming.pop_front();
    }
  }
  void Purge() override { incoming.clear(); }
  bool Carrier() override { return carrier; }
  void DropLine() override {
    lineDropped = true;
    ++lineDrops;
    carrier = false;
  }
  std::string Identification() override { return identification; }
  int ReadDescriptor() const override { return -1; }
  int WriteDescriptor() const override { return -1; }
  bool OutputPending() const override { return false; }
  void Release() override { released = true; }
  void Deinitialise() override { deinitialised = true; }

  void Type(const std::string& keys) { incoming.insert(incoming.end(), keys.begin(), keys.end()); }

  std::deque<char> incoming;
  std::string sent;
  std::string identification = "fake link";
  bool carrier = true;
  bool refuseSends = false;
  // The caller hangs up while the door writes out what it had buffered.
  bool carrierLostOnFlush = false;
  bool lineDropped = false;
  int lineDrops = 0;
  bool released = false;
  bool deinitialised = false;
  int flushes = 0;
};

// Opens the comm devices of the host.
class CommDeviceFactory {
 public:
  virtual ~CommDeviceFactory() = default;
  // The link driver: the connection the BBS handed over; nullptr when it does not answer.
  virtual std::unique_ptr<CommDevice> OpenLink() = 0;
  // The link driver on the descriptor a drop file named; nullptr when it is not open.
  virtual std::unique_ptr<CommDevice> OpenLinkOn(int descriptor) {
    (void)descriptor;
    return OpenLink();
  }
  // The serial driver for COM (port + 1); nullptr with *error set to a message naming the device.
  virtual std::unique_ptr<CommDevice> OpenSerial(int port, std::string* error) = 0;
};

}  // namespace talmo
