#include <sys/time.h>
#include <time.h>

#include "platform/clock.h"

namespace talmo {

int64_t PosixClock::MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t PosixClock::WallMicros() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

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
