#include "console/dates.h"

namespace talmo {

int32_t DayNumber(int32_t month, int32_t day, int32_t year) {
  // Fliegel and Van Flandern; C++ division truncates towards zero as the formula expects.
  const int32_t a = month < 3 ? -1 : 0;
  const int32_t t1 = ((month - 2 - 12 * a) * 367) / 12;
  const int32_t t2 = ((year + 4800 + a) * 1461) / 4;
  const int32_t t3 = (((year + 4900 + a) / 100) * 3) / 4;
  return t2 + t1 - t3 + day - 32075;
}

int32_t TodayDayNumber(Clock& clock) {
  LocalDateTime now = clock.Now();
  return DayNumber(now.month, now.day, now.year);
}

}  // namespace talmo
