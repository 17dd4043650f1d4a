#include "doorkit/terminal/output.h"

#include <algorithm>
#include <array>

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

// Which sides one request reaches, decided once for it; each side then gets one encoder call.
struct Route {
  bool caller;
  bool console;
};

Route RouteOf(const Door& door) { return {RemoteActive(door), LocalShown(door)}; }

// Room for count bytes in the caller's send buffer, or nullptr (no link, or no room now).
[[gnu::always_inline]] inline char* CallerRoom(Door& door, size_t count) {
  return door.comm.Driver != CommDriver::kNone ? door.comm.send->Reserve(count) : nullptr;
}

// The first used bytes put at out, which CallerRoom gave for reserved bytes, are sent.
[[gnu::always_inline]] inline void CallerCommit(Door& door, char* out, size_t reserved,
                                                size_t used) {
  door.comm.send->Commit(out, reserved, used);
  if (used != 0) NoteCharactersSent(door.tasker);
}

// A run to the caller: straight into the send buffer when it has room, the usual case of a
// screen's dozens of short runs; through the comm layer's stall rules otherwise.
[[gnu::always_inline]] inline void CallerRun(Door& door, std::string_view text) {
  if (text.empty()) return;
  if (door.comm.Driver != CommDriver::kNone && door.comm.send->TryAppend(text)) {
    NoteCharactersSent(door.tasker);
    return;
  }
  CommSendBytes(door, text);
}

// The request built aside and sent as a run (a full buffer, a doubling one, no link), then the
// rest of the request. Kept out of line, since the requests of a screen nearly always find room
// in place.
template <typename Put, typename Then>
[[gnu::noinline]] void CallerRequestAside(Door& door, Put put, Then then) {
  CallerRun(door, RequestBytes::Filled([&](char* out) { return put(door, out); }));
  then(door);
}

// A short request for the caller, encoded in place when the buffer has room for the longest
// one, otherwise built aside; then runs what follows it (the console's side) either way. Both
// are handed the door rather than holding it, so that they stay small.
template <typename Put, typename Then>
[[gnu::always_inline]] inline void CallerRequest(Door& door, Put put, Then then) {
  if (char* out = CallerRoom(door, RequestBytes::kCapacity)) {
    CallerCommit(door, out, RequestBytes::kCapacity, put(door, out));
    then(door);
    return;
  }
  CallerRequestAside(door, put, then);
}

// What the console shows of a text: the text itself, bells taken out on a quiet console, or
// asterisks for what only the caller may read.
[[gnu::noinline]] void ConsoleText(Door& door, std::string_view bytes, std::string_view lineEnd,
                                   ConsoleCopy copy) {
  std::array<char, kLongestWrite + 2> line;
  size_t length = 0;
  const bool masked = copy == ConsoleCopy::kMasked && !door.session.Local;
  for (char c : bytes) {
    // A quiet local console keeps the caller's bells but does not ring itself.
    if (c == '\a' && door.session.QuietLocal && !masked) continue;
    line[length++] = masked ? '*' : c;
  }
  for (char c : lineEnd) line[length++] = c;
  LocalWrite(door, std::string_view(line.data(), length));
}

[[gnu::noinline]] void ConsoleForeground(Door& door, uint8_t attr) {
  WriteLocalTerminal(door, LocalForegroundRequest(door, attr));
}

[[gnu::noinline]] void ConsoleGoto(Door& door, int col, int row) {
  if (LocalDirect(door)) {
    door.screen.GotoXY(col, row);
  } else {
    WriteLocalTerminal(door, GotoBytes(LocalMode(door), door.output.WindowTop + row - 1,
                                       door.output.WindowLeft + col - 1));
  }
}

}  // namespace

void RemoteSend(Door& door, std::string_view text) { CallerRun(door, text); }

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

// A text and its line end as two runs, when the send buffer has no room for them in place; then
// what follows them.
template <typename Then>
[[gnu::noinline]] void CallerWriteAside(Door& door, std::string_view bytes,
                                        std::string_view lineEnd, Then then) {
  CallerRun(door, bytes);
  CallerRun(door, lineEnd);
  then(door, bytes, lineEnd);
}

namespace {

// The two sides of each request as small function objects: the caller's encoder (put in place or
// aside) and what the console then gets. Named rather than lambdas so that they can be asked to
// go inline, which keeps the usual way in place free of calls and of a stack frame.
struct ConsoleTextSide {
  bool shown;
  ConsoleCopy copy;
  [[gnu::always_inline]] void operator()(Door& door, std::string_view bytes,
                                         std::string_view lineEnd) const {
    if (shown) ConsoleText(door, bytes, lineEnd, copy);
  }
};

struct ConsoleForegroundSide {
  bool shown;
  uint8_t colourAttr;
  uint8_t monoAttr;
  [[gnu::always_inline]] void operator()(Door& door) const {
    if (shown)
      ConsoleForeground(door, SideAttr(door.session.Display.LocalColour, colourAttr, monoAttr));
  }
};

struct ConsoleGotoSide {
  bool shown;
  int col;
  int row;
  [[gnu::always_inline]] void operator()(Door& door) const {
    if (shown) ConsoleGoto(door, col, row);
  }
};

struct CallerForeground {
  uint8_t attr;
  [[gnu::always_inline]] size_t operator()(Door& door, char* out) const {
    return PutForegroundRequest(out, RemoteMode(door), door.output.RemoteAttr, attr);
  }
};

struct CallerGoto {
  int row;
  int column;
  [[gnu::always_inline]] size_t operator()(Door& door, char* out) const {
    return PutGoto(out, RemoteMode(door), row, column);
  }
};

}  // namespace

void DoorWrite(Door& door, std::string_view text, bool newline, ConsoleCopy copy) {
  // A text of at most 255 characters; a line end cut in half would leave the caller's cursor on
  // the line it was meant to leave.
  const std::string_view bytes = text.substr(0, kLongestWrite);
  const std::string_view lineEnd("\r\n", newline ? 2 : 0);
  const Route route = RouteOf(door);
  const ConsoleTextSide console{route.console, copy};
  if (!route.caller) return console(door, bytes, lineEnd);
  if (door.comm.Driver == CommDriver::kNone || !door.comm.send->TryAppendLine(bytes, newline))
    return CallerWriteAside(door, bytes, lineEnd, console);
  if (!bytes.empty() || newline) NoteCharactersSent(door.tasker);
  console(door, bytes, lineEnd);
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
  const ConsoleForegroundSide console{route.console, colourAttr, monoAttr};
  if (!route.caller) return console(door);
  CallerRequest(door,
                CallerForeground{SideAttr(door.session.Display.RemoteColour, colourAttr, monoAttr)},
                console);
}

void DoorSetAttr(Door& door, uint8_t attr) { DoorSetColor(door, attr, attr); }

void DoorSetBackground(Door& door, uint8_t colour) {
  const Route route = RouteOf(door);
  if (route.caller)
    CallerRun(door, BackgroundRequestBytes(RemoteMode(door), door.output.RemoteAttr, colour));
  if (route.console) WriteLocalTerminal(door, LocalBackgroundRequest(door, colour));
}

void DoorGotoXY(Door& door, int col, int row) {
  const Route route = RouteOf(door);
  const ConsoleGotoSide console{route.console, col, row};
  if (!route.caller) return console(door);
  CallerRequest(door, CallerGoto{door.output.WindowTop + row - 1, door.output.WindowLeft + col - 1},
                console);
}

void DoorClearScreen(Door& door) {
  const WindowBox window = DoorWindowBox(door);
  const int screenLines = door.session.ScreenLines;
  const Route route = RouteOf(door);
  if (route.caller)
    CallerRun(door, ClearScreenBytes(RemoteMode(door), window, door.output.RemoteAttr, screenLines,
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
  if (route.caller) CallerRun(door, ClearEolBytes(RemoteMode(door)));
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
