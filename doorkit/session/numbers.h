// Number reading for command-line values and drop-file lines: the whole text must be the
// number, with no blanks (callers trim drop-file lines first).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talmo {

// "0"-"9", "A"-"F" or "a"-"f".
bool IsHexDigit(char c);

// An optional sign and decimal digits, within the signed 16-bit range.
std::optional<int16_t> ReadInteger16(std::string_view text);

// An optional sign, digits, an optional fraction and an optional exponent ("3600", "-5",
// "3600.00", "3.6E3").
std::optional<double> ReadReal(std::string_view text);

// A whole number of a real value, held to the signed 16-bit range so that a huge drop-file
// time does not wrap round to a small one.
int16_t WholeToInteger16(double value);

}  // namespace talmo
