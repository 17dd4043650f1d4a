#include "doorkit/session/numbers.h"

#include <charconv>
#include <cmath>

namespace talmo {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips a run of digits from position; returns how many there were.
size_t SkipDigits(std::string_view text, size_t& position) {
  size_t start = position;
  while (position < text.size() && IsDigit(text[position])) ++position;
  return position - start;
}

}  // namespace

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::optional<int16_t> ReadInteger16(std::string_view text) {
  size_t position = 0;
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-'))
    negative = text[position++] == '-';
  size_t start = position;
  if (SkipDigits(text, position) == 0 || position != text.size()) return std::nullopt;
  int32_t value = 0;
  for (size_t i = start; i < position; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 32768) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 32767) return std::nullopt;
  return static_cast<int16_t>(value);
}

std::optional<double> ReadReal(std::string_view text) {
  size_t position = 0;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) ++position;
  if (SkipDigits(text, position) == 0) return std::nullopt;
  if (position < text.size() && text[position] == '.') {
    ++position;
    SkipDigits(text, position);
  }
  if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
    ++position;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) ++position;
    if (SkipDigits(text, position) == 0) return std::nullopt;
  }
  if (position != text.size()) return std::nullopt;
  // from_chars rather than strtod: the decimal point must not follow the host's locale.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  double value = 0;
  auto result = std::from_chars(first, text.data() + text.size(), value);
  if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

int16_t WholeToInteger16(double value) {
  double whole = std::trunc(value);
  if (whole > 32767) return 32767;
  if (whole < -32768) return -32768;
  return static_cast<int16_t>(whole);
}

}  // namespace talmo
