// Letters and digits by ASCII rules, without the C library's locale tables. Names on the host and
// in the BBS's files compare by these rules whatever the locale, and the tables are a stretch of
// the library's memory the door need not bring in.
#pragma once

namespace talmo {

constexpr char AsciiLowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
constexpr char AsciiUpperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
constexpr bool IsAsciiLetter(char c) {
  return AsciiLowerCase(c) >= 'a' && AsciiLowerCase(c) <= 'z';
}
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace talmo
