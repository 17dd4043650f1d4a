// Multitasker support and the timer. On the host there is no multitasker (kind 0, plain DOS) and
// no timer interrupt: the tick counters are derived from the monotonic clock when read, and
// giving up a time slice blocks in the platform's waiter until input or the next deadline.
#pragma once

#include <cstdint>

namespace talmo {

struct Door;

enum class MultitaskerKind : uint8_t { kDos = 0, kDesqview = 1, kDos5 = 2, kWindows = 3, kOs2 = 4 };

struct TaskerState {
  MultitaskerKind Kind = MultitaskerKind::kDos;
  bool CriticalHooks = false;
  // The DOS busy flag: always 0 on the host.
  uint8_t DosBusyFlag = 0;
  // Monotonic microseconds at start-up; TickCount counts from there.
  int64_t StartMicros = 0;
  uint32_t LastSliceTick = 0;
  // How many throttled time-slice calls were made (kinds 1-4), for tests of the throttle.
  uint32_t SliceCalls = 0;
};

// Start-up: records StartDate, StartTime, ProgramPath and HomeDir, detects the environment.
void StartTasker(Door& door);

// Timer ticks since start-up.
uint32_t TickCount(Door& door);
// The monotonic microsecond at which TickCount reaches the given tick.
int64_t MicrosAtTick(Door& door, uint32_t tick);

// The remaining time now (TimeLeftTicks counted down by the ticks since it was set).
int32_t TimeLeftTicks(Door& door);
// Replaces the remaining time, as one update.
void SetTimeLeftTicks(Door& door, int32_t ticks);

// Gives up the time slice: waits on the caller link and the local keyboard until something is
// ready or the tick deadline passes (deadlineTick 0: no deadline of the caller's own).
void GiveUpSlice(Door& door, uint32_t deadlineTick = 0);

// The 4-tick throttle of kinds 1-4 (logic kept; on the host the kind is always 0).
bool ThrottledSliceDue(Door& door);

}  // namespace talmo
