#include "doorkit/terminal/terminal_bytes.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace talmo {
namespace {

constexpr char kEsc = '\x1b';

std::string Csi() { return {kEsc, '['}; }

std::string_view ForegroundForm(uint8_t f) {
  using foreground::kForms;
  const size_t index = foreground::Index(f);
  return {kForms.text[index], kForms.length[index]};
}

// "ESC[4<n>m" for background colour 0-7.
RequestBytes BackgroundForm(uint8_t colour) {
  return RequestBytes::Filled(
      [colour](char* out) { return static_cast<size_t>(PutAnsiBackground(out, colour) - out); });
}

// The decimal digits of a number at out; screen positions (under 100) take the short way.
char* PutDecimal(char* out, int value, int room) {
  if (value >= 0 && value < 100) return decimal::PutSmall(out, value);
  return std::to_chars(out, out + room, value).ptr;
}

// "ESC[<row>;<column>H" at out: at most 26 bytes, the longest ints with their signs.
size_t PutAnsiGoto(char* out, int row, int column) {
  constexpr int kDigits = 11;
  char* const start = out;
  *out++ = '\x1b';
  *out++ = '[';
  out = PutDecimal(out, row, kDigits);
  *out++ = ';';
  out = PutDecimal(out, column, kDigits);
  *out++ = 'H';
  return static_cast<size_t>(out - start);
}
static_assert(2 + 11 + 1 + 11 + 1 <= RequestBytes::kCapacity);

char Byte(int value) { return static_cast<char>(static_cast<uint8_t>(value)); }

}  // namespace

std::string AnsiForegroundSequence(uint8_t f) { return std::string(ForegroundForm(f)); }

std::string AnsiBackgroundSequence(uint8_t colour) {
  return std::string(BackgroundForm(colour).View());
}

RequestBytes ForegroundRequestBytes(uint8_t mode, uint8_t& attr, uint8_t requested) {
  return RequestBytes::Filled(
      [&](char* out) { return PutForegroundRequest(out, mode, attr, requested); });
}

RequestBytes BackgroundRequestBytes(uint8_t mode, uint8_t& attr, uint8_t colour) {
  colour &= 7;
  if (colour * 16 == (attr & 0x70)) return {};
  RequestBytes bytes;
  if (mode == kModeAnsi) {
    bytes.Append(BackgroundForm(colour));
  } else if (mode == kModeAvatar) {
    bytes = {kAvatarLead, '\x01', Byte((colour * 16) | (attr & 0x0F))};
  }
  attr = static_cast<uint8_t>((colour * 16) | (attr & 0x8F));
  return bytes;
}

size_t PutGotoAnywhere(char* out, uint8_t mode, int row, int column) {
  if (mode == kModeAnsi) return PutAnsiGoto(out, row, column);
  if (mode != kModeAvatar) return 0;
  const char avatar[4] = {kAvatarLead, '\x08', Byte(row), Byte(column)};
  std::memcpy(out, avatar, sizeof avatar);
  return sizeof avatar;
}

RequestBytes GotoBytes(uint8_t mode, int row, int column) {
  return RequestBytes::Filled([&](char* out) { return PutGoto(out, mode, row, column); });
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
