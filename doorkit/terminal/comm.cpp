// Placeholder comm layer: no driver.
#include "doorkit/terminal/comm.h"

#include "doorkit/terminal/door.h"

namespace talmo {

int CommOpen(Door& door) {
  if (door.comm.Opened) return 255;
  door.comm.Opened = true;
  return 0;
}
void CommSendChar(Door&, uint8_t) {}
void CommSendBytes(Door& door, std::string_view bytes) {
  for (char c : bytes) CommSendChar(door, static_cast<uint8_t>(c));
}
bool CommCharReady(Door&) { return false; }
uint8_t CommReadChar(Door&) { return 0; }
void CommPurgeInput(Door&) {}
bool CarrierDetect(Door&) { return true; }
void HangUp(Door&) {}
void CommFlush(Door&) {}

}  // namespace talmo
