#include "doorkit/terminal/tasker.h"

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

void StartTasker(const Timer& timer, ExitChain& exits, const std::string& programPath,
                 const MultitaskerProbe& probe) {
  TaskerState& tasker = timer.state;
  tasker = TaskerState{};
  tasker.StartMicros = timer.clock.MonotonicMicros();
  // Nothing to put back at the end: no interrupt vector was taken. The step stays in the chain
  // so that the order of the exit steps is that of the modules.
  exits.Install("tasker", [] {});

  tasker.StartWallMicros = timer.clock.WallMicros();
  tasker.StartMomentPending = true;
  DoorSession& s = timer.session;
  s.ProgramPath = CutTo(programPath, 79);
  size_t slash = programPath.find_last_of("/\\");
  s.HomeDir =
      CutTo(slash == std::string::npos ? std::string("./") : programPath.substr(0, slash + 1), 67);
  tasker.Kind = DetectMultitasker(probe);
  tasker.CriticalHooks =
      tasker.Kind == MultitaskerKind::kDesqview || tasker.Kind == MultitaskerKind::kWindows;
  tasker.DosBusyFlag = 0;
}

void RecordStartMoment(const Timer& timer) {
  if (!timer.state.StartMomentPending) return;
  timer.state.StartMomentPending = false;
  const LocalDateTime start = timer.clock.LocalAt(timer.state.StartWallMicros);
  DoorSession& s = timer.session;
  s.StartDate = {static_cast<uint16_t>(start.year), static_cast<uint16_t>(start.month),
                 static_cast<uint16_t>(start.day), static_cast<uint16_t>(start.dayOfWeek)};
  s.StartTime = {static_cast<uint16_t>(start.hour), static_cast<uint16_t>(start.minute),
                 static_cast<uint16_t>(start.second), static_cast<uint16_t>(start.hundredths)};
}

uint32_t TickCount(const Timer& timer) {
  int64_t elapsed = timer.clock.MonotonicMicros() - timer.state.StartMicros;
  return static_cast<uint32_t>(TicksFromMicros(elapsed < 0 ? 0 : elapsed));
}

int64_t MicrosAtTick(const Timer& timer, uint32_t tick) {
  return timer.state.StartMicros + MicrosFromTicks(tick);
}

int32_t TimeLeftTicks(const Timer& timer) {
  uint32_t elapsed = TickCount(timer) - timer.session.TimeLeftSetTick;
  return static_cast<int32_t>(static_cast<uint32_t>(timer.session.TimeLeftTicks) - elapsed);
}

void SetTimeLeftTicks(const Timer& timer, int32_t ticks) {
  timer.session.TimeLeftTicks = ticks;
  timer.session.TimeLeftSetTick = TickCount(timer);
}

bool ThrottledSliceDue(const Timer& timer) {
  uint32_t now = TickCount(timer);
  if (now - timer.state.LastSliceTick < 4) return false;
  timer.state.LastSliceTick = now;
  ++timer.state.SliceCalls;
  return true;
}

uint32_t IdleTicks(const Timer& timer) {
  SettleIdleTicks(timer);
  return TickCount(timer) - timer.state.IdleBaseTick;
}

void SetIdleTicks(const Timer& timer, uint32_t ticks) {
  timer.state.sentSinceIdleBase = false;
  timer.state.IdleBaseTick = TickCount(timer) - ticks;
}

void SettleIdleTicks(const Timer& timer) {
  if (timer.state.sentSinceIdleBase) SetIdleTicks(timer, 1);
}

void BeginCritical(const Timer&) {}
void EndCritical(const Timer&) {}

}  // namespace talmo
