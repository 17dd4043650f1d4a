#include "doorkit/terminal/output.h"

#include <algorithm>
#include <array>

namespace talmo {
namespace {

// The longest text one DoorWrite sends; a line end asked for always follows it whole.
constexpr size_t kLongestWrite = 255;
// The console's gathered copy is written out once it holds this much, flush or not.
constexpr size_t kConsoleHeldMost = 16384;

bool RemoteActive(const Output& out) {
  return out.sides != Sides::kConsoleOnly && !out.session.Local;
}
bool LocalActive(const Output& out) {
  if (out.sides != Sides::kBoth) return out.sides == Sides::kConsoleOnly;
  return out.session.Local || out.session.LocalEcho;
}
// Local output that someone can see: without a console (a door the BBS started with no screen
// for the SysOp) no copy of it is kept; the window bookkeeping still follows LocalActive.
bool LocalShown(const Output& out) { return LocalActive(out) && out.console.Present(); }
uint8_t RemoteMode(const Output& out) { return out.session.Display.RemoteEmulation; }
uint8_t LocalMode(const Output& out) { return out.session.Display.LocalDisplay; }
bool LocalDirect(const Output& out) { return LocalMode(out) == kModeDirect; }
bool AnsiOrAvatar(uint8_t mode) { return mode == kModeAnsi || mode == kModeAvatar; }

WindowBox DoorWindowBox(const Output& out) {
  const OutputState& o = out.state;
  return {o.WindowLeft, o.WindowTop, o.WindowRight, o.WindowBottom};
}

uint8_t SideAttr(bool colour, uint8_t colourAttr, uint8_t monoAttr) {
  return colour ? colourAttr : monoAttr;
}

// Writes the console's gathered copy; a console that cannot take it ends the program.
void WriteConsoleHeld(const Output& out) {
  if (out.state.consoleHeld.empty()) return;
  const int error = out.console.Write(out.state.consoleHeld);
  out.state.consoleHeld.clear();
  if (error != 0) RunTimeError(error, "writing to the local console");
}

void TerminalExitStep(const Output& out) {
  LocalScreen& screen = out.screen;
  OutputState& o = out.state;
  ConsoleDevice& console = out.console;
  // A console that cannot be written at the end has nothing more to lose.
  console.Write(o.consoleHeld);
  o.consoleHeld.clear();
  o.gatherConsole = false;
  screen.attr = o.StartupAttr;
  screen.SetWindow(1, 1, LocalScreen::kColumns, LocalScreen::kRows);
  screen.GotoXY(1, LocalScreen::kRows);
  screen.ClearEol();
  screen.attr = o.StartupAttr;
  if (console.Terminal()) {
    // The terminal is left in its own colours, the cursor on the emptied bottom row.
    std::string bytes;
    if (LocalDirect(out)) {
      bytes = RenderScreenChanges(o.render, screen, console.Utf8()) + "\x1b[0m";
    } else if (AnsiOrAvatar(LocalMode(out))) {
      bytes = "\x1b[0m\x1b[25;1H\x1b[K";
    }
    console.Write(bytes);
  }
  console.Restore();
  o.terminalRestored = true;
}

}  // namespace

Output OnlyTo(const Output& out, Sides sides) {
  Output narrowed = out;
  narrowed.sides = sides;
  return narrowed;
}

void StartTerminal(const Output& out) {
  MultitaskerKind kind = out.comm.timer.state.Kind;
  OutputState& o = out.state;
  o.DirectVideo = kind == MultitaskerKind::kDos || kind == MultitaskerKind::kDos5;
  uint8_t attr = out.screen.attr;
  o.StartupAttr = o.LocalAttr = o.RemoteAttr = attr;
  o.gatherConsole = true;
  out.console.EnterRawMode();
  out.comm.exits.Install("terminal", [out] { TerminalExitStep(out); });
}

void WriteLocalTerminal(const Output& out, std::string_view bytes) {
  if (bytes.empty() || !out.console.Present()) return;
  // A pipe or a file takes a screen's copy as well in one write as in dozens.
  if (out.state.gatherConsole && !out.console.Terminal()) {
    out.state.consoleHeld += bytes;
    if (out.state.consoleHeld.size() >= kConsoleHeldMost) WriteConsoleHeld(out);
    return;
  }
  int error = out.console.Write(bytes);
  if (error != 0) RunTimeError(error, "writing to the local console");
}

void DrawLocalScreen(const Output& out) {
  ConsoleDevice& console = out.console;
  WriteConsoleHeld(out);
  if (!console.Terminal()) {
    out.screen.pendingBells = 0;
    return;
  }
  // A terminal newly attached, or one that missed some of the drawing, is drawn whole.
  if (LocalDirect(out) && console.TakeRedrawNeeded()) out.state.render.shownValid = false;
  WriteLocalTerminal(out, RenderScreenChanges(out.state.render, out.screen, console.Utf8()));
}

namespace {

// Which sides one request reaches, decided once for it.
struct Route {
  bool caller;
  bool console;
};

Route RouteOf(const Output& out) { return {RemoteActive(out), LocalShown(out)}; }

// What the console shows of a text: the text itself, bells taken out on a quiet console, or
// asterisks for what only the caller may read.
// The text of one DoorWrite and its line end, as one side gets them; held in place, since a
// screen writes dozens of them.
class WrittenLine {
 public:
  void Put(char c) { bytes_[size_++] = c; }
  void Put(std::string_view text) {
    std::copy(text.begin(), text.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += text.size();
  }
  std::string_view View() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, kLongestWrite + 2> bytes_;
  size_t size_ = 0;
};

void ConsoleText(const Output& out, std::string_view text, std::string_view lineEnd,
                 ConsoleCopy copy) {
  WrittenLine line;
  const bool masked = copy == ConsoleCopy::kMasked && !out.session.Local;
  for (char c : text) {
    // A quiet local console keeps the caller's bells but does not ring itself.
    if (c == '\a' && out.session.QuietLocal && !masked) continue;
    line.Put(masked ? '*' : c);
  }
  line.Put(lineEnd);
  LocalWrite(out, line.View());
}

}  // namespace

// Where the caller's bytes leave the door: every request for the caller comes through here.
void RemoteSend(const Output& out, std::string_view text) {
  switch (CommSendBytes(out.comm, text)) {
    case SendResult::kSent:
      return;
    case SendResult::kStalled:
      EndWithTimeoutNotice(out, TerminalEnd::kSendStalled, true);
    case SendResult::kCarrierLost:
      EndWithTimeoutNotice(out, TerminalEnd::kCarrierLost, false);
  }
}

void LocalWrite(const Output& out, std::string_view text) {
  ConsoleDevice& console = out.console;
  // Without a console (a door the BBS started with no screen for the SysOp) no copy of the text
  // can ever be seen: the console screen is not kept.
  if (!console.Present()) return;
  if (LocalDirect(out)) {
    out.screen.Write(text);
    // Without a terminal to draw on (a pipe, a log), the text itself is the useful copy.
    if (console.Terminal()) return;
    out.screen.pendingBells = 0;
  }
  // Only the bytes of 80h and up differ on a UTF-8 terminal.
  const bool converted =
      console.Utf8() && std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; });
  if (converted) {
    WriteLocalTerminal(out, Cp437ToTerminal(text, true));
  } else {
    WriteLocalTerminal(out, text);
  }
}

void DoorWrite(const Output& out, std::string_view text, bool newline, ConsoleCopy copy) {
  // A text of at most 255 characters, and its line end with it in one run: a line end cut in
  // half would leave the caller's cursor on the line it was meant to leave.
  const std::string_view bytes = text.substr(0, kLongestWrite);
  const std::string_view lineEnd = newline ? "\r\n" : "";
  const Route route = RouteOf(out);
  if (route.caller) {
    if (out.comm.state.Charset == CallerCharset::kUtf8) {
      // Where the door's text leaves for a UTF-8 caller: the code page's characters in UTF-8.
      // Requests (colours, cursor moves) are not text and go as they are.
      RemoteSend(out, Cp437ToUtf8(bytes) + std::string(lineEnd));
    } else {
      WrittenLine line;
      line.Put(bytes);
      line.Put(lineEnd);
      RemoteSend(out, line.View());
    }
  }
  if (route.console) ConsoleText(out, bytes, lineEnd, copy);
}

RequestBytes LocalForegroundRequest(const Output& out, uint8_t attr) {
  uint8_t before = out.state.LocalAttr;
  RequestBytes bytes = ForegroundRequestBytes(LocalMode(out), out.state.LocalAttr, attr);
  uint8_t f = attr & 0x8F;
  if (LocalDirect(out) && f != (before & 0x8F))
    out.screen.attr = static_cast<uint8_t>((out.screen.attr & 0x70) | f);
  return bytes;
}

RequestBytes LocalBackgroundRequest(const Output& out, uint8_t colour) {
  uint8_t before = out.state.LocalAttr;
  RequestBytes bytes = BackgroundRequestBytes(LocalMode(out), out.state.LocalAttr, colour);
  uint8_t c = colour & 7;
  if (LocalDirect(out) && c * 16 != (before & 0x70))
    out.screen.attr = static_cast<uint8_t>((out.screen.attr & 0x8F) | (c * 16));
  return bytes;
}

void DoorSetColor(const Output& out, uint8_t colourAttr, uint8_t monoAttr) {
  const Route route = RouteOf(out);
  const DisplayMode& display = out.session.Display;
  if (route.caller)
    RemoteSend(out, ForegroundRequestBytes(RemoteMode(out), out.state.RemoteAttr,
                                           SideAttr(display.RemoteColour, colourAttr, monoAttr)));
  if (route.console)
    WriteLocalTerminal(
        out, LocalForegroundRequest(out, SideAttr(display.LocalColour, colourAttr, monoAttr)));
}

void DoorSetAttr(const Output& out, uint8_t attr) { DoorSetColor(out, attr, attr); }

void DoorSetBackground(const Output& out, uint8_t colour) {
  const Route route = RouteOf(out);
  if (route.caller)
    RemoteSend(out, BackgroundRequestBytes(RemoteMode(out), out.state.RemoteAttr, colour));
  if (route.console) WriteLocalTerminal(out, LocalBackgroundRequest(out, colour));
}

void DoorGotoXY(const Output& out, int col, int row) {
  const Route route = RouteOf(out);
  const int screenRow = out.state.WindowTop + row - 1;
  const int screenColumn = out.state.WindowLeft + col - 1;
  if (route.caller) RemoteSend(out, GotoBytes(RemoteMode(out), screenRow, screenColumn));
  if (!route.console) return;
  if (LocalDirect(out)) {
    out.screen.GotoXY(col, row);
  } else {
    WriteLocalTerminal(out, GotoBytes(LocalMode(out), screenRow, screenColumn));
  }
}

bool ClearBothSides(const Output& out) {
  const WindowBox window = DoorWindowBox(out);
  const int screenLines = out.session.ScreenLines;
  const Route route = RouteOf(out);
  if (route.caller)
    RemoteSend(out,
               ClearScreenBytes(RemoteMode(out), window, out.state.RemoteAttr, screenLines, false));
  if (route.console) {
    if (LocalDirect(out)) {
      out.screen.ClearWindow();
    } else {
      WriteLocalTerminal(
          out, ClearScreenBytes(LocalMode(out), window, out.state.LocalAttr, screenLines, true));
    }
  }
  // The clear reached row 25 of the local screen, where the status line lives.
  const bool erasedStatus = (LocalMode(out) == kModeAnsi && window.bottom >= screenLines) ||
                            (LocalDirect(out) && out.screen.windowBottom - 1 >= screenLines);
  return out.session.UserNameKnown && !out.session.Local && erasedStatus;
}

void DoorClearEol(const Output& out) {
  const Route route = RouteOf(out);
  if (route.caller) RemoteSend(out, ClearEolBytes(RemoteMode(out)));
  if (!route.console) return;
  if (LocalDirect(out)) {
    out.screen.ClearEol();
  } else {
    WriteLocalTerminal(out, ClearEolBytes(LocalMode(out)));
  }
}

void DoorWindow(const Output& out, int x1, int y1, int x2, int y2) {
  bool translated = (LocalActive(out) && AnsiOrAvatar(LocalMode(out))) ||
                    (RemoteActive(out) && AnsiOrAvatar(RemoteMode(out)));
  if (translated) {
    OutputState& o = out.state;
    o.WindowLeft = static_cast<uint8_t>(x1);
    o.WindowTop = static_cast<uint8_t>(y1);
    o.WindowRight = static_cast<uint8_t>(std::max(x1, std::min(80, x2)));
    o.WindowBottom = static_cast<uint8_t>(std::max(y1, std::min(24, y2)));
  }
  // With a caller, the console's last row is the status line's whatever the caller's screen
  // length: a window over it would clear and scroll it away.
  const int lastRow = out.session.Local ? LocalScreen::kRows : LocalScreen::kRows - 1;
  if (LocalActive(out) && LocalDirect(out)) out.screen.SetWindow(x1, y1, x2, std::min(lastRow, y2));
  DoorGotoXY(out, 1, 1);
}

void SetLocalDisplayMode(const Output& out, uint8_t mode) {
  // What the direct console still owes the terminal is drawn before other bytes follow it.
  if (LocalDirect(out) && mode != kModeDirect) DrawLocalScreen(out);
  out.session.Display.LocalDisplay = mode;
  if (mode == kModeDirect) {
    MultitaskerKind kind = out.comm.timer.state.Kind;
    out.state.DirectVideo = kind == MultitaskerKind::kDos || kind == MultitaskerKind::kDos5;
    // The terminal holds whatever the other mode wrote: draw the whole screen next time.
    out.state.render = LocalRenderState{};
    return;
  }
  out.state.DirectVideo = false;
  if (mode == kModeAvatar) {
    out.state.LocalAvatarWindow = 0;
    WriteLocalTerminal(out, AvatarLocalSetupBytes());
  }
}

void EndWithTimeoutNotice(const Output& out, TerminalEnd reason, bool carrierPresent) {
  out.session.Ended = reason;
  LocalClearWindow(out);
  LocalWrite(out, "Program timeout.  ");
  LocalWrite(out, carrierPresent ? "No input for 2 minutes.\r\n" : "Carrier Dropped.\r\n");
  LocalWrite(out, "Returning control to BBS.\r\n");
  EndProgram(0);
}

void LocalClearWindow(const Output& out) {
  out.screen.ClearWindow();
  if (!LocalDirect(out) && out.console.Terminal()) {
    WriteLocalTerminal(out, "\x1b[2J\x1b[H");
  }
}

}  // namespace talmo
