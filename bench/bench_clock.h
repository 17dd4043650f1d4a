// The one clock the benches time their runs with.
#pragma once

#include <time.h>

namespace talmo {

// Seconds on the monotonic clock, for differences only.
inline double NowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace talmo
