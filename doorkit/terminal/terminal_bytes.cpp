#include "doorkit/terminal/terminal_bytes.h"

#include <string_view>

namespace talmo {
namespace {

constexpr char kEsc = '\x1b';

std::string Csi() { return {kEsc, '['}; }

char Byte(int value) { return static_cast<char>(static_cast<uint8_t>(value)); }

}  // namespace

std::string AnsiForegroundSequence(uint8_t f) {
  const bool blink = (f & 0x80) != 0, bright = (f & 0x08) != 0;
  // The bright blinking form alone has no leading reset.
  std::string sequence = Csi() + (blink && bright ? "" : "00;");
  sequence += std::to_string(AnsiColour[f & 0x0F]);
  if (bright) sequence += ";01";
  if (blink) sequence += ";05";
  return sequence + "m";
}

std::string AnsiBackgroundSequence(uint8_t colour) {
  return Csi() + std::to_string(AnsiColour[colour & 7] + 10) + "m";
}

RequestBytes ForegroundRequestBytes(uint8_t mode, uint8_t& attr, uint8_t requested) {
  uint8_t f = requested & 0x8F;
  if (f == (attr & 0x8F)) return {};
  RequestBytes bytes;
  if (mode == kModeAnsi) {
    bytes.Append(AnsiForegroundSequence(f));
    // Three of the four forms reset the terminal's background too.
    if (const uint8_t background = (attr >> 4) & 7; background != 0)
      bytes.Append(AnsiBackgroundSequence(background));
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
    bytes.Append(AnsiBackgroundSequence(colour));
  } else if (mode == kModeAvatar) {
    bytes = {kAvatarLead, '\x01', Byte((colour * 16) | (attr & 0x0F))};
  }
  attr = static_cast<uint8_t>((colour * 16) | (attr & 0x8F));
  return bytes;
}

RequestBytes GotoBytes(uint8_t mode, int row, int column) {
  if (mode == kModeAnsi)
    return std::string_view(Csi() + std::to_string(row) + ";" + std::to_string(column) + "H");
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
