#include "doorkit/terminal/door.h"

#include <algorithm>

namespace talmo {
namespace {

// A flush takes what a terminal's input queue holds (4 KiB) and no more.
constexpr size_t kFlushMostLocalKeys = 4096;
// Times LocalKeyReady reads again after a read that brought only function keys.
constexpr size_t kMostLocalReadRounds = 64;

// Takes the ordinary key that LocalKeyReady found.
char TakeLocalCharacter(Door& door) {
  return static_cast<char>(TakeLocalKey(door.input).character);
}

// The local session's wait: no time-out and no carrier, only the keyboard.
char WaitForLocalKey(Door& door) {
  for (;;) {
    CheckSignals(door);
    // Keys already in the buffer are looked at before blocking: the wait would not see them.
    if (LocalKeyReady(door)) return TakeLocalCharacter(door);
    if (door.input.localEnded) DoorAbort(door, 0);
    GiveUpSlice(door);
  }
}

enum class WaitEnd { kCallerKey, kLocalKey, kIdle, kCarrierLost };

// The remote session's wait, until a key on either side, idleness up to the limit or a lost
// carrier, tested in that order.
WaitEnd WaitForEitherSide(Door& door, uint32_t idleLimit) {
  for (;;) {
    CheckSignals(door);
    if (CommCharReady(door.comm)) return WaitEnd::kCallerKey;
    if (LocalKeyReady(door)) return WaitEnd::kLocalKey;
    uint32_t idle = IdleTicks(door);
    if (idle >= idleLimit) return WaitEnd::kIdle;
    if (!CarrierPresent(door)) return WaitEnd::kCarrierLost;
    if (door.tasker.DosBusyFlag == 0) GiveUpSlice(door, TickCount(door) + (idleLimit - idle));
  }
}

char WaitForRemoteKey(Door& door) {
  WaitEnd end = WaitForEitherSide(door, kIdleBellTicks);
  if (end == WaitEnd::kIdle && CarrierPresent(door)) {
    // The bell goes to both sides; sending it restarts the idle count.
    DoorWrite(door, "\a");
    end = WaitForEitherSide(door, kIdleGiveUpTicks);
  }
  if (!CarrierPresent(door)) DoorAbort(door, 0);
  if (end == WaitEnd::kIdle) DoorAbort(door, 1);
  // The caller's character wins when both sides have one.
  if (CommCharReady(door.comm)) return static_cast<char>(CommReadChar(door.comm));
  return TakeLocalCharacter(door);
}

void NextStatusView(Door& door) {
  uint8_t& view = door.status.StatusView;
  static constexpr uint8_t kNext[4] = {2, 0, 3, 1};
  view = kNext[view & 3];
  DrawStatusLine(door);
}

void MoveTimeLeft(Door& door, int32_t ticks) {
  if (!door.session.TimeKnown) return;
  // 32-bit arithmetic that wraps, as the counter itself does.
  SetTimeLeftTicks(door, static_cast<int32_t>(static_cast<uint32_t>(TimeLeftTicks(door)) +
                                              static_cast<uint32_t>(ticks)));
  if (door.status.StatusView == 1) DrawStatusLine(door);
}

// F9: line noise and a bell to the caller, then the line is dropped.
[[noreturn]] void HangUpOnCaller(Door& door) {
  door.session.Ended = TerminalEnd::kSysopHungUp;
  if (!door.session.Local) {
    uint32_t count = 8 + static_cast<uint32_t>(door.rng() % 15);
    for (uint32_t i = 0; i < count; ++i)
      DoorWrite(door, std::string(1, static_cast<char>(33 + door.rng() % 222)));
    DoorWrite(door, "\a");
    HangUp(door);
  }
  EndProgram(0);
}

[[noreturn]] void TerminateBySysOp(Door& door) {
  door.session.Ended = TerminalEnd::kSysopTerminated;
  DoorWindow(door, 1, 1, 80, door.session.ScreenLines);
  DoorClearScreen(door);
  DoorWrite(door, "The SysOp has terminated this program.", true);
  DoorWrite(door, "Please standby as control returns to the BBS.");
  EndProgram(0);
}

}  // namespace

void CommFlush(Door& door) {
  // The console's copy goes out first: the caller's bytes are the last thing written before a
  // wait, so a caller who answers them finds the door waiting.
  DrawLocalScreen(door);
  CommWriteOutSent(door);
}

void GiveUpSlice(Door& door, uint32_t deadlineTick) {
  // Kinds 1-4 would call their multitasker at most once in 4 ticks; the host's way of giving
  // up the processor is the blocking wait below, which every kind makes, so that a wait never
  // turns into a busy loop.
  if (door.tasker.Kind != MultitaskerKind::kDos) ThrottledSliceDue(door);
  WaitSet set;
  if (deadlineTick != 0) set.deadlineMicros = MicrosAtTick(door, deadlineTick);
  CommDevice* link = door.comm.device.get();
  // Asked before anything probes the link: the flush just below may itself find a hang-up. A
  // link with a descriptor to wait on is not known lost, which is all the carrier check would
  // add; only a link without one is asked.
  const bool linkWaitedOn = link != nullptr && link->ReadDescriptor() >= 0;
  const bool hadCarrier = linkWaitedOn || (link != nullptr && link->Carrier());
  CommFlush(door);
  const bool carrier = link != nullptr && link->Carrier();
  // The caller went away: the link is then left out of any wait (it would report hang-up at
  // once, every time), and this wait, which has nothing left to end it, is not made.
  if (hadCarrier && !carrier) return;

  size_t count = 0;
  // A keyboard at its end stays readable for ever: it is no longer waited on.
  if (!door.input.localEnded && door.platform.console.InputDescriptor() >= 0)
    set.readDescriptors[count++] = door.platform.console.InputDescriptor();
  if (carrier) CommWaitOn(door.comm, set, count, MicrosAtTick(door, TickCount(door) + 1));
  if (const int64_t escape = LocalKeyDeadlineMicros(door); escape >= 0) set.WakeBy(escape);
  door.platform.waiter.Wait(set);
}

void DoorClearScreen(Door& door) {
  if (ClearBothSides(door)) DrawStatusLine(door);
}

bool LocalKeyReady(Door& door) {
  std::deque<Key>& keys = door.input.localKeys;
  // Function keys leave the buffer as they are acted on, so a burst of them longer than it is
  // read here in one go; a few rounds only, so that a flood of them cannot hold the door.
  for (size_t round = 0; round < kMostLocalReadRounds; ++round) {
    const bool took = ReadLocalKeyboard(door);
    while (!keys.empty() && keys.front().character == 0) {
      uint8_t scanCode = keys.front().scanCode;
      keys.pop_front();
      SysOpKey(door, scanCode);
    }
    if (!keys.empty() || !took) break;
  }
  return !keys.empty();
}

char DoorReadKey(Door& door) {
  SetIdleTicks(door, 0);
  char key = door.session.Local ? WaitForLocalKey(door) : WaitForRemoteKey(door);
  SetIdleTicks(door, 0);
  return key;
}

void DoorReadLine(Door& door, std::string& line) {
  line.clear();
  for (;;) {
    char key = DoorReadKey(door);
    if (key == '\r') break;
    if (key >= 0x20 && key <= 0x7E) {
      if (line.size() < 255) line += key;
      DoorWrite(door, std::string(1, key));
    } else if ((key == 0x08 || key == 0x7F) && !line.empty()) {
      // Telnet clients and terminals send DEL for the Backspace key.
      line.pop_back();
      DoorWrite(door, "\b \b");
    }
  }
  DoorWrite(door, "", true);
}

void DoorFlushInput(Door& door) {
  // Bounded: a keyboard that never stops would keep the door here for ever.
  for (size_t taken = 0; taken < kFlushMostLocalKeys && LocalKeyReady(door); ++taken)
    TakeLocalKey(door.input);
  if (!door.session.Local) CommPurgeInput(door.comm);
}

void SysOpKey(Door& door, uint8_t scanCode) {
  switch (scanCode) {
    case kScanF2:
      if (!door.session.Local) NextStatusView(door);
      break;
    case kScanF7:
      MoveTimeLeft(door, -static_cast<int32_t>(kTicksPerMinute));
      break;
    case kScanF8:
      MoveTimeLeft(door, static_cast<int32_t>(kTicksPerMinute));
      break;
    case kScanF9:
      HangUpOnCaller(door);
    case kScanF10:
      TerminateBySysOp(door);
    default:
      break;
  }
}

void DoorMissingFile(Door& door, std::string_view name) {
  DoorWindow(door, 1, 1, 80, door.session.ScreenLines);
  DoorClearScreen(door);
  DoorSetColor(door, 3, 7);
  DoorSetBackground(door, 0);
  DoorWrite(door, "Unable to find the file : ");
  DoorSetAttr(door, 15);
  DoorWrite(door, CutTo(std::string(name), 79), true);
  DoorSetColor(door, 3, 7);
  DoorWrite(door, "Please notify SysOp.  Press almost any key to continue.");
  DoorFlushInput(door);
  DoorReadKey(door);
}

void DoorAbort(Door& door, int reason) {
  if (reason == 1) DoorWrite(door, "\a", true);
  const TerminalEnd end = reason == 1   ? TerminalEnd::kIdleTimeout
                          : reason == 2 ? TerminalEnd::kSendStalled
                                        : TerminalEnd::kCarrierLost;
  EndWithTimeoutNotice(door, end, CarrierPresent(door));
}

}  // namespace talmo
