#include <gtest/gtest.h>

#include "doorkit/testing/fake_door.h"

namespace talmo {
namespace {

TEST(TaskerTest, StartRecordsDateTimeAndProgramLocation) {
  FakeDoor fake;
  fake.clock.SetNow({1996, 3, 4, 1, 13, 5, 9, 42});
  StartTasker(fake.door);
  const DoorSession& s = fake.door.session;
  EXPECT_EQ(s.StartDate.year, 1996);
  EXPECT_EQ(s.StartDate.month, 3);
  EXPECT_EQ(s.StartTime.hundredths, 42);
  EXPECT_EQ(s.ProgramPath, "/opt/talmo/talmo");
  EXPECT_EQ(s.HomeDir, "/opt/talmo/");
  EXPECT_EQ(fake.door.tasker.Kind, MultitaskerKind::kDos);
}

TEST(TaskerTest, TicksFollowTheClockAt1092AMinute) {
  FakeDoor fake;
  StartTasker(fake.door);
  EXPECT_EQ(TickCount(fake.door), 0u);
  fake.clock.Advance(60'000'000);
  EXPECT_EQ(TickCount(fake.door), 1092u);
  SetTimeLeftTicks(fake.door, 100);
  fake.clock.AdvanceTicks(150);
  EXPECT_EQ(TimeLeftTicks(fake.door), -50);  // keeps counting below zero
}

TEST(TaskerTest, ThrottleAllowsOneCallInFourTicks) {
  FakeDoor fake;
  StartTasker(fake.door);
  EXPECT_FALSE(ThrottledSliceDue(fake.door));  // the first call only once TickCount reached 4
  fake.clock.AdvanceTicks(4);
  EXPECT_TRUE(ThrottledSliceDue(fake.door));
  fake.clock.AdvanceTicks(3);
  EXPECT_FALSE(ThrottledSliceDue(fake.door));
  fake.clock.AdvanceTicks(1);
  EXPECT_TRUE(ThrottledSliceDue(fake.door));
}

}  // namespace
}  // namespace talmo
