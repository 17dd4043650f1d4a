#include "doorkit/terminal/terminal_bytes.h"

#include <string_view>

namespace talmo {
namespace {

constexpr char kEsc = '\x1b';

std::string Csi() { return {kEsc, '['}; }

char Byte(int value) { return static_cast<char>(static_cast<uint8_t>(value)); }

// The ANSI sequence of foreground and blink f, or of background colour 0-7, appended to bytes.
void AppendForegroundForm(RequestBytes& bytes, uint8_t f) {
  const bool blink = (f & 0x80) != 0, bright = (f & 0x08) != 0;
  // The bright blinking form alone has no leading reset.
  bytes.Append(blink && bright ? "\x1b[" : "\x1b[00;");
  bytes.AppendDecimal(AnsiColour[f & 0x0F]);
  if (bright) bytes.Append(";01");
  if (blink) bytes.Append(";05");
  bytes.Append("m");
}

void AppendBackgroundForm(RequestBytes& bytes, uint8_t colour) {
  bytes.Append("\x1b[");
  bytes.AppendDecimal(AnsiColour[colour & 7] + 10);
  bytes.Append("m");
}

}  // namespace

std::string AnsiForegroundSequence(uint8_t f) {
  RequestBytes bytes;
  AppendForegroundForm(bytes, f);
  return std::string(bytes.View());
}

std::string AnsiBackgroundSequence(uint8_t colour) {
  RequestBytes bytes;
  AppendBackgroundForm(bytes, colour);
  return std::string(bytes.View());
}

RequestBytes ForegroundRequestBytes(uint8_t mode, uint8_t& attr, uint8_t requested) {
  uint8_t f = requested & 0x8F;
  RequestBytes bytes;
  if (f == (attr & 0x8F)) return bytes;
  if (mode == kModeAnsi) {
    AppendForegroundForm(bytes, f);
    // Three of the four forms reset the terminal's background too.
    if (const uint8_t background = (attr >> 4) & 7; background != 0)
      AppendBackgroundForm(bytes, background);
  } else if (mode == kModeAvatar) {
    if (f & 0x80) bytes = {kAvatarLead, '\x02'};
    const char setAttribute[] = {kAvatarLead, '\x01', Byte(f & 0x0F)};
    bytes.Append(std::string_view(setAttribute, sizeof setAttribute));
    // The blink bit is not recorded: the next set-attribute byte would turn blinking off.
    f &= 0x0F;
  }
  attr = static_cast<uint8_t>((attr & 0x70) | f);
  return bytes;
}

RequestBytes BackgroundRequestBytes(uint8_t mode, uint8_t& attr, uint8_t colour) {
  colour &= 7;
  if (colour * 16 == (attr & 0x70)) return {};
  RequestBytes bytes;
  if (mode == kModeAnsi) {
    AppendBackgroundForm(bytes, colour);
  } else if (mode == kModeAvatar) {
    bytes = {kAvatarLead, '\x01', Byte((colour * 16) | (attr & 0x0F))};
  }
  attr = static_cast<uint8_t>((colour * 16) | (attr & 0x8F));
  return bytes;
}

RequestBytes GotoBytes(uint8_t mode, int row, int column) {
  if (mode == kModeAnsi) {
    RequestBytes bytes("\x1b[");
    bytes.AppendDecimal(row);
    bytes.Append(";");
    bytes.AppendDecimal(column);
    bytes.Append("H");
    return bytes;
  }
  if (mode == kModeAvatar) return {kAvatarLead, '\x08', Byte(row), Byte(column)};
  return {};
}

std::string ClearScreenBytes(uint8_t mode, const WindowBox& window, uint8_t attr, int screenLines,
                             bool localSide) {
  switch (mode) {
    case kModeAscii:
      return "\f";
    case kModeAnsi: {
      // Most terminals leave the cursor where it was on an erase; the screen after a clear
      // starts at the top left.
      if (window.top == 1 && window.bottom >= screenLines) return "\x1b[2J\x1b[H";
      std::string bytes;
      for (int row = window.bottom; row >= window.top; --row) {
        bytes += Csi() + std::to_string(row) + ";1H";
        // The local console's row 24 is written over rather than erased.
        bytes += localSide && row >= 24 ? std::string(79, ' ') : Csi() + "K";
      }
      return bytes;
    }
    case kModeAvatar: {
      std::string bytes(GotoBytes(kModeAvatar, window.top, window.left).View());
      bytes += {kAvatarLead, '\x0c', Byte(attr & 0x7F), Byte(window.bottom - window.top + 1),
                Byte(window.right - window.left + 1)};
      return bytes;
    }
    default:
      return {};
  }
}

RequestBytes ClearEolBytes(uint8_t mode) {
  if (mode == kModeAnsi) return std::string_view("\x1b[K");
  if (mode == kModeAvatar) return {kAvatarLead, '\x07'};
  return {};
}

std::string AvatarLocalSetupBytes() {
  return {kAvatarLead, '\x3d', '\x52', kAvatarLead, kAvatarLead, Byte(0xFF),
          '\x03',      '\x19', '\x01', '\x19',      '\x50'};
}

}  // namespace talmo
