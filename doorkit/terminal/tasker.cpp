#include "doorkit/terminal/tasker.h"

#include <algorithm>

#include "doorkit/terminal/door.h"

namespace talmo {

MultitaskerKind DetectMultitasker(const MultitaskerProbe& probe) {
  if (probe.desqviewAnswer != 0xFF) return MultitaskerKind::kDesqview;
  switch (probe.windowsAnswer) {
    case 0x00:
    case 0x01:
    case 0x80:
    case 0xFF:
      break;
    default:
      return MultitaskerKind::kWindows;
  }
  switch (probe.dosMajorVersion) {
    case 10:
    case 20:
      return MultitaskerKind::kOs2;
    case 5:
      return MultitaskerKind::kDos5;
    default:
      return MultitaskerKind::kDos;
  }
}

void StartTasker(Door& door) {
  TaskerState& tasker = door.tasker;
  // The state starts afresh; the event the door installed stays.
  auto aboutToWait = std::move(tasker.aboutToWait);
  tasker = TaskerState{};
  tasker.aboutToWait = std::move(aboutToWait);
  tasker.StartMicros = door.platform.clock.MonotonicMicros();
  // Nothing to put back at the end: no interrupt vector was taken. The step stays in the chain
  // so that the order of the exit steps is that of the modules.
  door.exits.Install("tasker", [] {});

  LocalDateTime now = door.platform.clock.Now();
  DoorSession& s = door.session;
  s.StartDate = {static_cast<uint16_t>(now.year), static_cast<uint16_t>(now.month),
                 static_cast<uint16_t>(now.day), static_cast<uint16_t>(now.dayOfWeek)};
  s.StartTime = {static_cast<uint16_t>(now.hour), static_cast<uint16_t>(now.minute),
                 static_cast<uint16_t>(now.second), static_cast<uint16_t>(now.hundredths)};
  s.ProgramPath = CutTo(door.platform.programPath, 79);
  size_t slash = door.platform.programPath.find_last_of("/\\");
  s.HomeDir = CutTo(slash == std::string::npos ? std::string("./")
                                               : door.platform.programPath.substr(0, slash + 1),
                    67);
  tasker.Kind = DetectMultitasker(kHostProbe);
  tasker.CriticalHooks =
      tasker.Kind == MultitaskerKind::kDesqview || tasker.Kind == MultitaskerKind::kWindows;
  tasker.DosBusyFlag = 0;
}

uint32_t TickCount(Door& door) {
  int64_t elapsed = door.platform.clock.MonotonicMicros() - door.tasker.StartMicros;
  return static_cast<uint32_t>(TicksFromMicros(elapsed < 0 ? 0 : elapsed));
}

int64_t MicrosAtTick(Door& door, uint32_t tick) {
  return door.tasker.StartMicros + MicrosFromTicks(tick);
}

int32_t TimeLeftTicks(Door& door) {
  uint32_t elapsed = TickCount(door) - door.session.TimeLeftSetTick;
  return static_cast<int32_t>(static_cast<uint32_t>(door.session.TimeLeftTicks) - elapsed);
}

void SetTimeLeftTicks(Door& door, int32_t ticks) {
  door.session.TimeLeftTicks = ticks;
  door.session.TimeLeftSetTick = TickCount(door);
}

bool ThrottledSliceDue(Door& door) {
  uint32_t now = TickCount(door);
  if (now - door.tasker.LastSliceTick < 4) return false;
  door.tasker.LastSliceTick = now;
  ++door.tasker.SliceCalls;
  return true;
}

void GiveUpSlice(Door& door, uint32_t deadlineTick) {
  // Kinds 1-4 would call their multitasker at most once in 4 ticks; the host's way of giving
  // up the processor is the blocking wait below, which every kind makes, so that a wait never
  // turns into a busy loop.
  if (door.tasker.Kind != MultitaskerKind::kDos) ThrottledSliceDue(door);
  WaitSet set;
  if (deadlineTick != 0) set.deadlineMicros = MicrosAtTick(door, deadlineTick);
  if (door.tasker.aboutToWait && !door.tasker.aboutToWait(set)) return;
  door.platform.waiter.Wait(set);
}

uint32_t IdleTicks(Door& door) {
  SettleIdleTicks(door);
  return TickCount(door) - door.tasker.IdleBaseTick;
}

void SetIdleTicks(Door& door, uint32_t ticks) {
  door.tasker.sentSinceIdleBase = false;
  door.tasker.IdleBaseTick = TickCount(door) - ticks;
}

void SettleIdleTicks(Door& door) {
  if (door.tasker.sentSinceIdleBase) SetIdleTicks(door, 1);
}

void BeginCritical(Door&) {}
void EndCritical(Door&) {}

}  // namespace talmo
