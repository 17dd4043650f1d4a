#include "doorkit/terminal/tasker.h"

#include "doorkit/terminal/door.h"

namespace talmo {

void StartTasker(Door& door) {
  TaskerState& tasker = door.tasker;
  tasker = TaskerState{};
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
  // Detection: no DESQview, no Windows, and the host is "another DOS".
  tasker.Kind = MultitaskerKind::kDos;
  tasker.CriticalHooks = false;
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
  if (door.tasker.Kind != MultitaskerKind::kDos && !ThrottledSliceDue(door)) return;
  CommFlush(door);
  WaitSet set;
  int n = 0;
  if (door.platform.console.InputDescriptor() >= 0)
    set.readDescriptors[n++] = door.platform.console.InputDescriptor();
  if (CommDevice* device = door.comm.device.get()) {
    if (device->ReadDescriptor() >= 0) set.readDescriptors[n++] = device->ReadDescriptor();
    if (device->OutputPending()) set.writeDescriptor = device->WriteDescriptor();
  }
  if (deadlineTick != 0) set.deadlineMicros = MicrosAtTick(door, deadlineTick);
  if (door.input.decoder.Pending()) {
    // A lone ESC is settled after a short pause.
    int64_t escDeadline = door.platform.clock.MonotonicMicros() + 50'000;
    if (set.deadlineMicros < 0 || escDeadline < set.deadlineMicros)
      set.deadlineMicros = escDeadline;
  }
  door.platform.waiter.Wait(set);
}

}  // namespace talmo
