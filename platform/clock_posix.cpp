#include <time.h>

#include "platform/clock.h"

namespace talmo {
namespace {

// Both clocks are read the one way. Not gettimeofday for the wall clock: binding that name at
// start-up makes the C library look up its fast version, which costs the door a 64 KiB stretch
// of the library's resident pages.
int64_t MicrosOf(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

int64_t PosixClock::MonotonicMicros() { return MicrosOf(CLOCK_MONOTONIC); }

int64_t PosixClock::WallMicros() { return MicrosOf(CLOCK_REALTIME); }

LocalDateTime PosixClock::LocalAt(int64_t wallMicros) {
  time_t seconds = static_cast<time_t>(wallMicros / 1000000);
  tm local{};
  localtime_r(&seconds, &local);
  LocalDateTime at;
  at.year = local.tm_year + 1900;
  at.month = local.tm_mon + 1;
  at.day = local.tm_mday;
  at.dayOfWeek = local.tm_wday;
  at.hour = local.tm_hour;
  at.minute = local.tm_min;
  at.second = local.tm_sec;
  at.hundredths = static_cast<int>(wallMicros % 1000000 / 10000);
  return at;
}

}  // namespace talmo
