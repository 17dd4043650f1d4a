// Output and colour on both sides: the remote caller (through the comm layer) and the local
// console. Each request is turned into the bytes of a side's mode by pure code
// (terminal_bytes.h), then written: one send per request and side, never byte by byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "doorkit/terminal/local_render.h"
#include "doorkit/terminal/terminal_bytes.h"

namespace talmo {

struct Door;

struct OutputState {
  // The door window, shared by both sides; ANSI and AVATAR requests are translated through it.
  uint8_t WindowLeft = 1, WindowTop = 1, WindowRight = 80, WindowBottom = 24;
  uint8_t RemoteAttr = 7;
  uint8_t LocalAttr = 7;
  uint8_t StartupAttr = 7;
  // Written after 16h 17h at the end of a status line on a local AVATAR console.
  uint8_t LocalAvatarWindow = 0;
  // Whether the direct console would write into video memory (kept for the multitasker rule).
  bool DirectVideo = true;
  // What the local terminal shows of the direct console screen.
  LocalRenderState render;
  // Installed by the door: a clear has erased the console row the status line lives on.
  std::function<void()> statusRowErased;
};

// Terminal unit start-up: raw mode, attributes from the console, exit step installed.
void StartTerminal(Door& door);

// What the console shows of a text the caller is sent.
enum class ConsoleCopy : uint8_t {
  kAsIs,
  // Asterisks in a remote session (a password: the SysOp's screen may be watched by others).
  kMasked,
};

// Text to both sides (CR LF appended when newline is set), untranslated.
void DoorWrite(Door& door, std::string_view text, bool newline = false,
               ConsoleCopy copy = ConsoleCopy::kAsIs);
// Bytes to the caller through the comm layer, in order.
void RemoteSend(Door& door, std::string_view text);
// Text to the local console: onto the virtual screen in the direct console mode (drawn on the
// terminal by DrawLocalScreen), through to the terminal in one write otherwise.
void LocalWrite(Door& door, std::string_view text);
// Foreground and blink on each side: colourAttr where the side shows colour, monoAttr otherwise.
void DoorSetColor(Door& door, uint8_t colourAttr, uint8_t monoAttr = 7);
// DoorSetColor with one attribute for colour and monochrome.
void DoorSetAttr(Door& door, uint8_t attr);
// Background colour 0-7 on each side.
void DoorSetBackground(Door& door, uint8_t colour);
// Cursor to (col, row), 1-based within the door window.
void DoorGotoXY(Door& door, int col, int row);
// Clears the door window on each side (redrawing the status line when the clear erased it).
void DoorClearScreen(Door& door);
// Clears from the cursor to the end of the line on each side.
void DoorClearEol(Door& door);
// Sets the door window and homes the cursor in it.
void DoorWindow(Door& door, int x1, int y1, int x2, int y2);
// Re-routes the local output to another mode (1 ASCII, 2 ANSI, 3 AVATAR, 4 direct console).
void SetLocalDisplayMode(Door& door, uint8_t mode);

// Clears the local console window whatever the local mode (used by DoorAbort).
void LocalClearWindow(Door& door);
// Draws what changed on the virtual screen onto the local terminal in one write. The direct
// console's requests only change the virtual screen; this runs wherever buffered output is
// written out (before every wait and at the end), so a whole screen costs one system call.
void DrawLocalScreen(Door& door);
// Writes bytes to the local terminal as they are; a failure ends the program.
void WriteLocalTerminal(Door& door, std::string_view bytes);

// Foreground request on the local side alone, acting on the console in the direct mode;
// returns the bytes for a terminal mode instead of writing them.
RequestBytes LocalForegroundRequest(Door& door, uint8_t attr);
// Background request on the local side alone, likewise.
RequestBytes LocalBackgroundRequest(Door& door, uint8_t colour);

}  // namespace talmo
