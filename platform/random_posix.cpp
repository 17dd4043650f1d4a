#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "platform/random.h"

namespace talmo {

uint32_t SystemRandom::Below(uint32_t bound) {
  // Values at or above the largest multiple of bound are drawn again, so there is no bias.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    uint32_t value = 0;
    ssize_t got = getrandom(&value, sizeof value, 0);
    if (got != static_cast<ssize_t>(sizeof value)) {
      if (got < 0 && errno == EINTR) continue;
      std::abort();  // the kernel's source cannot fail once initialised
    }
    if (value < limit) return value % bound;
  }
}

}  // namespace talmo
