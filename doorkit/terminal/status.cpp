#include "doorkit/terminal/status.h"

#include <algorithm>
#include <cstdio>

#include "doorkit/terminal/door.h"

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
std::string RestoreLocalAttribute(Door& door, uint8_t saved) {
  std::string bytes;
  if (door.session.Display.LocalDisplay == kModeAnsi) {
    uint8_t f = saved & 0x8F;
    uint8_t background = (saved >> 4) & 7;
    bytes = AnsiForegroundSequence(f);
    // The blink-and-bright form carries no reset, so the status line's blue would stay behind.
    bool keepsBackground = (f & 0x88) == 0x88;
    if (background != 0 || keepsBackground) bytes += AnsiBackgroundSequence(background);
  } else {
    door.screen.attr = static_cast<uint8_t>((door.screen.attr & 0x70) | (saved & 0x8F));
  }
  door.output.LocalAttr = static_cast<uint8_t>((door.output.LocalAttr & 0x70) | (saved & 0x8F));
  return bytes;
}

void SetConsoleBackground(LocalScreen& screen, uint8_t colour) {
  screen.attr = static_cast<uint8_t>((screen.attr & 0x8F) | ((colour & 7) << 4));
}

}  // namespace

std::string StatusMinutes(int32_t ticks) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%6.1f", static_cast<double>(ticks) / 1092.0);
  return buffer;
}

std::string BuildStatusText(Door& door) {
  const DoorSession& s = door.session;
  std::string text = "[F2] toggle ";
  text += s.UserNameKnown ? s.UserName : "Player Name Unknown";
  if (s.UserDetailKnown) text += ", " + s.UserDetail;
  text.resize(kStatusWidth, ' ');
  switch (door.status.StatusView) {
    case 0:
      text = "[F2] toggle   [F7] less time   [F8] more time   [F9] hang up   [F10] exit" +
             StatusMinutes(TimeLeftTicks(door));
      break;
    case 1:
      if (s.TimeKnown) {
        std::string time = "Time: " + StatusMinutes(TimeLeftTicks(door));
        text.replace(64, std::min(time.size(), kStatusWidth - 64), time);
      }
      break;
    case 2:
      PlaceAtEnd(text, door.comm.Description);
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

void DrawStatusLine(Door& door) {
  if (door.session.Local) return;
  const uint8_t mode = door.session.Display.LocalDisplay;
  if (mode != kModeAnsi && mode != kModeAvatar && mode != kModeDirect) return;
  const std::string text = BuildStatusText(door);
  const bool utf8 = door.platform.console.Utf8();
  LocalScreen& screen = door.screen;
  const uint8_t savedLocal = door.output.LocalAttr;
  const uint8_t savedRemote = door.output.RemoteAttr;

  if (mode == kModeAvatar) {
    std::string bytes = {'\x16', '\x17', '\xff', '\x0c'};
    bytes += Cp437ToTerminal(text, utf8);
    bytes += {'\x16', '\x17', static_cast<char>(door.output.LocalAvatarWindow)};
    WriteLocalTerminal(door, bytes);
    return;
  }

  std::string bytes(LocalForegroundRequest(door, 0x0E).View());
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
  if (!door.session.Local)
    RemoteSend(door, ForegroundRequestBytes(door.session.Display.RemoteEmulation,
                                            door.output.RemoteAttr, savedRemote));
  bytes += RestoreLocalAttribute(door, savedLocal);
  SetConsoleBackground(screen, (savedLocal >> 4) & 7);
  WriteLocalTerminal(door, bytes);
}

}  // namespace talmo
