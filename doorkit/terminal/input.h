// Input from both sides, idle time-outs, carrier checks and the SysOp's function keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "doorkit/terminal/keys.h"

namespace talmo {

struct Door;

// Idle ticks at which an idle caller hears the bell, and at which (counted again from the
// bell) the caller is given up.
inline constexpr uint32_t kIdleBellTicks = 1092;
inline constexpr uint32_t kIdleGiveUpTicks = 2184;

// How long a lone ESC from the local keyboard waits for the rest of a sequence.
inline constexpr int64_t kLoneEscapeMicros = 100'000;

// Keys the local keyboard buffer holds, as a PC's does. Past it the rest wait with the terminal,
// so that a keyboard that never stops (a program piped in) costs no memory.
inline constexpr size_t kLocalKeyCapacity = 15;

// How the terminal ended the program, for steps that log the end on the way out.
enum class TerminalEnd : uint8_t {
  kNone,
  kCarrierLost,
  kSendStalled,  // the caller took nothing sent for a minute
  kIdleTimeout,
  kSysopHungUp,       // F9
  kSysopTerminated,   // F10
  kTerminationSignal  // SIGTERM or SIGINT
};

struct InputState {
  // Keys from the local keyboard, decoded, not yet taken: the keyboard buffer of a PC.
  std::deque<Key> localKeys;
  KeyDecoder decoder;
  // Monotonic microsecond of the last bytes from the local keyboard (settles a lone ESC).
  int64_t lastLocalBytesMicros = 0;
  // The local keyboard reported end of input: no key can come from it any more.
  bool localEnded = false;
  // SIGHUP arrived during a remote session: the caller is gone.
  bool hangupSignalled = false;
  // Set just before the terminal ends the program.
  TerminalEnd ended = TerminalEnd::kNone;
};

// One key from the caller or the local keyboard; the SysOp's function keys are acted on
// inside. May end the program (idle caller, lost carrier, F9, F10, a termination signal).
char DoorReadKey(Door& door);
// A line with echo and Backspace editing, up to Enter (which is not stored).
void DoorReadLine(Door& door, std::string& line);
// Throws away the keys already typed on both sides.
void DoorFlushInput(Door& door);
// True when an ordinary key waits on the local keyboard; extended keys met on the way are
// taken and handed to SysOpKey.
bool LocalKeyReady(Door& door);
// Performs a local function key: F2 status view, F7/F8 a minute less/more, F9 hang up, F10 end.
void SysOpKey(Door& door, uint8_t scanCode);
// 0 lost carrier, 1 idle caller, 2 a send that the caller took nothing of for a minute; never
// returns.
[[noreturn]] void DoorAbort(Door& door, int reason);

// Ends the program through the exit steps when SIGTERM or SIGINT arrived, with exit code 128 plus
// the signal's number so that the BBS can tell a stopped door from a finished one; notes a SIGHUP
// as the caller's carrier lost.
void CheckSignals(Door& door);
// The carrier test of the waits: the comm layer's, with a SIGHUP (remote) or the end of the
// local keyboard (local) counting as a lost carrier.
bool CarrierPresent(Door& door);

// The monotonic microsecond at which a pending lone ESC must be settled, or -1.
int64_t LocalKeyDeadlineMicros(Door& door);

}  // namespace talmo
