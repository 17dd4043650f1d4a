#include "doorkit/session/mbf.h"

#include <cmath>

namespace talmo {

double MbfSingleToDouble(const uint8_t bytes[4]) {
  if (bytes[3] == 0) return 0;
  uint32_t mantissa = uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | ((bytes[2] & 0x7Fu) << 16);
  double value = std::ldexp(1.0 + mantissa / 8388608.0, bytes[3] - 129);
  return (bytes[2] & 0x80) ? -value : value;
}

}  // namespace talmo
