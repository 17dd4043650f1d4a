#include "doorkit/terminal/comm.h"

#include <algorithm>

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

// Waits until the link can take output, a signal arrives or the tick is reached. A write-out that
// moved bytes has made room already: there is nothing to wait for.
void WaitForDriver(const Comm& link, uint32_t untilTick) {
  CommState& comm = link.state;
  if (CommWriteOut(comm) > 0) return;
  WaitSet set;
  if (!comm.send->empty()) set.writeDescriptor = comm.device->WriteDescriptor();
  set.deadlineMicros = MicrosAtTick(link.timer, untilTick);
  link.waiter.Wait(set);
}

// How much may be read from the line now: what is read may bring answers for the caller (telnet),
// as long as the bytes read and two more (the end of a request begun in the read before), and
// they must fit the send buffer.
size_t ReadRoom(const CommState& comm) {
  constexpr size_t kAnswerCarry = 2;
  const size_t room = comm.send->room();
  return std::min(kReceiveChunk, room > kAnswerCarry ? room - kAnswerCarry : 0);
}

// Moves what the driver has received into the ring; when the ring is full the newest bytes
// are lost and those already waiting stay. Nothing is read while the send buffer has no room for
// the answers reading may bring: a caller who sends and never reads is held off by the line.
void FillRing(CommState& comm) {
  char read[kReceiveChunk];
  const size_t count = comm.device->ReadIn(read, ReadRoom(comm), *comm.send);
  // Where the caller's keys enter the door: a UTF-8 caller's are taken back to the code page.
  std::string decoded;
  std::string_view arrived(read, count);
  if (comm.Charset == CallerCharset::kUtf8) {
    decoded = Utf8ToCp437(comm.decoder, arrived);
    arrived = decoded;
  }
  for (size_t i = 0; i < arrived.size(); ++i) {
    if (comm.RxCount >= comm.RxSize) break;
    comm.RxBuffer[comm.RxHead - 1u] = arrived[i];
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
void CommExitStep(const Comm& link) {
  CommState& comm = link.state;
  if (!comm.device) return;
  uint32_t until = TickCount(link.timer) + kFinalDrainTicks;
  CommWriteOut(comm);
  // A door told to stop does not linger for a caller who does not read.
  while (!comm.send->empty() && comm.device->Carrier() && TickCount(link.timer) < until &&
         !link.waiter.TerminationRequested())
    WaitForDriver(link, until);
  if (comm.Driver == CommDriver::kFossil && (link.session.CommFlags & 4) != 0)
    comm.device->Deinitialise();
  comm.device->Release();
}

int OpenInternal(const Comm& link) {
  CommState& comm = link.state;
  link.exits.Install("comm", [link] { CommExitStep(link); });
  ResetRing(comm);
  std::unique_ptr<CommDevice> device =
      link.devices.OpenSerial(link.session.CommPort, &comm.OpenError);
  if (!device) return kCommSerialDeviceFailed;
  CommAttach(comm, std::move(device));
  comm.Driver = CommDriver::kInternal;
  comm.Description = " Internal Comm Active";
  return 0;
}

void OpenFossil(const Comm& link, std::unique_ptr<CommDevice> device) {
  CommState& comm = link.state;
  link.exits.Install("comm", [link] { CommExitStep(link); });
  CommAttach(comm, std::move(device));
  comm.Driver = CommDriver::kFossil;
  if (!comm.device->TypedAheadDiscarded()) CommPurgeInput(comm);
  ResetRing(comm);
  std::string id = comm.device->Identification();
  id = id.substr(0, id.find('\0'));
  comm.Description = " " + CutTo(id, 78);
}

}  // namespace

size_t CommWriteOut(CommState& comm) {
  SendBuffer& send = *comm.send;
  const size_t sent = comm.device->WriteOut(send.Pending());
  send.Consume(sent);
  return sent;
}

void CommAttach(CommState& comm, std::unique_ptr<CommDevice> device) {
  comm.send.emplace(device->SendCapacity());
  StartSendBuffer(*device, *comm.send);
  comm.device = std::move(device);
}

int CommOpen(const Comm& link) {
  CommState& comm = link.state;
  if (comm.Opened) return kCommOpenedTwice;
  comm.Opened = true;
  const DoorSession& s = link.session;
  if (s.Local) return 0;
  if ((s.CommFlags & 1) != 0) return OpenInternal(link);
  CommDeviceFactory& factory = link.devices;
  std::unique_ptr<CommDevice> device =
      s.LinkDescriptor >= 0 ? factory.OpenLinkOn(s.LinkDescriptor) : factory.OpenLink();
  if (device) {
    OpenFossil(link, std::move(device));
    return 0;
  }
  if ((s.CommFlags & 2) != 0) return kCommFossilMissing;
  return OpenInternal(link);
}

namespace {

// The rest of a run the send buffer did not take whole: as much as there is room for, then a
// write-out and, when the line took nothing, a wait by the stall rules.
SendResult SendRefusedRun(const Comm& link, std::string_view bytes) {
  CommState& comm = link.state;
  SetIdleTicks(link.timer, 1);
  // The serial driver gives up when the stall reaches a minute, the link driver one tick later.
  const uint32_t limit =
      comm.Driver == CommDriver::kInternal ? kSendStallTicks : kSendStallTicks + 1;
  for (;;) {
    bytes.remove_prefix(comm.send->AppendSome(bytes));
    if (bytes.empty()) return SendResult::kSent;
    if (CommWriteOut(comm) > 0) {
      SetIdleTicks(link.timer, 1);
      continue;
    }
    EndIfTerminationRequested(link.session, link.waiter);
    if (!CarrierDetect(link)) return SendResult::kCarrierLost;
    if (IdleTicks(link.timer) >= limit) return SendResult::kStalled;
    uint32_t until = link.timer.state.IdleBaseTick + limit;
    // CTS cannot be waited on: a serial line held back by it is looked at again each tick.
    if (comm.Driver == CommDriver::kInternal) until = std::min(until, TickCount(link.timer) + 1);
    WaitForDriver(link, until);
  }
}

}  // namespace

void EndIfTerminationRequested(DoorSession& session, const Waiter& waiter) {
  if (int signal = waiter.TerminationSignal()) {
    session.Ended = TerminalEnd::kTerminationSignal;
    EndProgram(128 + signal);
  }
}

SendResult CommSendChar(const Comm& comm, uint8_t ch) {
  const char byte = static_cast<char>(ch);
  return CommSendBytes(comm, std::string_view(&byte, 1));
}

SendResult CommSendBytes(const Comm& link, std::string_view bytes) {
  if (bytes.empty()) return SendResult::kSent;
  CommState& comm = link.state;
  if (comm.Driver == CommDriver::kNone) return SendResult::kSent;
  // What the buffer takes at once needs no clock: the idle count restarts when the bytes leave.
  SendResult result = SendResult::kSent;
  if (!comm.send->TryAppend(bytes)) result = SendRefusedRun(link, bytes);
  NoteCharactersSent(link.timer.state);
  return result;
}

bool CommCharReady(CommState& comm) {
  if (comm.Driver == CommDriver::kNone) return false;
  FillRing(comm);
  return comm.RxCount > 0;
}

uint8_t CommReadChar(CommState& comm) {
  if (!CommCharReady(comm)) return 0;
  uint8_t byte = static_cast<uint8_t>(comm.RxBuffer[comm.RxTail - 1u]);
  comm.RxTail = comm.RxTail == comm.RxSize ? 1 : static_cast<uint16_t>(comm.RxTail + 1);
  --comm.RxCount;
  return byte;
}

void CommPurgeInput(CommState& comm) {
  if (comm.Driver == CommDriver::kNone) return;
  // What has already arrived at the host counts as typed: it goes too, chunk by chunk until the
  // line has no more, within a bound so that a caller who never stops sending cannot hold it.
  constexpr int kMostChunksPurged = 64;
  // Keys typed while the door worked since the line was last found quiet go too.
  comm.device->ReadAfresh();
  char discarded[kReceiveChunk];
  for (int chunk = 0; chunk < kMostChunksPurged; ++chunk) {
    const size_t room = ReadRoom(comm);
    if (room == 0 || comm.device->ReadIn(discarded, room, *comm.send) < room) break;
  }
  comm.RxHead = comm.RxTail;
  comm.RxCount = 0;
  comm.decoder = {};
}

bool CarrierDetect(const Comm& link) {
  DoorSession& s = link.session;
  if (s.Local || !s.CheckCarrier) return true;
  CommState& comm = link.state;
  if (comm.Driver == CommDriver::kNone) return true;
  bool present = !link.waiter.HangupReceived() && comm.device->Carrier();
  if (!present) s.HungUp = true;
  return present;
}

void HangUp(const Comm& link) {
  DoorSession& s = link.session;
  CommState& comm = link.state;
  if (s.Local || comm.Driver == CommDriver::kNone) return;
  s.HungUp = true;
  CommWriteOut(comm);
  comm.device->DropLine();
  if (comm.Driver != CommDriver::kInternal) return;
  uint32_t until = TickCount(link.timer) + kHangUpTicks;
  while (TickCount(link.timer) < until) {
    WaitSet set;
    set.deadlineMicros = MicrosAtTick(link.timer, until);
    link.waiter.Wait(set);
    comm.device->DropLine();
  }
}

void CommWriteOutSent(const Comm& link) {
  SettleIdleTicks(link.timer);
  if (link.state.device) CommWriteOut(link.state);
}

void CommWaitOn(CommState& comm, WaitSet& set, size_t& readCount, int64_t retryMicros) {
  if (!comm.device) return;
  // A full buffer is not read into (FillRing): waiting on input would wake at once, every time.
  if (comm.device->ReadDescriptor() >= 0 && ReadRoom(comm) > 0)
    set.readDescriptors[readCount++] = comm.device->ReadDescriptor();
  if (comm.send->empty()) return;
  set.writeDescriptor = comm.device->WriteDescriptor();
  if (set.writeDescriptor < 0) set.WakeBy(retryMicros);
}

}  // namespace talmo
