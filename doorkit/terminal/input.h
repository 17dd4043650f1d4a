// Input from both sides, idle time-outs, carrier checks and the SysOp's function keys.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "doorkit/terminal/keys.h"

namespace talmo {

struct Door;

struct InputState {
  // IdleTicks counts from this tick (IdleTicks = TickCount - IdleBaseTick).
  uint32_t IdleBaseTick = 0;
  // Keys from the local keyboard, decoded, not yet taken.
  std::deque<Key> localKeys;
  KeyDecoder decoder;
  bool localEnded = false;
};

uint32_t IdleTicks(Door& door);
void SetIdleTicks(Door& door, uint32_t ticks);

char DoorReadKey(Door& door);
void DoorReadLine(Door& door, std::string& line);
void DoorFlushInput(Door& door);
bool LocalKeyReady(Door& door);
void SysOpKey(Door& door, uint8_t scanCode);
// 0 lost carrier (or a send that did not complete), 1 idle caller; never returns.
[[noreturn]] void DoorAbort(Door& door, int reason);

// Ends the program when SIGTERM/SIGINT arrived (exit steps run); marks SIGHUP as lost carrier.
void CheckSignals(Door& door);

}  // namespace talmo
