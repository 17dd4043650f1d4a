#include "doorkit/terminal/comm.h"

#include <algorithm>

#include "doorkit/terminal/door.h"

namespace talmo {

namespace {

// Ticks a byte may wait for the driver before the door gives up (about a minute).
constexpr uint32_t kSendStallTicks = 1092;
// How long DTR and RTS stay low on a hang-up (about two seconds).
constexpr uint32_t kHangUpTicks = 36;
// How long the end of the program waits for the caller to take the last output.
constexpr uint32_t kFinalDrainTicks = 91;
// Bytes read from the driver at one time.
constexpr size_t kReceiveChunk = 4096;

// Waits until the link can take output, a signal arrives or the tick is reached.
void WaitForDriver(Door& door, uint32_t untilTick) {
  CommDevice& device = *door.comm.device;
  device.Flush();
  WaitSet set;
  if (device.OutputPending()) set.writeDescriptor = device.WriteDescriptor();
  set.deadlineMicros = MicrosAtTick(door, untilTick);
  door.platform.waiter.Wait(set);
}

// Moves what the driver has received into the ring; when the ring is full the newest bytes
// are lost and those already waiting stay.
void FillRing(CommState& comm) {
  std::string arrived;
  comm.device->Receive(&arrived, kReceiveChunk);
  for (char byte : arrived) {
    if (comm.RxCount >= comm.RxSize) break;
    comm.RxBuffer[comm.RxHead - 1u] = byte;
    comm.RxHead = comm.RxHead == comm.RxSize ? 1 : static_cast<uint16_t>(comm.RxHead + 1);
    ++comm.RxCount;
  }
}

void ResetRing(CommState& comm) {
  comm.RxBuffer.assign(1024, ' ');
  comm.RxSize = 1024;
  comm.RxHead = comm.RxTail = 1;
  comm.RxCount = 0;
}

// Writes out what is left for the caller, within a few seconds, then releases the driver.
void CommExitStep(Door& door) {
  CommState& comm = door.comm;
  if (!comm.device) return;
  uint32_t until = TickCount(door) + kFinalDrainTicks;
  comm.device->Flush();
  // A door told to stop does not linger for a caller who does not read.
  while (comm.device->OutputPending() && comm.device->Carrier() && TickCount(door) < until &&
         !door.platform.waiter.TerminationRequested())
    WaitForDriver(door, until);
  if (comm.Driver == CommDriver::kFossil && (door.session.CommFlags & 4) != 0)
    comm.device->Deinitialise();
  comm.device->Release();
}

int OpenInternal(Door& door) {
  CommState& comm = door.comm;
  door.exits.Install("comm", [&door] { CommExitStep(door); });
  ResetRing(comm);
  comm.device = door.platform.comm.OpenSerial(door.session.CommPort, &comm.OpenError);
  if (!comm.device) return kCommSerialDeviceFailed;
  comm.Driver = CommDriver::kInternal;
  comm.Description = " Internal Comm Active";
  return 0;
}

void OpenFossil(Door& door, std::unique_ptr<CommDevice> link) {
  CommState& comm = door.comm;
  door.exits.Install("comm", [&door] { CommExitStep(door); });
  comm.device = std::move(link);
  comm.Driver = CommDriver::kFossil;
  comm.device->Purge();
  ResetRing(comm);
  std::string id = comm.device->Identification();
  id = id.substr(0, id.find('\0'));
  comm.Description = " " + CutTo(id, 78);
}

}  // namespace

int CommOpen(Door& door) {
  CommState& comm = door.comm;
  if (comm.Opened) return kCommOpenedTwice;
  comm.Opened = true;
  const DoorSession& s = door.session;
  if (s.Local) return 0;
  if ((s.CommFlags & 1) != 0) return OpenInternal(door);
  CommDeviceFactory& factory = door.platform.comm;
  std::unique_ptr<CommDevice> link =
      s.LinkDescriptor >= 0 ? factory.OpenLinkOn(s.LinkDescriptor) : factory.OpenLink();
  if (link) {
    OpenFossil(door, std::move(link));
    return 0;
  }
  if ((s.CommFlags & 2) != 0) return kCommFossilMissing;
  return OpenInternal(door);
}

void CommSendChar(Door& door, uint8_t ch) {
  SetIdleTicks(door, 1);
  CommState& comm = door.comm;
  if (comm.Driver == CommDriver::kNone) return;
  // The serial driver gives up when the stall reaches a minute, the link driver one tick later.
  uint32_t limit = comm.Driver == CommDriver::kInternal ? kSendStallTicks : kSendStallTicks + 1;
  while (!comm.device->TrySend(ch)) {
    CheckSignals(door);
    if (!CarrierDetect(door)) DoorAbort(door, 0);
    if (IdleTicks(door) >= limit) DoorAbort(door, 0);
    uint32_t until = door.input.IdleBaseTick + limit;
    // CTS cannot be waited on: a serial line held back by it is looked at again each tick.
    if (comm.Driver == CommDriver::kInternal) until = std::min(until, TickCount(door) + 1);
    WaitForDriver(door, until);
  }
}

namespace {

// The rest of a run the driver did not take whole: one refused byte at a time by the stall
// rules, then as much as it takes again.
[[gnu::noinline]] void SendRefusedRun(Door& door, std::string_view bytes, size_t sent) {
  CommState& comm = door.comm;
  while (sent < bytes.size()) {
    CommSendChar(door, static_cast<uint8_t>(bytes[sent++]));
    if (sent < bytes.size()) sent += comm.device->TrySendRun(bytes.substr(sent));
  }
}

}  // namespace

void CommSendBytes(Door& door, std::string_view bytes) {
  if (bytes.empty()) return;
  CommState& comm = door.comm;
  // What the driver takes at once needs no clock: the idle count restarts when the bytes
  // leave. A byte it refuses goes through CommSendChar, which resets the count and waits by
  // the stall rules, exactly as a byte-by-byte send would.
  if (comm.Driver != CommDriver::kNone) {
    const size_t sent = comm.device->TrySendRun(bytes);
    if (sent < bytes.size()) SendRefusedRun(door, bytes, sent);
  }
  NoteCharactersSent(door.input);
}

bool CommCharReady(Door& door) {
  CommState& comm = door.comm;
  if (comm.Driver == CommDriver::kNone) return false;
  FillRing(comm);
  return comm.RxCount > 0;
}

uint8_t CommReadChar(Door& door) {
  if (!CommCharReady(door)) return 0;
  CommState& comm = door.comm;
  uint8_t byte = static_cast<uint8_t>(comm.RxBuffer[comm.RxTail - 1u]);
  comm.RxTail = comm.RxTail == comm.RxSize ? 1 : static_cast<uint16_t>(comm.RxTail + 1);
  --comm.RxCount;
  return byte;
}

void CommPurgeInput(Door& door) {
  CommState& comm = door.comm;
  if (comm.Driver == CommDriver::kNone) return;
  // What has already arrived at the host counts as typed: it goes too.
  comm.device->Purge();
  comm.RxHead = comm.RxTail;
  comm.RxCount = 0;
}

bool CarrierDetect(Door& door) {
  DoorSession& s = door.session;
  if (s.Local || !s.CheckCarrier) return true;
  CommState& comm = door.comm;
  if (comm.Driver == CommDriver::kNone) return true;
  bool present = !door.platform.waiter.HangupReceived() && comm.device->Carrier();
  if (!present) s.HungUp = true;
  return present;
}

void HangUp(Door& door) {
  DoorSession& s = door.session;
  CommState& comm = door.comm;
  if (s.Local || comm.Driver == CommDriver::kNone) return;
  s.HungUp = true;
  comm.device->Flush();
  comm.device->DropLine();
  if (comm.Driver != CommDriver::kInternal) return;
  uint32_t until = TickCount(door) + kHangUpTicks;
  while (TickCount(door) < until) {
    WaitSet set;
    set.deadlineMicros = MicrosAtTick(door, until);
    door.platform.waiter.Wait(set);
    comm.device->DropLine();
  }
}

void CommFlush(Door& door) {
  // The local screen's changes go out at the same moments, first: the caller's bytes are the
  // last thing written before a wait, so a caller who answers them finds the door waiting.
  DrawLocalScreen(door);
  SettleIdleTicks(door);
  if (door.comm.device) door.comm.device->Flush();
}

}  // namespace talmo
