#include "doorkit/terminal/output.h"

#include <algorithm>

#include "doorkit/terminal/door.h"

namespace talmo {
namespace {

// The longest text one DoorWrite sends; a line end asked for always follows it whole.
constexpr size_t kLongestWrite = 255;

bool RemoteActive(const Door& door) { return !door.session.Local; }
bool LocalActive(const Door& door) { return door.session.Local || door.session.LocalEcho; }
// Local output that someone can see: without a console (a door the BBS started with no screen
// for the SysOp) no copy of it is kept; the window bookkeeping still follows LocalActive.
bool LocalShown(const Door& door) { return LocalActive(door) && door.platform.console.Present(); }
uint8_t RemoteMode(const Door& door) { return door.session.Display.RemoteEmulation; }
uint8_t LocalMode(const Door& door) { return door.session.Display.LocalDisplay; }
bool LocalDirect(const Door& door) { return LocalMode(door) == kModeDirect; }
bool AnsiOrAvatar(uint8_t mode) { return mode == kModeAnsi || mode == kModeAvatar; }

WindowBox DoorWindowBox(const Door& door) {
  const OutputState& o = door.output;
  return {o.WindowLeft, o.WindowTop, o.WindowRight, o.WindowBottom};
}

uint8_t SideAttr(bool colour, uint8_t colourAttr, uint8_t monoAttr) {
  return colour ? colourAttr : monoAttr;
}

void TerminalExitStep(Door& door) {
  LocalScreen& screen = door.screen;
  OutputState& o = door.output;
  screen.attr = o.StartupAttr;
  screen.SetWindow(1, 1, LocalScreen::kColumns, LocalScreen::kRows);
  screen.GotoXY(1, LocalScreen::kRows);
  screen.ClearEol();
  screen.attr = o.StartupAttr;
  ConsoleDevice& console = door.platform.console;
  if (console.Terminal()) {
    // The terminal is left in its own colours, the cursor on the emptied bottom row.
    std::string bytes;
    if (LocalDirect(door)) {
      bytes = RenderScreenChanges(o.render, screen, console.Utf8()) + "\x1b[0m";
    } else if (AnsiOrAvatar(LocalMode(door))) {
      bytes = "\x1b[0m\x1b[25;1H\x1b[K";
    }
    // A console that cannot be written at the end has nothing more to lose.
    console.Write(bytes);
  }
  console.Restore();
  door.terminalRestored = true;
}

}  // namespace

void StartTerminal(Door& door) {
  MultitaskerKind kind = door.tasker.Kind;
  door.output.DirectVideo = kind == MultitaskerKind::kDos || kind == MultitaskerKind::kDos5;
  uint8_t attr = door.screen.attr;
  door.output.StartupAttr = door.output.LocalAttr = door.output.RemoteAttr = attr;
  door.platform.console.EnterRawMode();
  door.exits.Install("terminal", [&door] { TerminalExitStep(door); });
}

void WriteLocalTerminal(Door& door, std::string_view bytes) {
  if (bytes.empty() || !door.platform.console.Present()) return;
  int error = door.platform.console.Write(bytes);
  if (error != 0) RunTimeError(error, "writing to the local console");
}

void DrawLocalScreen(Door& door) {
  ConsoleDevice& console = door.platform.console;
  if (!console.Terminal()) {
    door.screen.pendingBells = 0;
    return;
  }
  // A terminal newly attached, or one that missed some of the drawing, is drawn whole.
  if (LocalDirect(door) && console.TakeRedrawNeeded()) door.output.render.shownValid = false;
  WriteLocalTerminal(door, RenderScreenChanges(door.output.render, door.screen, console.Utf8()));
}

namespace {

// Which sides one request reaches, decided once for it.
struct Route {
  bool caller;
  bool console;
};

Route RouteOf(const Door& door) { return {RemoteActive(door), LocalShown(door)}; }

// What the console shows of a text: the text itself, bells taken out on a quiet console, or
// asterisks for what only the caller may read.
void ConsoleText(Door& door, std::string_view text, std::string_view lineEnd, ConsoleCopy copy) {
  std::string line;
  line.reserve(text.size() + lineEnd.size());
  const bool masked = copy == ConsoleCopy::kMasked && !door.session.Local;
  for (char c : text) {
    // A quiet local console keeps the caller's bells but does not ring itself.
    if (c == '\a' && door.session.QuietLocal && !masked) continue;
    line += masked ? '*' : c;
  }
  line += lineEnd;
  LocalWrite(door, line);
}

}  // namespace

// Where the caller's bytes leave the door: every request for the caller comes through here.
void RemoteSend(Door& door, std::string_view text) { CommSendBytes(door, text); }

void LocalWrite(Door& door, std::string_view text) {
  ConsoleDevice& console = door.platform.console;
  // Without a console (a door the BBS started with no screen for the SysOp) no copy of the text
  // can ever be seen: the console screen is not kept.
  if (!console.Present()) return;
  if (LocalDirect(door)) {
    door.screen.Write(text);
    // Without a terminal to draw on (a pipe, a log), the text itself is the useful copy.
    if (console.Terminal()) return;
    door.screen.pendingBells = 0;
  }
  WriteLocalTerminal(door, Cp437ToTerminal(text, console.Utf8()));
}

void DoorWrite(Door& door, std::string_view text, bool newline, ConsoleCopy copy) {
  // A text of at most 255 characters, and its line end with it in one run: a line end cut in
  // half would leave the caller's cursor on the line it was meant to leave.
  const std::string_view bytes = text.substr(0, kLongestWrite);
  const std::string_view lineEnd = newline ? "\r\n" : "";
  const Route route = RouteOf(door);
  if (route.caller) RemoteSend(door, std::string(bytes) + std::string(lineEnd));
  if (route.console) ConsoleText(door, bytes, lineEnd, copy);
}

RequestBytes LocalForegroundRequest(Door& door, uint8_t attr) {
  uint8_t before = door.output.LocalAttr;
  RequestBytes bytes = ForegroundRequestBytes(LocalMode(door), door.output.LocalAttr, attr);
  uint8_t f = attr & 0x8F;
  if (LocalDirect(door) && f != (before & 0x8F))
    door.screen.attr = static_cast<uint8_t>((door.screen.attr & 0x70) | f);
  return bytes;
}

RequestBytes LocalBackgroundRequest(Door& door, uint8_t colour) {
  uint8_t before = door.output.LocalAttr;
  RequestBytes bytes = BackgroundRequestBytes(LocalMode(door), door.output.LocalAttr, colour);
  uint8_t c = colour & 7;
  if (LocalDirect(door) && c * 16 != (before & 0x70))
    door.screen.attr = static_cast<uint8_t>((door.screen.attr & 0x8F) | (c * 16));
  return bytes;
}

void DoorSetColor(Door& door, uint8_t colourAttr, uint8_t monoAttr) {
  const Route route = RouteOf(door);
  const DisplayMode& display = door.session.Display;
  if (route.caller)
    RemoteSend(door, ForegroundRequestBytes(RemoteMode(door), door.output.RemoteAttr,
                                            SideAttr(display.RemoteColour, colourAttr, monoAttr)));
  if (route.console)
    WriteLocalTerminal(
        door, LocalForegroundRequest(door, SideAttr(display.LocalColour, colourAttr, monoAttr)));
}

void DoorSetAttr(Door& door, uint8_t attr) { DoorSetColor(door, attr, attr); }

void DoorSetBackground(Door& door, uint8_t colour) {
  const Route route = RouteOf(door);
  if (route.caller)
    RemoteSend(door, BackgroundRequestBytes(RemoteMode(door), door.output.RemoteAttr, colour));
  if (route.console) WriteLocalTerminal(door, LocalBackgroundRequest(door, colour));
}

void DoorGotoXY(Door& door, int col, int row) {
  const Route route = RouteOf(door);
  const int screenRow = door.output.WindowTop + row - 1;
  const int screenColumn = door.output.WindowLeft + col - 1;
  if (route.caller) RemoteSend(door, GotoBytes(RemoteMode(door), screenRow, screenColumn));
  if (!route.console) return;
  if (LocalDirect(door)) {
    door.screen.GotoXY(col, row);
  } else {
    WriteLocalTerminal(door, GotoBytes(LocalMode(door), screenRow, screenColumn));
  }
}

void DoorClearScreen(Door& door) {
  const WindowBox window = DoorWindowBox(door);
  const int screenLines = door.session.ScreenLines;
  const Route route = RouteOf(door);
  if (route.caller)
    RemoteSend(door, ClearScreenBytes(RemoteMode(door), window, door.output.RemoteAttr, screenLines,
                                      false));
  if (route.console) {
    if (LocalDirect(door)) {
      door.screen.ClearWindow();
    } else {
      WriteLocalTerminal(door, ClearScreenBytes(LocalMode(door), window, door.output.LocalAttr,
                                                screenLines, true));
    }
  }
  // The clear reached row 25 of the local screen, where the status line lives.
  bool erasedStatus = (LocalMode(door) == kModeAnsi && window.bottom >= screenLines) ||
                      (LocalDirect(door) && door.screen.windowBottom - 1 >= screenLines);
  if (door.session.UserNameKnown && !door.session.Local && erasedStatus &&
      door.output.statusRowErased)
    door.output.statusRowErased();
}

void DoorClearEol(Door& door) {
  const Route route = RouteOf(door);
  if (route.caller) RemoteSend(door, ClearEolBytes(RemoteMode(door)));
  if (!route.console) return;
  if (LocalDirect(door)) {
    door.screen.ClearEol();
  } else {
    WriteLocalTerminal(door, ClearEolBytes(LocalMode(door)));
  }
}

void DoorWindow(Door& door, int x1, int y1, int x2, int y2) {
  bool translated = (LocalActive(door) && AnsiOrAvatar(LocalMode(door))) ||
                    (RemoteActive(door) && AnsiOrAvatar(RemoteMode(door)));
  if (translated) {
    OutputState& o = door.output;
    o.WindowLeft = static_cast<uint8_t>(x1);
    o.WindowTop = static_cast<uint8_t>(y1);
    o.WindowRight = static_cast<uint8_t>(std::max(x1, std::min(80, x2)));
    o.WindowBottom = static_cast<uint8_t>(std::max(y1, std::min(24, y2)));
  }
  // With a caller, the console's last row is the status line's whatever the caller's screen
  // length: a window over it would clear and scroll it away.
  const int lastRow = door.session.Local ? LocalScreen::kRows : LocalScreen::kRows - 1;
  if (LocalActive(door) && LocalDirect(door))
    door.screen.SetWindow(x1, y1, x2, std::min(lastRow, y2));
  DoorGotoXY(door, 1, 1);
}

void SetLocalDisplayMode(Door& door, uint8_t mode) {
  // What the direct console still owes the terminal is drawn before other bytes follow it.
  if (LocalDirect(door) && mode != kModeDirect) DrawLocalScreen(door);
  door.session.Display.LocalDisplay = mode;
  if (mode == kModeDirect) {
    MultitaskerKind kind = door.tasker.Kind;
    door.output.DirectVideo = kind == MultitaskerKind::kDos || kind == MultitaskerKind::kDos5;
    // The terminal holds whatever the other mode wrote: draw the whole screen next time.
    door.output.render = LocalRenderState{};
    return;
  }
  door.output.DirectVideo = false;
  if (mode == kModeAvatar) {
    door.output.LocalAvatarWindow = 0;
    WriteLocalTerminal(door, AvatarLocalSetupBytes());
  }
}

void LocalClearWindow(Door& door) {
  door.screen.ClearWindow();
  if (!LocalDirect(door) && door.platform.console.Terminal()) {
    WriteLocalTerminal(door, "\x1b[2J\x1b[H");
  }
}

}  // namespace talmo
