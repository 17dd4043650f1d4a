// Output and colour on both sides: the remote caller (through the comm layer) and the local
// console. Each request is turned into the bytes of a side's mode by pure code
// (terminal_bytes.h), then handed to the side: one send per request and side, never byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/terminal/comm.h"
#include "doorkit/terminal/local_render.h"
#include "doorkit/terminal/local_screen.h"
#include "doorkit/terminal/session_record.h"
#include "doorkit/terminal/terminal_bytes.h"
#include "platform/console_device.h"

namespace talmo {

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
  // From start-up, the copy for a console that is not a terminal (a pipe, a file) is gathered in
  // consoleHeld and written when the door flushes or waits, not request by request.
  bool gatherConsole = false;
  std::string consoleHeld;
  // Set when the terminal unit's exit step has run.
  bool terminalRestored = false;
};

// Which sides the requests made through an output context reach.
enum class Sides : uint8_t {
  // Both, as the session has them: the caller unless the session is local, the console when
  // it is local or echoes the caller's screen.
  kBoth,
  // The SysOp's console alone: what the caller could do nothing about.
  kConsoleOnly,
  // The caller alone, when there is one.
  kCallerOnly,
};

// The output layer's context: its state, the console screen, the session's display modes, and
// the two sides it writes to, the console and the caller's comm layer.
struct Output {
  DoorSession& session;
  OutputState& state;
  LocalScreen& screen;
  ConsoleDevice& console;
  Comm comm;
  Sides sides = Sides::kBoth;
};

// The same context with its requests sent to the given sides only.
Output OnlyTo(const Output& out, Sides sides);

// Terminal unit start-up: raw mode, attributes from the console, exit step installed.
void StartTerminal(const Output& out);

// What the console shows of a text the caller is sent.
enum class ConsoleCopy : uint8_t {
  kAsIs,
  // Asterisks in a remote session (a password: the SysOp's screen may be watched by others).
  kMasked,
};

// Text to both sides (CR LF appended when newline is set), untranslated.
void DoorWrite(const Output& out, std::string_view text, bool newline = false,
               ConsoleCopy copy = ConsoleCopy::kAsIs);
// Bytes to the caller through the comm layer, in order: the one place where the caller's bytes
// leave the door. A send the caller never takes, or a caller gone meanwhile, ends the program.
void RemoteSend(const Output& out, std::string_view text);
// Text to the local console: onto the virtual screen in the direct console mode (drawn on the
// terminal by DrawLocalScreen), through to the terminal otherwise.
void LocalWrite(const Output& out, std::string_view text);
// Foreground and blink on each side: colourAttr where the side shows colour, monoAttr otherwise.
void DoorSetColor(const Output& out, uint8_t colourAttr, uint8_t monoAttr = 7);
// DoorSetColor with one attribute for colour and monochrome.
void DoorSetAttr(const Output& out, uint8_t attr);
// Background colour 0-7 on each side.
void DoorSetBackground(const Output& out, uint8_t colour);
// Cursor to (col, row), 1-based within the door window.
void DoorGotoXY(const Output& out, int col, int row);
// Clears the door window on each side; true when the clear erased the console's status row
// (which the door then draws again).
[[nodiscard]] bool ClearBothSides(const Output& out);
// Clears from the cursor to the end of the line on each side.
void DoorClearEol(const Output& out);
// Sets the door window and homes the cursor in it.
void DoorWindow(const Output& out, int x1, int y1, int x2, int y2);
// Re-routes the local output to another mode (1 ASCII, 2 ANSI, 3 AVATAR, 4 direct console).
void SetLocalDisplayMode(const Output& out, uint8_t mode);

// Clears the local console window whatever the local mode.
void LocalClearWindow(const Output& out);
// The console's notice that the caller is given up (timed out, or the carrier gone when
// carrierPresent is false), then the end of the program with that reason.
[[noreturn]] void EndWithTimeoutNotice(const Output& out, TerminalEnd reason, bool carrierPresent);
// Writes out what the console has been given: what changed on the virtual screen, drawn onto
// the local terminal in one write, or the gathered copy for a pipe or a file. The direct
// console's requests only change the virtual screen; this runs wherever buffered output is
// written out (before every wait and at the end), so a whole screen costs one system call.
void DrawLocalScreen(const Output& out);
// Bytes for the local terminal as they are (gathered for a pipe or a file); a failure to write
// them ends the program.
void WriteLocalTerminal(const Output& out, std::string_view bytes);

// Foreground request on the local side alone, acting on the console in the direct mode;
// returns the bytes for a terminal mode instead of writing them.
RequestBytes LocalForegroundRequest(const Output& out, uint8_t attr);
// Background request on the local side alone, likewise.
RequestBytes LocalBackgroundRequest(const Output& out, uint8_t colour);

}  // namespace talmo
