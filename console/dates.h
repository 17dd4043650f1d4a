// Day numbers: Julian Day Numbers in 32-bit signed arithmetic, so that the days between two
// dates are a subtraction.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace talmo {

// Nothing is validated: out-of-range parts roll over (day 0 is the last day of the month before).
int32_t DayNumber(int32_t month, int32_t day, int32_t year);

// The day number of the clock's local date.
int32_t TodayDayNumber(Clock& clock);

}  // namespace talmo
