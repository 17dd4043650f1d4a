// The comm layer: one small interface over the link driver (the BBS's connection, in the role
// of a FOSSIL driver) and the serial driver (the COM device, in the role of the internal UART
// driver). Both drivers fill the same 1024-byte receive ring; output goes into the comm layer's
// bounded send buffer, which the driver writes out before every wait for input and at the end.
// A send that cannot complete is returned to the caller as a status; a termination signal that
// arrives while a send waits ends the program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/terminal/charset.h"
#include "doorkit/terminal/session_record.h"
#include "doorkit/terminal/tasker.h"
#include "platform/comm_device.h"
#include "platform/program_end.h"
#include "platform/waiter.h"

namespace talmo {

enum class CommDriver : uint8_t { kNone, kInternal, kFossil };

// CommOpen's results besides 0.
inline constexpr int kCommFossilMissing = 31;
// The serial device could not be opened; CommState::OpenError names it and says why.
inline constexpr int kCommSerialDeviceFailed = 32;
inline constexpr int kCommOpenedTwice = 255;

// How a send ended: every byte went into the send buffer, or the door must end.
enum class SendResult : uint8_t {
  kSent,
  // The line took nothing for as long as a send may wait.
  kStalled,
  // The caller went away while the send waited.
  kCarrierLost,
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
  // The device and the reason, when the serial device could not be opened.
  std::string OpenError;
  // What the caller's line carries; with UTF-8 the ring holds the caller's keys already taken
  // back to code page 437, and the decoder a character cut between reads.
  CallerCharset Charset = CallerCharset::kCp437;
  Utf8Decoder decoder;
};

// The comm layer's context: its state, the session's connection settings, the timer (for the
// stall and hang-up times), the host's waiter and devices, and the exit steps its driver joins.
struct Comm {
  CommState& state;
  DoorSession& session;
  Timer timer;
  Waiter& waiter;
  CommDeviceFactory& devices;
  ExitChain& exits;
};

// Puts a device in place with its send buffer (and the line's opening bytes).
void CommAttach(CommState& comm, std::unique_ptr<CommDevice> device);

// Writes out what the send buffer holds, as far as the line takes it now; returns how many bytes
// went.
size_t CommWriteOut(CommState& comm);

// Decides the driver and opens it: 0, 31 when a required link driver does not answer, 32 when
// the serial device cannot be opened, 255 on a second call.
int CommOpen(const Comm& comm);
// Puts a run of bytes into the send buffer, writing out and waiting for the line while it is
// full. A line that takes nothing for a minute, or a caller lost meanwhile, is returned; a
// termination signal meanwhile ends the program.
SendResult CommSendBytes(const Comm& comm, std::string_view bytes);
// CommSendBytes of one byte.
SendResult CommSendChar(const Comm& comm, uint8_t ch);
// Ends the program, with the code a shell gives a command the signal killed, when SIGTERM or
// SIGINT has arrived.
void EndIfTerminationRequested(DoorSession& session, const Waiter& waiter);
// True when a received byte is waiting.
bool CommCharReady(CommState& comm);
// The next received byte, or 0 when none is waiting.
uint8_t CommReadChar(CommState& comm);
// Throws away the received bytes that are waiting.
void CommPurgeInput(CommState& comm);
// True while the caller is connected (always, locally or when carrier checks are off); the first
// negative answer sets HungUp.
bool CarrierDetect(const Comm& comm);
// Drops the line: the link is closed, or DTR and RTS are kept low for 36 ticks.
void HangUp(const Comm& comm);
// Writes out the caller's buffered output without blocking; the idle count restarts if
// characters were sent.
void CommWriteOutSent(const Comm& comm);
// Fills the wait set with what the link must be waited on for: readable input while there is
// room for what reading may bring, writable while output waits. Output held back by a line
// that has no descriptor for it (CTS low) is looked at again by retryMicros at the latest.
void CommWaitOn(CommState& comm, WaitSet& set, size_t& readCount, int64_t retryMicros);

}  // namespace talmo
