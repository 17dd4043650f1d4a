// Door session start-up: the time rule, the error-log path, the standard port tables, the steps
// after the last argument, and the order in which the modules start.
#pragma once

#include <cstdint>

namespace talmo {

struct Door;

// Standard UART base addresses of COM1 to COM4.
inline constexpr uint16_t kStandardPortBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

struct IrqTableEntry {
  uint16_t vector;
  uint8_t masterMask;
  uint8_t slaveMask;
};
IrqTableEntry IrqTable(int line);

void ApplyTimeLimit(Door& door, int16_t minutes);
void InitLogPath(Door& door);
void ApplyStandardPort(Door& door);
void CompleteSession(Door& door);
// The door core's start-up: DoorExitHandler, then ProcessCommandLine (which ends with
// CompleteSession).
void DoorStart(Door& door);

// Every module's start-up in the fixed order; afterwards the session is complete. The door's opens
// share what they find of directories from here until EndDoorStart.
void StartDoorUnits(Door& door);
// The start is over, before the first question: what it found of directories is forgotten, so that
// the session's opens see a change made meanwhile.
void EndDoorStart(Door& door);

// Waits the given milliseconds through the platform's waiter and clock (so that a test's clock
// moves instead of the test waiting), giving up the time slice meanwhile; a request to end the
// program (a signal) cuts the wait short. Sends nothing and ends nothing: the caller decides.
void WaitMilliseconds(Door& door, int64_t milliseconds);

}  // namespace talmo
