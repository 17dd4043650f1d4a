#include "doorkit/terminal/status.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace talmo {
namespace {

constexpr size_t kStatusWidth = 79;

// Puts piece at the end of text so that its last character is in the last column.
void PlaceAtEnd(std::string& text, const std::string& piece) {
  if (piece.size() >= text.size()) {
    text = piece.substr(piece.size() - text.size());
  } else {
    text.replace(text.size() - piece.size(), piece.size(), piece);
  }
}

std::string EmulationName(uint8_t emulation) {
  switch (emulation) {
    case kModeAscii:
      return "ASCII";
    case kModeAnsi:
      return "ANSI";
    case kModeAvatar:
      return "AVATAR";
    default:
      return "Unknown";
  }
}

// The local foreground put back after the status text. The status text leaves the console in
// its own colours while the recorded attribute says 0Eh, so the unchanged-attribute test would
// keep a saved yellow from being sent: the saved attribute is always sent again.
std::string RestoreLocalAttribute(const Output& out, uint8_t saved) {
  std::string bytes;
  if (out.session.Display.LocalDisplay == kModeAnsi) {
    uint8_t f = saved & 0x8F;
    uint8_t background = (saved >> 4) & 7;
    bytes = AnsiForegroundSequence(f);
    // The blink-and-bright form carries no reset, so the status line's blue would stay behind.
    bool keepsBackground = (f & 0x88) == 0x88;
    if (background != 0 || keepsBackground) bytes += AnsiBackgroundSequence(background);
  } else {
    out.screen.attr = static_cast<uint8_t>((out.screen.attr & 0x70) | (saved & 0x8F));
  }
  out.state.LocalAttr = static_cast<uint8_t>((out.state.LocalAttr & 0x70) | (saved & 0x8F));
  return bytes;
}

void SetConsoleBackground(LocalScreen& screen, uint8_t colour) {
  screen.attr = static_cast<uint8_t>((screen.attr & 0x8F) | ((colour & 7) << 4));
}

}  // namespace

// Minutes to one decimal, right-aligned in six columns. Ticks over 1092 (the ticks of a
// minute) in tenths, a half rounded to the even tenth: the figures a floating-point "%6.1f"
// gives, without pulling that code in. A negative time that rounds to nought keeps its sign.
std::string StatusMinutes(int32_t ticks) {
  const bool negative = ticks < 0;
  const int64_t scaled = (negative ? -int64_t{ticks} : int64_t{ticks}) * 10;
  int64_t tenths = scaled / kTicksPerMinute;
  const int64_t twiceRest = (scaled % kTicksPerMinute) * 2;
  if (twiceRest > kTicksPerMinute || (twiceRest == kTicksPerMinute && tenths % 2 == 1)) ++tenths;
  std::string text = (negative ? "-" : "") + std::to_string(tenths / 10) + "." +
                     static_cast<char>('0' + tenths % 10);
  if (text.size() < 6) text.insert(0, 6 - text.size(), ' ');
  return text;
}

std::string BuildStatusText(const StatusLine& line) {
  const DoorSession& s = line.output.session;
  std::string text = "[F2] toggle ";
  text += s.UserNameKnown ? s.UserName : "Player Name Unknown";
  if (s.UserDetailKnown) text += ", " + s.UserDetail;
  text.resize(kStatusWidth, ' ');
  switch (line.state.StatusView) {
    case 0:
      text = "[F2] toggle   [F7] less time   [F8] more time   [F9] hang up   [F10] exit" +
             StatusMinutes(TimeLeftTicks(line.output.comm.timer));
      break;
    case 1:
      if (s.TimeKnown) {
        std::string time = "Time: " + StatusMinutes(TimeLeftTicks(line.output.comm.timer));
        text.replace(64, std::min(time.size(), kStatusWidth - 64), time);
      }
      break;
    case 2:
      PlaceAtEnd(text, line.output.comm.state.Description);
      break;
    case 3:
      PlaceAtEnd(text, " Remote Video: " + EmulationName(s.Display.RemoteEmulation));
      break;
    default:
      break;
  }
  text.resize(kStatusWidth, ' ');
  return text;
}

void DrawStatusLine(const StatusLine& line) {
  const Output& out = line.output;
  if (out.session.Local) return;
  const uint8_t mode = out.session.Display.LocalDisplay;
  if (mode != kModeAnsi && mode != kModeAvatar && mode != kModeDirect) return;
  const std::string text = BuildStatusText(line);
  const bool utf8 = out.console.Utf8();
  LocalScreen& screen = out.screen;
  const uint8_t savedLocal = out.state.LocalAttr;
  const uint8_t savedRemote = out.state.RemoteAttr;

  if (mode == kModeAvatar) {
    std::string bytes = {'\x16', '\x17', '\xff', '\x0c'};
    bytes += Cp437ToTerminal(text, utf8);
    bytes += {'\x16', '\x17', static_cast<char>(out.state.LocalAvatarWindow)};
    WriteLocalTerminal(out, bytes);
    return;
  }

  std::string bytes(LocalForegroundRequest(out, 0x0E).View());
  SetConsoleBackground(screen, 0);
  if (mode == kModeAnsi) {
    bytes += "\x1b[s\x1b[25;1H\x1b[0;1;44m" + Cp437ToTerminal(text, utf8) + "\x1b[u";
  } else {
    const int left = screen.windowLeft, top = screen.windowTop;
    const int right = screen.windowRight, bottom = screen.windowBottom;
    const int column = screen.cursorColumn, row = screen.cursorRow;
    screen.SetWindow(1, 1, LocalScreen::kColumns, LocalScreen::kRows);
    screen.GotoXY(1, LocalScreen::kRows);
    screen.attr = 0x1F;
    screen.Write(text);
    screen.SetWindow(left, top, right, bottom);
    screen.cursorColumn = column;
    screen.cursorRow = row;
    SetConsoleBackground(screen, 0);
  }
  // The remote side's attribute was never changed, so its request finds nothing to send.
  if (!out.session.Local)
    RemoteSend(out, ForegroundRequestBytes(out.session.Display.RemoteEmulation,
                                           out.state.RemoteAttr, savedRemote));
  bytes += RestoreLocalAttribute(out, savedLocal);
  SetConsoleBackground(screen, (savedLocal >> 4) & 7);
  WriteLocalTerminal(out, bytes);
}

}  // namespace talmo
