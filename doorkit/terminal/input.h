// Input from both sides as the door's waits read it: the local keyboard decoded into a bounded
// key buffer, the carrier test and the signals that end a wait. The waits themselves, the
// SysOp's function keys and the door's line editing are door-level (door.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "doorkit/terminal/comm.h"
#include "doorkit/terminal/keys.h"
#include "platform/console_device.h"

namespace talmo {

// Idle ticks at which an idle caller hears the bell, and at which (counted again from the
// bell) the caller is given up.
inline constexpr uint32_t kIdleBellTicks = 1092;
inline constexpr uint32_t kIdleGiveUpTicks = 2184;

// How long a lone ESC from the local keyboard waits for the rest of a sequence.
inline constexpr int64_t kLoneEscapeMicros = 100'000;

// Keys the local keyboard buffer holds, as a PC's does. Past it the rest wait with the terminal,
// so that a keyboard that never stops (a program piped in) costs no memory.
inline constexpr size_t kLocalKeyCapacity = 15;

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
};

// The input layer's context: its state, the caller's comm layer and the local keyboard.
struct Input {
  InputState& state;
  Comm comm;
  ConsoleDevice& console;
};

// Moves what the local keyboard has sent into the key buffer, settling a lone ESC once the
// rest of a sequence has had time to come. True when it took bytes.
bool ReadLocalKeyboard(const Input& input);
// Takes the first key of the key buffer, which must hold one.
Key TakeLocalKey(InputState& input);

// Ends the program through the exit steps when SIGTERM or SIGINT arrived, with exit code 128 plus
// the signal's number so that the BBS can tell a stopped door from a finished one; notes a SIGHUP
// as the caller's carrier lost.
void CheckSignals(const Input& input);
// The carrier test of the waits: the comm layer's, with a SIGHUP (remote) or the end of the
// local keyboard (local) counting as a lost carrier.
bool CarrierPresent(const Input& input);

// The monotonic microsecond at which a pending lone ESC must be settled, or -1.
int64_t LocalKeyDeadlineMicros(const Input& input);

}  // namespace talmo
