// The bytes of each output request for one side, by the side's display mode. Pure code: every
// function returns what is to be sent and updates only the attribute it is handed, so the door
// operations above decide where the bytes go.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace talmo {

// Display modes of a side (RemoteEmulation uses 0-3, LocalDisplay 1-4).
inline constexpr uint8_t kModeNone = 0;
inline constexpr uint8_t kModeAscii = 1;
inline constexpr uint8_t kModeAnsi = 2;
inline constexpr uint8_t kModeAvatar = 3;
inline constexpr uint8_t kModeDirect = 4;

// The door window in absolute screen columns and rows, 1-based.
struct WindowBox {
  int left = 1, top = 1, right = 80, bottom = 24;
};

// The bytes of one short request (a colour, a cursor move), held in place: a screen of requests
// then costs no string building. Longer than the capacity never happens; it is cut.
class RequestBytes {
 public:
  static constexpr size_t kCapacity = 30;
  RequestBytes() = default;
  RequestBytes(std::string_view text) { Append(text); }  // NOLINT: a request is its bytes
  RequestBytes(std::initializer_list<char> bytes) {
    for (char c : bytes) Append(std::string_view(&c, 1));
  }
  void Append(std::string_view text) {
    const size_t count = text.size() < kCapacity - size_ ? text.size() : kCapacity - size_;
    for (size_t i = 0; i < count; ++i) data_[size_ + i] = text[i];
    size_ = static_cast<uint8_t>(size_ + count);
  }
  // The decimal digits of a number, or nothing when they do not fit.
  void AppendDecimal(int value) {
    const std::to_chars_result end = std::to_chars(data_ + size_, data_ + kCapacity, value);
    if (end.ec == std::errc()) size_ = static_cast<uint8_t>(end.ptr - data_);
  }
  std::string_view View() const { return {data_, size_}; }
  operator std::string_view() const { return View(); }  // NOLINT: read as its bytes
  bool empty() const { return size_ == 0; }
  friend bool operator==(const RequestBytes& a, std::string_view b) { return a.View() == b; }

 private:
  char data_[kCapacity];
  uint8_t size_ = 0;
};

// The first byte of every AVATAR command.
inline constexpr char kAvatarLead = '\x16';

// PC colour number to ANSI foreground number (brightness is sent separately).
inline constexpr uint8_t AnsiColour[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                           30, 34, 32, 36, 31, 35, 33, 37};

// The ANSI sequence that selects foreground and blink f (bits 0-3 and 7), without the test for
// an unchanged attribute and without the background re-send.
std::string AnsiForegroundSequence(uint8_t f);

// ESC [ 4x m: the ANSI background sequence of colour 0-7.
std::string AnsiBackgroundSequence(uint8_t colour);

// A foreground request: sends nothing when foreground and blink are unchanged; attr becomes
// (attr and 70h) or the request's foreground and blink, in every mode. The direct console mode
// yields no bytes (the caller sets the console colour).
RequestBytes ForegroundRequestBytes(uint8_t mode, uint8_t& attr, uint8_t requested);

// A background request for colour 0-7: nothing when unchanged; attr keeps foreground and blink.
RequestBytes BackgroundRequestBytes(uint8_t mode, uint8_t& attr, uint8_t colour);

// Cursor to an absolute row and column: ESC [ R ; C H, or ^V 08h R C.
RequestBytes GotoBytes(uint8_t mode, int row, int column);

// Clear screen on one side; the cursor ends at column 1 of the window's top row. The local copy of
// an ANSI row-by-row clear writes 79 spaces on rows 24 and below instead of the erase sequence.
std::string ClearScreenBytes(uint8_t mode, const WindowBox& window, uint8_t attr, int screenLines,
                             bool localSide);

// Clear to end of line: ESC [ K, or ^V 07h.
RequestBytes ClearEolBytes(uint8_t mode);

// What is written to a local AVATAR console when that mode is chosen.
std::string AvatarLocalSetupBytes();

}  // namespace talmo
