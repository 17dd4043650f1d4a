#include "doorkit/terminal/output.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "doorkit/terminal/door.h"
#include "doorkit/terminal/status.h"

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
  WriteLocalTerminal(door, RenderScreenChanges(door.output.render, door.screen, console.Utf8()));
}

namespace {

// The first count bytes put into the send window are sent.
[[gnu::always_inline]] inline void WindowFilled(Door& door, size_t count) {
  if (count == 0) return;
  door.comm.device->WindowFilled(count);
  NoteCharactersSent(door.input);
}

// A run the link's send window takes whole needs no call into the comm layer: it is the usual
// case, a screen being dozens of short runs, so it is kept inline in the output calls.
[[gnu::always_inline]] inline void SendRun(Door& door, std::string_view text) {
  if (text.empty()) return;
  if (door.comm.Driver != CommDriver::kNone && door.comm.device->TryAppend(text)) {
    NoteCharactersSent(door.input);
    return;
  }
  CommSendBytes(door, text);
}

// A short request encoded straight into the link's send window when it has room for the longest
// one, otherwise built aside and sent the usual way; put runs once either way.
template <typename Put>
[[gnu::always_inline]] inline void RemoteRequest(Door& door, Put put) {
  if (door.comm.Driver != CommDriver::kNone) {
    if (char* out = door.comm.device->WindowFor(RequestBytes::kCapacity)) {
      WindowFilled(door, put(out));
      return;
    }
  }
  SendRun(door, RequestBytes::Filled(put));
}

// Where count bytes of a request go when the caller is the only one to see it and the send
// window has room: the usual case of a door whose SysOp has no screen beside it, tested first
// so that it costs no more than the copy. nullptr in every other case.
[[gnu::always_inline]] inline char* CallerOnlyWindow(Door& door, size_t count) {
  if (door.session.Local || LocalShown(door) || door.comm.Driver == CommDriver::kNone)
    return nullptr;
  return door.comm.device->WindowFor(count);
}

}  // namespace

void RemoteSend(Door& door, std::string_view text) { SendRun(door, text); }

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

namespace {

// DoorWrite's general case: both sides, or a window without room.
[[gnu::noinline]] void WriteOnBothSides(Door& door, std::string_view bytes,
                                        std::string_view lineEnd) {
  // The caller gets the text and its line end as two runs, the same bytes.
  if (RemoteActive(door)) {
    SendRun(door, bytes);
    SendRun(door, lineEnd);
  }
  if (!LocalShown(door)) return;
  std::array<char, kLongestWrite + 2> line;
  if (!lineEnd.empty()) {
    std::copy_n(bytes.data(), bytes.size(), line.data());
    std::copy_n(lineEnd.data(), lineEnd.size(), line.data() + bytes.size());
    bytes = std::string_view(line.data(), bytes.size() + lineEnd.size());
  }
  // A quiet local console keeps the caller's bells but does not ring itself.
  if (door.session.QuietLocal && bytes.find('\a') != std::string_view::npos) {
    std::string quiet(bytes);
    std::erase(quiet, '\a');
    LocalWrite(door, quiet);
  } else {
    LocalWrite(door, bytes);
  }
}

}  // namespace

void DoorWrite(Door& door, std::string_view text, bool newline) {
  // A text of at most 255 characters; a line end cut in half would leave the caller's cursor on
  // the line it was meant to leave.
  const std::string_view bytes = text.substr(0, kLongestWrite);
  const size_t ends = newline ? 2 : 0;
  // Room for a line end is asked for every time, so that one is put whether it counts or not.
  if (char* out = CallerOnlyWindow(door, bytes.size() + 2)) {
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    out[bytes.size()] = '\r';
    out[bytes.size() + 1] = '\n';
    WindowFilled(door, bytes.size() + ends);
    return;
  }
  WriteOnBothSides(door, bytes, std::string_view("\r\n", ends));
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

namespace {

// The general case of the requests below: both sides, a window without room, no window.
[[gnu::noinline]] void SetColorOnBothSides(Door& door, uint8_t colourAttr, uint8_t monoAttr) {
  const DisplayMode& display = door.session.Display;
  if (RemoteActive(door)) {
    const uint8_t attr = SideAttr(display.RemoteColour, colourAttr, monoAttr);
    RemoteRequest(door, [&](char* out) {
      return PutForegroundRequest(out, RemoteMode(door), door.output.RemoteAttr, attr);
    });
  }
  if (LocalShown(door)) {
    uint8_t attr = SideAttr(display.LocalColour, colourAttr, monoAttr);
    WriteLocalTerminal(door, LocalForegroundRequest(door, attr));
  }
}

[[gnu::noinline]] void GotoOnBothSides(Door& door, int col, int row) {
  int absoluteRow = door.output.WindowTop + row - 1;
  int absoluteColumn = door.output.WindowLeft + col - 1;
  if (RemoteActive(door)) {
    RemoteRequest(door, [&](char* out) {
      return PutGoto(out, RemoteMode(door), absoluteRow, absoluteColumn);
    });
  }
  if (!LocalShown(door)) return;
  if (LocalDirect(door)) {
    door.screen.GotoXY(col, row);
  } else {
    WriteLocalTerminal(door, GotoBytes(LocalMode(door), absoluteRow, absoluteColumn));
  }
}

}  // namespace

// The requests a screen is mostly made of (colours, cursor moves, text) take the usual case
// first, the caller alone with room in the window: it then needs no stack frame and no call, and
// the general case is a jump away.
void DoorSetColor(Door& door, uint8_t colourAttr, uint8_t monoAttr) {
  if (char* out = CallerOnlyWindow(door, RequestBytes::kCapacity)) {
    const uint8_t attr = SideAttr(door.session.Display.RemoteColour, colourAttr, monoAttr);
    WindowFilled(door, PutForegroundRequest(out, RemoteMode(door), door.output.RemoteAttr, attr));
    return;
  }
  SetColorOnBothSides(door, colourAttr, monoAttr);
}

void DoorSetAttr(Door& door, uint8_t attr) { DoorSetColor(door, attr, attr); }

void DoorSetBackground(Door& door, uint8_t colour) {
  if (RemoteActive(door))
    RemoteSend(door, BackgroundRequestBytes(RemoteMode(door), door.output.RemoteAttr, colour));
  if (LocalShown(door)) WriteLocalTerminal(door, LocalBackgroundRequest(door, colour));
}

void DoorGotoXY(Door& door, int col, int row) {
  if (char* out = CallerOnlyWindow(door, RequestBytes::kCapacity)) {
    WindowFilled(door, PutGoto(out, RemoteMode(door), door.output.WindowTop + row - 1,
                               door.output.WindowLeft + col - 1));
    return;
  }
  GotoOnBothSides(door, col, row);
}

void DoorClearScreen(Door& door) {
  const WindowBox window = DoorWindowBox(door);
  const int screenLines = door.session.ScreenLines;
  if (RemoteActive(door))
    RemoteSend(door, ClearScreenBytes(RemoteMode(door), window, door.output.RemoteAttr, screenLines,
                                      false));
  if (LocalShown(door)) {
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
  if (door.session.UserNameKnown && !door.session.Local && erasedStatus) DrawStatusLine(door);
}

void DoorClearEol(Door& door) {
  if (RemoteActive(door)) RemoteSend(door, ClearEolBytes(RemoteMode(door)));
  if (!LocalShown(door)) return;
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
  if (LocalActive(door) && LocalDirect(door))
    door.screen.SetWindow(x1, y1, x2, std::min(LocalScreen::kRows, y2));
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
