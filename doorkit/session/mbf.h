// Microsoft Binary Format single precision, as older BBSes store numbers: bytes 0-2 the 23
// mantissa bits, least significant first, with the sign in the top bit of byte 2; byte 3 the
// exponent e. The value is (1 + m / 2^23) * 2^(e - 129); e = 0 is zero.
#pragma once

#include <cstdint>

namespace talmo {

double MbfSingleToDouble(const uint8_t bytes[4]);

}  // namespace talmo
