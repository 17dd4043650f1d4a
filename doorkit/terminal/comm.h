// The comm layer: one small interface over the link driver (the BBS's connection, in the role
// of a FOSSIL driver) and the serial driver (the COM device, in the role of the internal UART
// driver). Both drivers fill the same 1024-byte receive ring; output goes into the comm layer's
// bounded send buffer, which the driver writes out before every wait for input and at the end.
// The layer reports upward only through the events the door installs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/comm_device.h"
#include "platform/waiter.h"

namespace talmo {

struct Door;

enum class CommDriver : uint8_t { kNone, kInternal, kFossil };

// CommOpen's results besides 0.
inline constexpr int kCommFossilMissing = 31;
// The serial device could not be opened; CommState::OpenError names it and says why.
inline constexpr int kCommSerialDeviceFailed = 32;
inline constexpr int kCommOpenedTwice = 255;

// What the comm layer tells the layer above it, which installs these: it never calls up by name.
struct CommEvents {
  // The bytes are about to go out ahead of a wait: what else is to be shown goes first.
  std::function<void()> aboutToWait;
  // The line took nothing for as long as a send may wait; must not return.
  std::function<void()> sendStalled;
  // The caller went away while a send waited; must not return.
  std::function<void()> linkLost;
  // A termination signal arrived while a send waited; must not return.
  std::function<void()> terminationRequested;
};

struct CommState {
  CommDriver Driver = CommDriver::kNone;
  std::string Description = " No Comm";
  bool Opened = false;
  // Receive ring, 1-based positions: bytes are stored at RxHead and taken at RxTail.
  std::string RxBuffer = std::string(1024, ' ');
  uint16_t RxSize = 1024;
  uint16_t RxCount = 0;
  uint16_t RxHead = 1;
  uint16_t RxTail = 1;
  std::unique_ptr<CommDevice> device;
  // What waits to go to the caller; there from the moment the device is.
  std::optional<SendBuffer> send;
  CommEvents events;
  // The device and the reason, when the serial device could not be opened.
  std::string OpenError;
};

// Puts a device in place with its send buffer (and the line's opening bytes).
void CommAttach(CommState& comm, std::unique_ptr<CommDevice> device);

// Writes out what the send buffer holds, as far as the line takes it now; returns how many bytes
// went.
size_t CommWriteOut(CommState& comm);

// Decides the driver and opens it: 0, 31 when a required link driver does not answer, 32 when
// the serial device cannot be opened, 255 on a second call.
int CommOpen(Door& door);
// Sends one byte; a byte the driver cannot take for a minute, or a lost carrier while waiting
// for it to, ends the door.
void CommSendChar(Door& door, uint8_t ch);
// Sends a run of bytes with the same rules as CommSendChar.
void CommSendBytes(Door& door, std::string_view bytes);
// True when a received byte is waiting.
bool CommCharReady(CommState& comm);
// The next received byte, or 0 when none is waiting.
uint8_t CommReadChar(CommState& comm);
// Throws away the received bytes that are waiting.
void CommPurgeInput(CommState& comm);
// True while the caller is connected (always, locally or when carrier checks are off); the first
// negative answer sets HungUp.
bool CarrierDetect(Door& door);
// Drops the line: the link is closed, or DTR and RTS are kept low for 36 ticks.
void HangUp(Door& door);
// Writes out buffered output without blocking (before every wait for input).
void CommFlush(Door& door);
// Fills the wait set with what the link must be waited on for: readable input while there is
// room for what reading may bring, writable while output waits. Output held back by a line
// that has no descriptor for it (CTS low) is looked at again by retryMicros at the latest.
void CommWaitOn(CommState& comm, WaitSet& set, size_t& readCount, int64_t retryMicros);

}  // namespace talmo
