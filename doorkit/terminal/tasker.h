// Multitasker support and the timer. On the host there is no multitasker (kind 0, plain DOS) and
// no timer interrupt: the tick counters are derived from the monotonic clock when read. Giving up
// a time slice is the door's wait (door.h).
#pragma once

#include <cstdint>
#include <string>

#include "doorkit/terminal/session_record.h"
#include "platform/clock.h"
#include "platform/program_end.h"

namespace talmo {

enum class MultitaskerKind : uint8_t { kDos = 0, kDesqview = 1, kDos5 = 2, kWindows = 3, kOs2 = 4 };

struct TaskerState {
  MultitaskerKind Kind = MultitaskerKind::kDos;
  bool CriticalHooks = false;
  // The DOS busy flag: always 0 on the host.
  uint8_t DosBusyFlag = 0;
  // Monotonic microseconds at start-up; TickCount counts from there.
  int64_t StartMicros = 0;
  // The wall-clock moment of start-up, until RecordStartMoment has made StartDate and StartTime
  // of it.
  int64_t StartWallMicros = 0;
  bool StartMomentPending = false;
  uint32_t LastSliceTick = 0;
  // How many throttled time-slice calls were made (kinds 1-4), for tests of the throttle.
  uint32_t SliceCalls = 0;
  // IdleTicks counts from this tick (IdleTicks = TickCount - IdleBaseTick).
  uint32_t IdleBaseTick = 0;
  // Characters went out after IdleBaseTick was set. The count restarts at 1 when they leave
  // the door (the next flush, wait or look at the count), so a run of output reads the clock
  // once rather than once per request.
  bool sentSinceIdleBase = false;
};

// The timer's context: its state, the session whose remaining time it counts, and the clock.
struct Timer {
  TaskerState& state;
  DoorSession& session;
  Clock& clock;
};

// What the environment answers to the three detection calls.
struct MultitaskerProbe {
  uint8_t desqviewAnswer = 0xFF;  // AL after the DESQview date-set call; FFh: not there
  uint8_t windowsAnswer = 0x00;   // AL after the Windows installation check
  uint8_t dosMajorVersion = 6;    // AL after the DOS version call
};

// The host's answers: no DESQview, no Windows, a DOS other than 5 or an OS/2 box.
inline constexpr MultitaskerProbe kHostProbe{};

// The environment named by the probe's answers, first match winning.
MultitaskerKind DetectMultitasker(const MultitaskerProbe& probe);

// Start-up: notes the moment of the start, records ProgramPath and HomeDir, detects the
// environment from its answers (on the host, always kHostProbe's).
void StartTasker(const Timer& timer, ExitChain& exits, const std::string& programPath,
                 const MultitaskerProbe& probe = kHostProbe);
// StartDate and StartTime of the moment StartTasker noted, made when they are first needed: the
// local time costs the host a read of its time zone, which the caller's first screen need not
// wait for. Fields set otherwise (by a test) stay as they are.
void RecordStartMoment(const Timer& timer);

// Timer ticks since start-up.
uint32_t TickCount(const Timer& timer);
// The monotonic microsecond at which TickCount reaches the given tick.
int64_t MicrosAtTick(const Timer& timer, uint32_t tick);

// Ticks since the current wait for a key began or the last character was sent.
uint32_t IdleTicks(const Timer& timer);
// Sets the idle count (0 by the key wait, 1 by every character sent).
void SetIdleTicks(const Timer& timer, uint32_t ticks);
// Records that characters were sent: the idle count is 1 from when they leave the door.
inline void NoteCharactersSent(TaskerState& tasker) { tasker.sentSinceIdleBase = true; }
// Restarts the idle count at 1 if characters were sent since it was last set.
void SettleIdleTicks(const Timer& timer);

// The remaining time now (TimeLeftTicks counted down by the ticks since it was set).
int32_t TimeLeftTicks(const Timer& timer);
// Replaces the remaining time, as one update.
void SetTimeLeftTicks(const Timer& timer, int32_t ticks);

// The 4-tick throttle of kinds 1-4: true (and counted) when a multitasker call is due.
bool ThrottledSliceDue(const Timer& timer);

// The critical-section calls of the serial receive handler; nothing to do on the host.
void BeginCritical(const Timer& timer);
void EndCritical(const Timer& timer);

}  // namespace talmo
