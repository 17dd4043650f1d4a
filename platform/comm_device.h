// A connection to the remote caller, as the comm layer's drivers see it: the link driver (the
// BBS's stdio, socket or pty) and the serial driver (a COM device) both look like this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/send_buffer.h"

namespace talmo {

// A driver moves bytes between the line and the comm layer, nothing more: the comm layer owns
// the bytes waiting to go out (a SendBuffer) and hands the driver their front to write out.
class CommDevice {
 public:
  // The transmit buffer a line of this kind is given, like a serial driver's.
  static constexpr size_t kSendCapacity = 4096;

  virtual ~CommDevice() = default;
  // How big the comm layer makes the line's send buffer.
  virtual size_t SendCapacity() const { return kSendCapacity; }
  // Whether what the caller typed before the line was opened was discarded by the opening
  // itself, so that the purge at open has nothing to take.
  virtual bool TypedAheadDiscarded() const { return false; }
  // Whether byte 255 of the door's data travels doubled (telnet).
  virtual bool DoublesByte255() const { return false; }
  // What the line sends before any of the door's bytes (telnet's offers).
  virtual std::string OpeningBytes() { return {}; }
  // Writes out as many leading bytes as the line takes now without blocking; returns how many.
  // A line whose caller is gone takes them all: they are lost with the caller.
  virtual size_t WriteOut(std::string_view bytes) = 0;
  // Moves data that has arrived into out, reading at most max bytes from the line; never
  // blocks. Answers the line owes the caller (telnet) go into answers: at most two bytes more
  // than were read (the end of a request begun in the read before). Returns how many data bytes
  // it put at out.
  virtual size_t ReadIn(char* out, size_t max, SendBuffer& answers) = 0;
  // The next read asks the line, whatever a read before it found: what has arrived by now must
  // be taken (a purge).
  virtual void ReadAfresh() {}
  // True while the caller is connected.
  virtual bool Carrier() = 0;
  // Drops DTR (and RTS) or closes the link: the caller is hung up.
  virtual void DropLine() = 0;
  // Raises DTR again after a hang-up pause, where the device has such a line.
  virtual void RaiseLine() {}
  // The driver's identification text.
  virtual std::string Identification() = 0;
  // Descriptors to wait on: readable input, and writable output (-1 when none).
  virtual int ReadDescriptor() const = 0;
  virtual int WriteDescriptor() const = 0;
  // Releases the device at the end (restores the terminal mode of a tty link).
  virtual void Release() = 0;
  // Gives the connection up for good at the end, when the command line asked for it.
  virtual void Deinitialise() {}
};

// Readies the send buffer a line is given: byte 255 doubled where the line wants it, and the
// line's opening bytes first.
inline void StartSendBuffer(CommDevice& device, SendBuffer& send) {
  send.DoubleByte255(device.DoublesByte255());
  send.AppendProtocol(device.OpeningBytes());
}

// A scripted caller for tests: bytes to deliver, everything written out recorded.
class FakeCommDevice : public CommDevice {
 public:
  size_t SendCapacity() const override { return sendCapacity; }
  size_t WriteOut(std::string_view bytes) override {
    ++writes;
    if (carrierLostOnWrite) carrier = false;
    if (refuseSends) return 0;
    const size_t taken = bytes.size() < takesPerWrite ? bytes.size() : takesPerWrite;
    sent.append(bytes.substr(0, taken));
    return taken;
  }
  size_t ReadIn(char* out, size_t max, SendBuffer&) override {
    size_t count = 0;
    while (!incoming.empty() && count < max) {
      out[count++] = incoming.front();
      incoming.pop_front();
    }
    return count;
  }
  bool Carrier() override { return carrier; }
  void DropLine() override {
    lineDropped = true;
    ++lineDrops;
    carrier = false;
  }
  std::string Identification() override { return identification; }
  int ReadDescriptor() const override { return readDescriptor; }
  int WriteDescriptor() const override { return readDescriptor; }
  void Release() override { released = true; }
  void Deinitialise() override { deinitialised = true; }

  void Type(const std::string& keys) { incoming.insert(incoming.end(), keys.begin(), keys.end()); }

  std::deque<char> incoming;
  // What reached the wire: the door's bytes as they were written out.
  std::string sent;
  std::string identification = "fake link";
  // What the door is told to wait on (-1: nothing; the fake needs no waiting).
  int readDescriptor = -1;
  size_t sendCapacity = kSendCapacity;
  // How many bytes one write-out takes at most.
  size_t takesPerWrite = static_cast<size_t>(-1);
  bool carrier = true;
  // The line takes nothing (a caller who does not read, CTS held low).
  bool refuseSends = false;
  // The caller hangs up while the door writes out what it had buffered.
  bool carrierLostOnWrite = false;
  bool lineDropped = false;
  int lineDrops = 0;
  bool released = false;
  bool deinitialised = false;
  int writes = 0;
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
