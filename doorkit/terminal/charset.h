// The caller's character set. The door, its texts and the BBS's files are code page 437; a caller
// on a terminal of today reads and types UTF-8. This stage translates between the two where the
// caller's bytes leave the door (its texts) and enter it (the caller's keys). Pure functions and a
// decoder state of a few bytes: nothing here reads or writes a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talmo {

// What the caller's line carries.
enum class CallerCharset : uint8_t { kCp437, kUtf8 };

// What the SysOp asked for in TALMO_CALLER_CHARSET: one of the two, or a question to the terminal.
enum class CharsetChoice : uint8_t { kCp437, kUtf8, kAuto };

// "cp437", "utf8" (or "utf-8") and "auto", without regard to case; an unset or empty value is
// cp437. Anything else has no meaning: nullopt.
std::optional<CharsetChoice> ParseCharsetChoice(std::optional<std::string_view> value);

// The Unicode code point of a code page 437 byte, control codes as their PC pictures.
char32_t Cp437Glyph(uint8_t byte);

// Appends the UTF-8 form of a code point of the basic multilingual plane.
void AppendUtf8(std::string& out, char32_t codePoint);

// Text for a UTF-8 terminal: bytes below 80h pass as they are (control codes keep acting), the
// others become the UTF-8 form of their code page 437 character.
std::string Cp437ToUtf8(std::string_view text);

// The code page 437 byte of a character the caller typed, '?' where it has none. Characters
// below 80h are themselves; the PC pictures of control codes (and of DEL) are '?' too, so that no
// typed character turns into a control code.
uint8_t Cp437FromCodePoint(char32_t codePoint);

// Where a UTF-8 character from the caller has got to between two reads.
struct Utf8Decoder {
  char32_t partial = 0;
  // Continuation bytes still to come, and the character's length in bytes.
  uint8_t needed = 0;
  uint8_t length = 0;
};

// The caller's UTF-8 as code page 437, carrying a character cut between reads over in the
// decoder. A malformed sequence (a stray continuation byte, a lead byte cut short, an overlong
// form, a surrogate, a character past the basic plane) is one '?'. At most one byte longer than
// the input (the '?' of a character the read before began), never longer than all input so far.
std::string Utf8ToCp437(Utf8Decoder& decoder, std::string_view bytes);

// The question that tells the two kinds of terminal apart, for an ANSI terminal: the cursor to
// the start of the line, U+00E9 in UTF-8 (two bytes, neither of them a C1 control code), then a
// cursor position request. A UTF-8 terminal shows one character and reports column 2; one that
// shows each byte as a character reports column 3.
inline constexpr std::string_view kCharsetProbe = "\r\xC3\xA9\x1B[6n";
// What clears the probe's characters from the caller's line afterwards.
inline constexpr std::string_view kCharsetProbeErase = "\r\x1B[K";

// Reads a terminal's cursor position report (ESC [ row ; column R) out of the bytes that come
// back; any other byte before it is passed over.
class CursorReportReader {
 public:
  // Takes one byte; the report's column once the report is complete.
  std::optional<int> Feed(uint8_t byte);

 private:
  // 0 before ESC, 1 after it, 2 in the row, 3 in the column.
  uint8_t state_ = 0;
  int row_ = 0;
  int column_ = 0;
  uint8_t digits_ = 0;
};

// The character set a reported column shows (none: no answer in time).
CallerCharset CharsetFromProbeColumn(std::optional<int> column);

}  // namespace talmo
