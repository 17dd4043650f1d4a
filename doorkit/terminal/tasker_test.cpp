#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "doorkit/testing/fake_door.h"

namespace talmo {
namespace {

TEST(TaskerTest, StartRecordsDateTimeAndProgramLocation) {
  FakeDoor fake;
  fake.clock.SetNow({1996, 3, 4, 1, 13, 5, 9, 42});
  StartTasker(fake.door, fake.exits, fake.platform.programPath);
  // The moment is that of the start, whenever it is asked for.
  fake.clock.SetNow({2001, 7, 8, 0, 1, 2, 3, 4});
  const DoorSession& s = fake.door.session;
  EXPECT_EQ(s.StartDate.year, 0);  // not made until it is needed
  RecordStartMoment(fake.door);
  EXPECT_EQ(s.StartDate.year, 1996);
  EXPECT_EQ(s.StartDate.month, 3);
  EXPECT_EQ(s.StartTime.hundredths, 42);
  EXPECT_EQ(s.ProgramPath, "/opt/talmo/talmo");
  EXPECT_EQ(s.HomeDir, "/opt/talmo/");
  EXPECT_EQ(fake.door.tasker.Kind, MultitaskerKind::kDos);
}

TEST(TaskerTest, TicksFollowTheClockAt1092AMinute) {
  FakeDoor fake;
  StartTasker(fake.door, fake.exits, fake.platform.programPath);
  EXPECT_EQ(TickCount(fake.door), 0u);
  fake.clock.Advance(60'000'000);
  EXPECT_EQ(TickCount(fake.door), 1092u);
  SetTimeLeftTicks(fake.door, 100);
  fake.clock.AdvanceTicks(150);
  EXPECT_EQ(TimeLeftTicks(fake.door), -50);  // keeps counting below zero
}

TEST(TaskerTest, ThrottleAllowsOneCallInFourTicks) {
  FakeDoor fake;
  StartTasker(fake.door, fake.exits, fake.platform.programPath);
  EXPECT_FALSE(ThrottledSliceDue(fake.door));  // the first call only once TickCount reached 4
  fake.clock.AdvanceTicks(4);
  EXPECT_TRUE(ThrottledSliceDue(fake.door));
  fake.clock.AdvanceTicks(3);
  EXPECT_FALSE(ThrottledSliceDue(fake.door));
  fake.clock.AdvanceTicks(1);
  EXPECT_TRUE(ThrottledSliceDue(fake.door));
}

// What the environment's answers make of the door: whether the console is written directly,
// whether the serial handler would bracket its work, and whether a wait also makes the
// multitasker's own (throttled) call. The host always answers as plain DOS.
TEST(TaskerTest, TheEnvironmentFoundDecidesHowTheDoorWritesAndWaits) {
  struct Case {
    MultitaskerProbe probe;
    MultitaskerKind kind;
    bool directVideo;
    bool criticalHooks;
  };
  const Case cases[] = {
      {kHostProbe, MultitaskerKind::kDos, true, false},
      {{0x01, 0x00, 6}, MultitaskerKind::kDesqview, false, true},  // DESQview wins over all else
      {{0xFF, 0x03, 6}, MultitaskerKind::kWindows, false, true},
      {{0xFF, 0x01, 6}, MultitaskerKind::kDos, true, false},  // 01h and FFh are no Windows
      {{0xFF, 0xFF, 6}, MultitaskerKind::kDos, true, false},
      {{0xFF, 0x80, 5}, MultitaskerKind::kDos5, true, false},
      {{0xFF, 0x00, 10}, MultitaskerKind::kOs2, false, false},
      {{0xFF, 0x00, 20}, MultitaskerKind::kOs2, false, false},
      {{0xFF, 0x00, 6}, MultitaskerKind::kDos, true, false},  // DOS 6 is plain DOS, not DOS 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int{c.probe.desqviewAnswer} << " " << int{c.probe.windowsAnswer} << " "
                 << int{c.probe.dosMajorVersion});
    FakeDoor fake;
    StartTasker(fake.door, fake.exits, fake.platform.programPath, c.probe);
    StartTerminal(fake.door);
    EXPECT_EQ(fake.door.tasker.Kind, c.kind);
    EXPECT_EQ(fake.door.output.DirectVideo, c.directVideo);
    EXPECT_EQ(fake.door.tasker.CriticalHooks, c.criticalHooks);
    fake.clock.AdvanceTicks(4);
    GiveUpSlice(fake.door, TickCount(fake.door) + 1);
    EXPECT_EQ(fake.door.tasker.SliceCalls, c.kind == MultitaskerKind::kDos ? 0u : 1u);
  }
}

TEST(TaskerTest, GiveUpSliceSleepsToTheEarliestDeadlineOnly) {
  FakeDoor fake;
  StartTasker(fake.door, fake.exits, fake.platform.programPath);
  std::vector<int64_t> deadlines;
  fake.waiter.onWait = [&deadlines](const WaitSet& set) {
    deadlines.push_back(set.deadlineMicros);
    return true;
  };
  GiveUpSlice(fake.door);
  GiveUpSlice(fake.door, 1092);
  // A lone ESC waiting to be settled comes earlier than the caller's deadline.
  fake.console.pendingKeys = "\x1b";
  LocalKeyReady(fake.door);
  GiveUpSlice(fake.door, 1092);
  EXPECT_EQ(deadlines,
            (std::vector<int64_t>{-1, MicrosAtTick(fake.door, 1092), kLoneEscapeMicros}));
}

TEST(TaskerTest, CallerLostByTheFlushBeforeAWaitIsNoticedAtOnce) {
  FakeDoor fake;
  StartTasker(fake.door, fake.exits, fake.platform.programPath);
  FakeCommDevice& caller = fake.ConnectCaller();
  caller.carrierLostOnWrite = true;
  int waits = 0;
  fake.waiter.onWait = [&waits](const WaitSet&) {
    ++waits;
    return true;
  };
  try {
    DoorReadKey(fake.door);
    ADD_FAILURE() << "the door went on without its caller";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 0);
  }
  // Not one wait: the door does not sleep until the idle bell with its caller gone.
  EXPECT_EQ(waits, 0);
  EXPECT_NE(fake.console.written.find("Carrier Dropped."), std::string::npos)
      << fake.console.written;
}

// A link with a descriptor to wait on, whose caller is found gone by the next carrier probe.
class VanishingCaller : public FakeCommDevice {
 public:
  bool Carrier() override {
    carrier = false;
    return false;
  }
  int ReadDescriptor() const override { return carrier ? 7 : -1; }
};

TEST(TaskerTest, CallerFoundGoneByTheSlicesOwnProbeEndsItWithoutAWait) {
  FakeDoor fake;
  StartTasker(fake.door, fake.exits, fake.platform.programPath);
  fake.ConnectCaller();
  CommAttach(fake.door.comm, std::make_unique<VanishingCaller>());
  int waits = 0;
  fake.waiter.onWait = [&waits](const WaitSet&) {
    ++waits;
    return true;
  };
  GiveUpSlice(fake.door, 1092);
  EXPECT_EQ(waits, 0);
  // A link already lost is not waited on: the next slice waits for its deadline as usual.
  GiveUpSlice(fake.door, 1092);
  EXPECT_EQ(waits, 1);
}

}  // namespace
}  // namespace talmo
