#include "doorkit/terminal/terminal_bytes.h"

namespace talmo {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kAvatarLead = '\x16';

std::string Csi() { return std::string(1, kEsc) + "["; }

char Byte(int value) { return static_cast<char>(static_cast<uint8_t>(value)); }

}  // namespace

std::string AnsiForegroundSequence(uint8_t f) {
  std::string n = std::to_string(AnsiColour[f & 0x0F]);
  bool blink = (f & 0x80) != 0;
  bool bright = (f & 0x08) != 0;
  if (blink && bright) return Csi() + n + ";01;05m";
  if (blink) return Csi() + "00;" + n + ";05m";
  if (bright) return Csi() + "00;" + n + ";01m";
  return Csi() + "00;" + n + "m";
}

std::string AnsiBackgroundSequence(uint8_t colour) {
  return Csi() + std::to_string(AnsiColour[colour & 7] + 10) + "m";
}

std::string ForegroundRequestBytes(uint8_t mode, uint8_t& attr, uint8_t requested) {
  uint8_t f = requested & 0x8F;
  if (f == (attr & 0x8F)) return {};
  std::string bytes;
  if (mode == kModeAnsi) {
    bytes = AnsiForegroundSequence(f);
    // Three of the four forms reset the terminal's background too.
    uint8_t background = (attr >> 4) & 7;
    if (background != 0) bytes += AnsiBackgroundSequence(background);
  } else if (mode == kModeAvatar) {
    if (f & 0x80) bytes += {kAvatarLead, '\x02'};
    bytes += {kAvatarLead, '\x01', Byte(f & 0x0F)};
    // The blink bit is not recorded: the next set-attribute byte would turn blinking off.
    f &= 0x0F;
  }
  attr = static_cast<uint8_t>((attr & 0x70) | f);
  return bytes;
}

std::string BackgroundRequestBytes(uint8_t mode, uint8_t& attr, uint8_t colour) {
  colour &= 7;
  if (colour * 16 == (attr & 0x70)) return {};
  std::string bytes;
  if (mode == kModeAnsi) {
    bytes = AnsiBackgroundSequence(colour);
  } else if (mode == kModeAvatar) {
    bytes = {kAvatarLead, '\x01', Byte((colour * 16) | (attr & 0x0F))};
  }
  attr = static_cast<uint8_t>((colour * 16) | (attr & 0x8F));
  return bytes;
}

std::string GotoBytes(uint8_t mode, int row, int column) {
  if (mode == kModeAnsi) return Csi() + std::to_string(row) + ";" + std::to_string(column) + "H";
  if (mode == kModeAvatar) return {kAvatarLead, '\x08', Byte(row), Byte(column)};
  return {};
}

std::string ClearScreenBytes(uint8_t mode, const WindowBox& window, uint8_t attr, int screenLines,
                             bool localSide) {
  switch (mode) {
    case kModeAscii:
      return "\f";
    case kModeAnsi: {
      if (window.top == 1 && window.bottom >= screenLines) return Csi() + "2J";
      std::string bytes;
      for (int row = window.bottom; row >= window.top; --row) {
        bytes += Csi() + std::to_string(row) + ";1H";
        // The local console's row 24 is written over rather than erased.
        bytes += localSide && row >= 24 ? std::string(79, ' ') : Csi() + "K";
      }
      return bytes;
    }
    case kModeAvatar: {
      std::string bytes = GotoBytes(kModeAvatar, window.top, window.left);
      bytes += {kAvatarLead, '\x0c', Byte(attr & 0x7F), Byte(window.bottom - window.top + 1),
                Byte(window.right - window.left + 1)};
      return bytes;
    }
    default:
      return {};
  }
}

std::string ClearEolBytes(uint8_t mode) {
  if (mode == kModeAnsi) return Csi() + "K";
  if (mode == kModeAvatar) return {kAvatarLead, '\x07'};
  return {};
}

std::string AvatarLocalSetupBytes() {
  return {kAvatarLead, '\x3d', '\x52', kAvatarLead, kAvatarLead, Byte(0xFF),
          '\x03',      '\x19', '\x01', '\x19',      '\x50'};
}

}  // namespace talmo
