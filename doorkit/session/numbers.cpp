#include "doorkit/session/numbers.h"

#include <cmath>
#include <cstdlib>
#include <string>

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
  // strtod takes the decimal point of the host's locale: it is given the sign, the digits and a
  // power of ten alone ("3600.25" as "360025e-2"), which read the same in every locale.
  std::string plain;
  size_t position = 0;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    if (text[position] == '-') plain += '-';
    ++position;
  }
  size_t start = position;
  if (SkipDigits(text, position) == 0) return std::nullopt;
  plain.append(text.substr(start, position - start));
  long exponent = 0;
  if (position < text.size() && text[position] == '.') {
    start = ++position;
    exponent -= static_cast<long>(SkipDigits(text, position));
    plain.append(text.substr(start, position - start));
  }
  if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
    ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-'))
      negative = text[position++] == '-';
    start = position;
    if (SkipDigits(text, position) == 0) return std::nullopt;
    // Past this no double is anything but zero or infinite, whatever the digits before it.
    constexpr long kFarPower = 100000;
    long written = 0;
    for (size_t i = start; i < position && written < kFarPower; ++i)
      written = written * 10 + (text[i] - '0');
    exponent += negative ? -written : written;
  }
  if (position != text.size()) return std::nullopt;
  // What drop files hold ("60", "3600.00"): up to 15 significant digits and a power of ten up to
  // 22 are both exact in a double, so one multiplication or division rounds as the full
  // conversion would, and start-up does without strtod's share of the C library.
  const size_t firstDigit = plain.find_first_not_of("-0");
  const size_t significant = firstDigit == std::string::npos ? 0 : plain.size() - firstDigit;
  if (significant <= 15 && exponent >= -22 && exponent <= 22) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    uint64_t digits = 0;
    for (char c : plain)
      if (c != '-') digits = digits * 10 + static_cast<uint64_t>(c - '0');
    const double whole = static_cast<double>(digits);
    const double value =
        exponent < 0 ? whole / kPowersOfTen[-exponent] : whole * kPowersOfTen[exponent];
    return plain[0] == '-' ? -value : value;
  }
  plain += 'e';
  plain += std::to_string(exponent);
  const double value = std::strtod(plain.c_str(), nullptr);
  // Out of range either way: too large, or too small to be told from zero.
  const bool someDigit = plain.find_first_of("123456789") < plain.find('e');
  if (!std::isfinite(value) || (value == 0 && someDigit)) return std::nullopt;
  return value;
}

int16_t WholeToInteger16(double value) {
  double whole = std::trunc(value);
  if (whole > 32767) return 32767;
  if (whole < -32768) return -32768;
  return static_cast<int16_t>(whole);
}

}  // namespace talmo
