#include "platform/waiter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace talmo {
namespace {

// A deadline far enough away that a wait which reaches it has plainly missed its wake-up.
constexpr int64_t kFarMicros = 30'000'000;

class PosixWaiterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds), 0); }
  void TearDown() override {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
  PosixClock clock;
  PosixWaiter waiter{clock};
};

TEST_F(PosixWaiterTest, EndsWhenADescriptorIsReadable) {
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  WaitSet set;
  set.readDescriptors[0] = fds[0];
  set.deadlineMicros = clock.MonotonicMicros() + kFarMicros;
  waiter.Wait(set);
  EXPECT_LT(clock.MonotonicMicros(), set.deadlineMicros);
}

TEST_F(PosixWaiterTest, EndsAtTheDeadlineAndNotBefore) {
  WaitSet set;
  set.readDescriptors[0] = fds[0];
  set.deadlineMicros = clock.MonotonicMicros() + 20'000;
  waiter.Wait(set);
  EXPECT_GE(clock.MonotonicMicros(), set.deadlineMicros);
}

TEST_F(PosixWaiterTest, HangupSignalEndsTheWaitAndIsKept) {
  raise(SIGHUP);
  WaitSet set;
  set.deadlineMicros = clock.MonotonicMicros() + kFarMicros;
  waiter.Wait(set);  // the signal came before the wait: it still ends it
  EXPECT_LT(clock.MonotonicMicros(), set.deadlineMicros);
  EXPECT_TRUE(waiter.HangupReceived());
  EXPECT_FALSE(waiter.TerminationRequested());
  // Once noticed, the signal does not wake later waits again and again.
  WaitSet later;
  later.deadlineMicros = clock.MonotonicMicros() + 20'000;
  waiter.Wait(later);
  EXPECT_GE(clock.MonotonicMicros(), later.deadlineMicros);
}

}  // namespace
}  // namespace talmo
