// The clock: a monotonic time for every timer of the door and the local date and time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talmo {

// Local calendar date and time as DOS gives them.
struct LocalDateTime {
  int year = 1980, month = 1, day = 1, dayOfWeek = 2;  // dayOfWeek: 0 Sunday
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds on a monotonic scale with an arbitrary origin.
  virtual int64_t MonotonicMicros() = 0;
  // The local date and time now.
  virtual LocalDateTime Now() = 0;
  // Microseconds since 1970 on the wall clock, without the time zone: a moment kept now and
  // turned into a local date and time later, if at all.
  virtual int64_t WallMicros() = 0;
  // The local date and time of such a moment.
  virtual LocalDateTime LocalAt(int64_t wallMicros) = 0;
};

// One timer tick is 65536/1193182 s; 1092 ticks are a minute.
inline constexpr int64_t kTicksPerMinute = 1092;

// Wide enough that a tick count of any int64_t microseconds is worked out without overflow.
__extension__ using WideProduct = __int128;

// Whole ticks in a span of microseconds.
inline int64_t TicksFromMicros(int64_t micros) {
  return static_cast<int64_t>(static_cast<WideProduct>(micros) * 1193182 / (65536LL * 1000000));
}

// The first microsecond at which the given number of ticks has passed.
inline int64_t MicrosFromTicks(int64_t ticks) {
  WideProduct scaled = static_cast<WideProduct>(ticks) * 65536LL * 1000000;
  return static_cast<int64_t>((scaled + 1193181) / 1193182);
}

// CLOCK_MONOTONIC and localtime.
class PosixClock : public Clock {
 public:
  int64_t MonotonicMicros() override;
  LocalDateTime Now() override { return LocalAt(WallMicros()); }
  int64_t WallMicros() override;
  LocalDateTime LocalAt(int64_t wallMicros) override;
};

// A clock that tests set and advance by hand.
class ManualClock : public Clock {
 public:
  int64_t MonotonicMicros() override { return micros_; }
  LocalDateTime Now() override { return now_; }
  // A moment kept is the local time set when it was kept.
  int64_t WallMicros() override {
    kept_.push_back(now_);
    return static_cast<int64_t>(kept_.size() - 1);
  }
  LocalDateTime LocalAt(int64_t wallMicros) override {
    return wallMicros >= 0 && static_cast<size_t>(wallMicros) < kept_.size()
               ? kept_[static_cast<size_t>(wallMicros)]
               : now_;
  }
  void Advance(int64_t micros) { micros_ += micros; }
  void AdvanceTicks(int64_t ticks) { micros_ = MicrosFromTicks(TicksFromMicros(micros_) + ticks); }
  void SetMicros(int64_t micros) { micros_ = micros; }
  void SetNow(const LocalDateTime& now) { now_ = now; }

 private:
  int64_t micros_ = 0;
  LocalDateTime now_{};
  std::vector<LocalDateTime> kept_;
};

}  // namespace talmo
