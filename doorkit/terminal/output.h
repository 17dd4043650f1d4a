// Output and colour on both sides: the remote caller (through the comm layer) and the local
// console. Each request is turned into the bytes of a side's mode by pure code, then written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talmo {

struct Door;

struct OutputState {
  uint8_t WindowLeft = 1, WindowTop = 1, WindowRight = 80, WindowBottom = 24;
  uint8_t RemoteAttr = 7;
  uint8_t LocalAttr = 7;
  uint8_t StartupAttr = 7;
  uint8_t LocalAvatarWindow = 0;
};

// PC colour number to ANSI foreground number.
inline constexpr uint8_t AnsiColour[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                           30, 34, 32, 36, 31, 35, 33, 37};

// Terminal unit start-up: attributes from the console, exit step installed.
void StartTerminal(Door& door);

void DoorWrite(Door& door, std::string_view text, bool newline = false);
void RemoteSend(Door& door, std::string_view text);
void LocalWrite(Door& door, std::string_view text);
void DoorSetColor(Door& door, uint8_t colourAttr, uint8_t monoAttr = 7);
void DoorSetAttr(Door& door, uint8_t attr);
void DoorSetBackground(Door& door, uint8_t colour);
void DoorGotoXY(Door& door, int col, int row);
void DoorClearScreen(Door& door);
void DoorClearEol(Door& door);
void DoorWindow(Door& door, int x1, int y1, int x2, int y2);
void SetLocalDisplayMode(Door& door, uint8_t mode);

// Clears the local console window whatever the local mode (used by DoorAbort).
void LocalClearWindow(Door& door);

}  // namespace talmo
