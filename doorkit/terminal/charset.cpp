/*
 * Converts between code page 437 and UTF-8 in both directions, and works out which of the two a
 * caller's terminal uses. Outgoing bytes go through kCp437 and AppendUtf8; incoming UTF-8 is
 * gathered in a Utf8Decoder and looked up in kReverse, which is built from the same table so that
 * the two directions agree. For detection, CursorReportReader picks the column out of the
 * terminal's reply a byte at a time, and CharsetFromProbeColumn turns it into a character set. The
 * decoder and the reader keep their state between calls, so input may arrive in pieces.
 */
#include "doorkit/terminal/charset.h"

#include <algorithm>
#include <array>

namespace talmo {
namespace {

// Code page 437 in its glyph form: the control codes are the PC's pictures.
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The code points of bytes 80h to FFh with their bytes, in code point order: the way back.
struct ReverseEntry {
  char16_t codePoint;
  uint8_t byte;
};

// Covers the upper half alone, because Cp437FromCodePoint passes everything below 80h straight
// through. The order by code point is what its binary search depends on; a table left in byte
// order would miss entries.
constexpr std::array<ReverseEntry, 128> MakeReverse() {
  std::array<ReverseEntry, 128> entries{};
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i] = {kCp437[0x80 + i], static_cast<uint8_t>(0x80 + i)};
  std::sort(entries.begin(), entries.end(),
            [](const ReverseEntry& a, const ReverseEntry& b) { return a.codePoint < b.codePoint; });
  return entries;
}

constexpr std::array<ReverseEntry, 128> kReverse = MakeReverse();

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Ignores case in value only, so word must be given in lower case. Lower handles plain ASCII
// letters and does not depend on the locale.
bool SameWord(std::string_view value, std::string_view word) {
  return value.size() == word.size() && std::equal(value.begin(), value.end(), word.begin(),
                                                   [](char a, char b) { return Lower(a) == b; });
}

}  // namespace

// Unset and empty both mean code page 437. An unknown word gives no value, which leaves the
// fallback to the caller.
std::optional<CharsetChoice> ParseCharsetChoice(std::optional<std::string_view> value) {
  if (!value || value->empty() || SameWord(*value, "cp437")) return CharsetChoice::kCp437;
  if (SameWord(*value, "utf8") || SameWord(*value, "utf-8")) return CharsetChoice::kUtf8;
  if (SameWord(*value, "auto")) return CharsetChoice::kAuto;
  return std::nullopt;
}

// Gives the picture for a control code too (01h is 263Ah), whereas Cp437ToUtf8 leaves bytes below
// 80h as they are, so that line ends and escape sequences keep working.
char32_t Cp437Glyph(uint8_t byte) { return kCp437[byte]; }

// Writes at most three bytes, so the code point must not exceed FFFFh; the table's char16_t
// entries meet this. The full block 2588h comes out as E2 96 88.
void AppendUtf8(std::string& out, char32_t codePoint) {
  auto put = [&out](char32_t value) { out += static_cast<char>(static_cast<uint8_t>(value)); };
  if (codePoint < 0x80) {
    put(codePoint);
  } else if (codePoint < 0x800) {
    put(0xC0 | (codePoint >> 6));
    put(0x80 | (codePoint & 0x3F));
  } else {
    put(0xE0 | (codePoint >> 12));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      AppendUtf8(out, kCp437[byte]);
    }
  }
  return out;
}

// Finds E9h as byte 82h. A character without a place in the upper half becomes '?', and so do the
// pictures of the control codes, such as 263Ah.
uint8_t Cp437FromCodePoint(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<uint8_t>(codePoint);
  const auto* found = std::lower_bound(
      kReverse.begin(), kReverse.end(), codePoint,
      [](const ReverseEntry& entry, char32_t wanted) { return entry.codePoint < wanted; });
  return found != kReverse.end() && found->codePoint == codePoint ? found->byte : '?';
}

// A character split between two calls is finished by the second: E2 96 adds nothing to the first
// result, and a following 88 yields DBh. The same decoder must therefore be passed for the whole
// of one stream. A malformed sequence that runs to its full length gives a single '?'.
std::string Utf8ToCp437(Utf8Decoder& decoder, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (decoder.needed > 0 && (byte & 0xC0) == 0x80) {
      decoder.partial = (decoder.partial << 6) | (byte & 0x3F);
      if (--decoder.needed > 0) continue;
      // The shortest form of a character of the basic plane, and no surrogate: anything else is
      // a malformed character, or one the code page cannot have.
      const char32_t least = decoder.length == 2 ? 0x80 : 0x800;
      // E0 80 80 decodes to 0, below the least of 800h for three bytes, and is refused as an
      // overlong form. Four-byte characters are refused by length, so their partial value is never
      // used.
      const bool valid = decoder.length < 4 && decoder.partial >= least &&
                         !(decoder.partial >= 0xD800 && decoder.partial <= 0xDFFF);
      out += static_cast<char>(valid ? Cp437FromCodePoint(decoder.partial) : '?');
      continue;
    }
    // A character cut short by a byte that does not continue it.
    if (decoder.needed > 0) {
      // The interrupting byte is not swallowed but goes on to be read as a new start: C3 41 gives
      // "?A".
      out += '?';
      decoder.needed = 0;
    }
    if (byte < 0x80) {
      out += c;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      // The lead byte supplies the top bits, followed by the count of bytes still to come and the
      // full length. C0 and C1 are left out because they could only begin overlong forms.
      decoder = {static_cast<char32_t>(byte & 0x1F), 1, 2};
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      decoder = {static_cast<char32_t>(byte & 0x0F), 2, 3};
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      // Past the basic plane: no code page 437 form, but its bytes are one character.
      decoder = {0, 3, 4};
    } else {
      // A continuation byte alone, C0, C1 or F5 to FF: never part of UTF-8.
      out += '?';
    }
  }
  return out;
}

// Recognises ESC [ row ; column R and returns the column on the final R: "ESC[12;2R" gives 2.
// State 0 waits for an ESC, 1 expects the bracket, 2 reads the row and 3 the column. Any byte that
// does not fit drops back to 0, so keys typed around the report are passed over.
std::optional<int> CursorReportReader::Feed(uint8_t byte) {
  constexpr uint8_t kMostDigits = 4;
  const bool digit = byte >= '0' && byte <= '9';
  // An ESC begins a report afresh wherever the bytes before it had got to.
  if (byte == 0x1B) {
    state_ = 1;
    return std::nullopt;
  }
  switch (state_) {
    case 1:
      state_ = byte == '[' ? 2 : 0;
      row_ = column_ = digits_ = 0;
      return std::nullopt;
    case 2:
      // The limit of four digits keeps the numbers small however long the input; a fifth digit
      // abandons the report.
      if (digit && digits_ < kMostDigits) {
        row_ = row_ * 10 + (byte - '0');
        ++digits_;
      } else if (byte == ';' && digits_ > 0) {
        state_ = 3;
        // The column gets its own digit count, so an empty one is refused below.
        digits_ = 0;
      } else {
        state_ = 0;
      }
      return std::nullopt;
    case 3:
      if (digit && digits_ < kMostDigits) {
        column_ = column_ * 10 + (byte - '0');
        ++digits_;
        return std::nullopt;
      }
      // Reset before the result is given, so the reader can take another report.
      state_ = 0;
      if (byte == 'R' && digits_ > 0) return column_;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// An empty optional never equals 2, so a terminal that did not answer is treated as code page 437,
// as is one reporting any other column.
CallerCharset CharsetFromProbeColumn(std::optional<int> column) {
  return column == 2 ? CallerCharset::kUtf8 : CallerCharset::kCp437;
}

}  // namespace talmo
