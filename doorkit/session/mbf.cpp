#include "doorkit/session/mbf.h"

#include <bit>

namespace talmo {

double MbfSingleToDouble(const uint8_t bytes[4]) {
  if (bytes[3] == 0) return 0;
  // The same sign, mantissa and power of two laid out as an IEEE double, whose wider exponent
  // holds every one of the 255 (2^-128 to 2^126): exact, without a library call.
  const uint64_t mantissa =
      uint64_t{bytes[0]} | uint64_t{bytes[1]} << 8 | (uint64_t{bytes[2]} & 0x7F) << 16;
  const uint64_t exponent = static_cast<uint64_t>(bytes[3]) - 129 + 1023;
  const uint64_t sign = (bytes[2] & 0x80) ? 1 : 0;
  return std::bit_cast<double>(sign << 63 | exponent << 52 | mantissa << 29);
}

}  // namespace talmo
