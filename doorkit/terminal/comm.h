// The comm layer: one small interface over the link driver (the BBS's connection, in the role
// of a FOSSIL driver) and the serial driver (the COM device, in the role of the internal UART
// driver).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/comm_device.h"

namespace talmo {

struct Door;

enum class CommDriver : uint8_t { kNone, kInternal, kFossil };

struct CommState {
  CommDriver Driver = CommDriver::kNone;
  std::string Description = " No Comm";
  bool Opened = false;
  // Receive ring, 1-based positions.
  std::string RxBuffer = std::string(1024, ' ');
  uint16_t RxSize = 1024;
  uint16_t RxCount = 0;
  uint16_t RxHead = 1;
  uint16_t RxTail = 1;
  std::unique_ptr<CommDevice> device;
};

// 0, 31 when a required link driver does not answer, 255 on a second call.
int CommOpen(Door& door);
void CommSendChar(Door& door, uint8_t ch);
// Sends a run of bytes with the same rules as CommSendChar, in one step where the driver can.
void CommSendBytes(Door& door, std::string_view bytes);
bool CommCharReady(Door& door);
uint8_t CommReadChar(Door& door);
void CommPurgeInput(Door& door);
bool CarrierDetect(Door& door);
void HangUp(Door& door);
// Writes out buffered output (before every wait for input and at the end).
void CommFlush(Door& door);

}  // namespace talmo
