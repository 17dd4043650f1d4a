#include "platform/waiter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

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

// Held output is written while the wait blocks, and room for it is no reason to end the wait.
TEST_F(PosixWaiterTest, WritesHeldOutputWithoutEndingTheWait) {
  struct Held : HeldOutput {
    int HeldOutputDescriptor() const override { return bytes.empty() ? -1 : fd; }
    void WriteHeldOutput() override {
      if (write(fd, bytes.data(), bytes.size()) > 0) bytes.clear();
    }
    int fd = -1;
    std::string bytes = "held";
  } held;
  held.fd = fds[1];
  waiter.KeepWriting(&held);
  WaitSet set;
  set.readDescriptors[0] = -1;
  set.deadlineMicros = clock.MonotonicMicros() + 50'000;
  waiter.Wait(set);
  waiter.KeepWriting(nullptr);
  EXPECT_GE(clock.MonotonicMicros(), set.deadlineMicros);
  char buffer[8] = {};
  EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "held");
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
