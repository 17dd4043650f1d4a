// Placeholder input: local keys only.
#include "doorkit/terminal/input.h"

#include "doorkit/terminal/door.h"

namespace talmo {

uint32_t IdleTicks(Door& door) { return TickCount(door) - door.input.IdleBaseTick; }
void SetIdleTicks(Door& door, uint32_t ticks) { door.input.IdleBaseTick = TickCount(door) - ticks; }

void CheckSignals(Door& door) {
  if (door.platform.waiter.TerminationRequested()) EndProgram(0);
}

bool LocalKeyReady(Door& door) {
  std::string bytes;
  if (!door.platform.console.ReadAvailable(&bytes)) door.input.localEnded = true;
  std::vector<Key> keys;
  door.input.decoder.Feed(bytes, keys);
  for (const Key& key : keys) door.input.localKeys.push_back(key);
  while (!door.input.localKeys.empty() && door.input.localKeys.front().character == 0) {
    uint8_t scan = door.input.localKeys.front().scanCode;
    door.input.localKeys.pop_front();
    SysOpKey(door, scan);
  }
  return !door.input.localKeys.empty();
}

char DoorReadKey(Door& door) {
  SetIdleTicks(door, 0);
  while (!LocalKeyReady(door)) {
    if (door.input.localEnded) DoorAbort(door, 0);
    CheckSignals(door);
    GiveUpSlice(door);
  }
  char c = static_cast<char>(door.input.localKeys.front().character);
  door.input.localKeys.pop_front();
  SetIdleTicks(door, 0);
  return c;
}

void DoorReadLine(Door& door, std::string& line) {
  line.clear();
  for (;;) {
    char c = DoorReadKey(door);
    if (c == '\r') break;
    if (c >= 0x20 && c <= 0x7E) {
      if (line.size() < 255) line += c;
      DoorWrite(door, std::string(1, c));
    } else if (c == 8 && !line.empty()) {
      line.pop_back();
      DoorWrite(door, "\b \b");
    }
  }
  DoorWrite(door, "", true);
}

void DoorFlushInput(Door& door) {
  while (LocalKeyReady(door)) door.input.localKeys.pop_front();
  if (!door.session.Local) CommPurgeInput(door);
}

void SysOpKey(Door&, uint8_t) {}

void DoorAbort(Door& door, int) {
  LocalWrite(door, "Program timeout.  ");
  LocalWrite(door, CarrierDetect(door) ? "No input for 2 minutes.\r\n" : "Carrier Dropped.\r\n");
  LocalWrite(door, "Returning control to BBS.\r\n");
  EndProgram(0);
}

}  // namespace talmo
