#include "doorkit/terminal/door.h"

namespace talmo {

namespace {

// What a time slice waits on: flushes both sides first, then names the keyboard, the link and
// the lone-ESC deadline. False when the flush (or the probe before it) found the caller gone: the
// link is then left out of any wait, so the waiting loop must look at the carrier first.
bool PrepareWait(Door& door, WaitSet& set) {
  CommDevice* link = door.comm.device.get();
  // Asked before anything probes the link: the probe just below may itself find a hang-up.
  const bool linkWaitedOn = link != nullptr && link->ReadDescriptor() >= 0;
  const bool hadCarrier = link != nullptr && link->Carrier();
  CommFlush(door);
  const bool carrier = link != nullptr && link->Carrier();
  if ((hadCarrier || linkWaitedOn) && !carrier) return false;

  size_t count = 0;
  // A keyboard at its end stays readable for ever: it is no longer waited on.
  if (!door.input.localEnded && door.platform.console.InputDescriptor() >= 0)
    set.readDescriptors[count++] = door.platform.console.InputDescriptor();
  // Likewise a link that has lost its caller (it would report hang-up at once, every time).
  if (carrier) CommWaitOn(door.comm, set, count, MicrosAtTick(door, TickCount(door) + 1));
  if (const int64_t escape = LocalKeyDeadlineMicros(door); escape >= 0) set.WakeBy(escape);
  return true;
}

}  // namespace

void ConnectLayers(Door& door) {
  door.tasker.aboutToWait = [&door](WaitSet& set) { return PrepareWait(door, set); };
  door.comm.events.aboutToWait = [&door] { DrawLocalScreen(door); };
  door.comm.events.sendStalled = [&door] { DoorAbort(door, 2); };
  door.comm.events.linkLost = [&door] { DoorAbort(door, 0); };
  door.comm.events.terminationRequested = [&door] { CheckSignals(door); };
  door.output.statusRowErased = [&door] { DrawStatusLine(door); };
}

}  // namespace talmo
