// The bytes of each output request for one side, by the side's display mode. Pure code: every
// function returns what is to be sent and updates only the attribute it is handed, so the door
// operations above decide where the bytes go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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
  // The request an encoder puts into kCapacity free bytes; put returns how many it used.
  template <typename Put>
  static RequestBytes Filled(Put put) {
    RequestBytes bytes;
    bytes.size_ = static_cast<uint8_t>(put(bytes.data_));
    return bytes;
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

// ESC [ 4 <n> m, the ANSI background of colour 0-7, put at out; returns where it ends.
[[gnu::always_inline]] inline char* PutAnsiBackground(char* out, uint8_t colour) {
  const char form[5] = {'\x1b', '[', '4', static_cast<char>('0' + AnsiColour[colour & 7] % 10),
                        'm'};
  std::memcpy(out, form, sizeof form);
  return out + sizeof form;
}

namespace foreground {

// The ANSI foreground sequences, worked out at compile time for the 32 combinations of colour
// and blink: "ESC[00;<n>m", with ";01" for bright and ";05" for blink; the bright blinking form
// has no leading reset.
struct Forms {
  static constexpr size_t kRow = 16;  // one vector move per form
  char text[32][kRow] = {};
  uint8_t length[32] = {};
};

constexpr size_t Index(uint8_t f) { return (f & 0x0Fu) | ((f & 0x80u) >> 3); }

constexpr Forms MakeForms() {
  Forms forms;
  for (unsigned blinkBit : {0x00u, 0x80u}) {
    for (unsigned colour = 0; colour < 16; ++colour) {
      const size_t index = Index(static_cast<uint8_t>(blinkBit | colour));
      char* out = forms.text[index];
      size_t length = 0;
      auto put = [&](const char* text) {
        while (*text) out[length++] = *text++;
      };
      const bool blink = blinkBit != 0, bright = (colour & 8) != 0;
      put("\x1b[");
      if (!(blink && bright)) put("00;");
      out[length++] = static_cast<char>('0' + AnsiColour[colour] / 10);
      out[length++] = static_cast<char>('0' + AnsiColour[colour] % 10);
      if (bright) put(";01");
      if (blink) put(";05");
      put("m");
      forms.length[index] = static_cast<uint8_t>(length);
    }
  }
  return forms;
}

inline constexpr Forms kForms = MakeForms();
static_assert(Forms::kRow + 5 <= RequestBytes::kCapacity);

}  // namespace foreground

// The same request put at out, where RequestBytes::kCapacity bytes are free, so that it can be
// encoded straight into a transmit buffer; returns how many bytes it put. Inline: it runs for
// every colour change of a screen.
[[gnu::always_inline]] inline size_t PutForegroundRequest(char* out, uint8_t mode, uint8_t& attr,
                                                          uint8_t requested) {
  // Read once: the bytes put at out could otherwise be taken to change it.
  const uint8_t before = attr;
  uint8_t f = requested & 0x8F;
  if (f == (before & 0x8F)) return 0;
  char* const start = out;
  if (mode == kModeAnsi) {
    const size_t index = foreground::Index(f);
    std::memcpy(out, foreground::kForms.text[index], foreground::Forms::kRow);
    out += foreground::kForms.length[index];
    // Three of the four forms reset the terminal's background too.
    if (const uint8_t background = (before >> 4) & 7; background != 0)
      out = PutAnsiBackground(out, background);
  } else if (mode == kModeAvatar) {
    if (f & 0x80) {
      *out++ = kAvatarLead;
      *out++ = '\x02';
    }
    *out++ = kAvatarLead;
    *out++ = '\x01';
    *out++ = static_cast<char>(f & 0x0F);
    // The blink bit is not recorded: the next set-attribute byte would turn blinking off.
    f &= 0x0F;
  }
  attr = static_cast<uint8_t>((before & 0x70) | f);
  return static_cast<size_t>(out - start);
}

// A background request for colour 0-7: nothing when unchanged; attr keeps foreground and blink.
RequestBytes BackgroundRequestBytes(uint8_t mode, uint8_t& attr, uint8_t colour);

// Cursor to an absolute row and column: ESC [ R ; C H, or ^V 08h R C.
RequestBytes GotoBytes(uint8_t mode, int row, int column);

namespace decimal {

// "0" to "99", two bytes each: a screen position is written with one two-byte move.
struct SmallNumbers {
  char digits[100][2] = {};
};

constexpr SmallNumbers MakeSmallNumbers() {
  SmallNumbers numbers;
  for (int value = 0; value < 100; ++value) {
    numbers.digits[value][0] = static_cast<char>('0' + (value < 10 ? value : value / 10));
    numbers.digits[value][1] = static_cast<char>('0' + value % 10);
  }
  return numbers;
}

inline constexpr SmallNumbers kSmallNumbers = MakeSmallNumbers();

// The digits of 0-99 at out; returns where they end.
inline char* PutSmall(char* out, int value) {
  std::memcpy(out, kSmallNumbers.digits[value], 2);
  return out + (value < 10 ? 1 : 2);
}

}  // namespace decimal

// GotoBytes put at out, where RequestBytes::kCapacity bytes are free; returns the count.
size_t PutGotoAnywhere(char* out, uint8_t mode, int row, int column);

// The same, with the positions of a screen (under 100) in ANSI put inline: a screen moves the
// cursor on every row.
[[gnu::always_inline]] inline size_t PutGoto(char* out, uint8_t mode, int row, int column) {
  if (mode != kModeAnsi || static_cast<unsigned>(row) >= 100 ||
      static_cast<unsigned>(column) >= 100)
    return PutGotoAnywhere(out, mode, row, column);
  char* end = out;
  *end++ = '\x1b';
  *end++ = '[';
  end = decimal::PutSmall(end, row);
  *end++ = ';';
  end = decimal::PutSmall(end, column);
  *end++ = 'H';
  return static_cast<size_t>(end - out);
}

// Clear screen on one side; the cursor ends at column 1 of the window's top row. The local copy of
// an ANSI row-by-row clear writes 79 spaces on rows 24 and below instead of the erase sequence.
std::string ClearScreenBytes(uint8_t mode, const WindowBox& window, uint8_t attr, int screenLines,
                             bool localSide);

// Clear to end of line: ESC [ K, or ^V 07h.
RequestBytes ClearEolBytes(uint8_t mode);

// What is written to a local AVATAR console when that mode is chosen.
std::string AvatarLocalSetupBytes();

}  // namespace talmo
