#include "doorkit/terminal/comm.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "doorkit/terminal/output.h"
#include "doorkit/testing/fake_door.h"
#include "platform/link_posix.h"

namespace talmo {
namespace {

struct OpenCase {
  const char* name;
  bool local;
  uint8_t flags;
  bool linkAnswers;
  bool serialOpens;
  int result;
  CommDriver driver;
  const char* description;
};

TEST(CommOpenTest, ChoosesTheDriverFromTheFlagsAndTheLink) {
  const OpenCase cases[] = {
      {"local opens nothing", true, 0, true, true, 0, CommDriver::kNone, " No Comm"},
      {"local even with the internal flag", true, 1, true, true, 0, CommDriver::kNone, " No Comm"},
      {"link answers", false, 0, true, true, 0, CommDriver::kFossil, " fake link"},
      {"bit 0 skips an answering link", false, 1, true, true, 0, CommDriver::kInternal,
       " Internal Comm Active"},
      {"no link: the serial driver", false, 0, false, true, 0, CommDriver::kInternal,
       " Internal Comm Active"},
      {"link required and missing", false, 2, false, true, 31, CommDriver::kNone, " No Comm"},
      {"link required and there", false, 2, true, true, 0, CommDriver::kFossil, " fake link"},
      {"bit 0 wins over bit 1", false, 3, false, true, 0, CommDriver::kInternal,
       " Internal Comm Active"},
      {"serial device missing", false, 1, true, false, 32, CommDriver::kNone, " No Comm"},
  };
  for (const OpenCase& c : cases) {
    FakeDoor fake;
    fake.door.session.Local = c.local;
    fake.door.session.CommFlags = c.flags;
    fake.comm.linkAnswers = c.linkAnswers;
    fake.comm.serialOpens = c.serialOpens;
    EXPECT_EQ(CommOpen(fake.door), c.result) << c.name;
    EXPECT_EQ(fake.door.comm.Driver, c.driver) << c.name;
    EXPECT_EQ(fake.door.comm.Description, c.description) << c.name;
    EXPECT_EQ(CommOpen(fake.door), 255) << c.name;
  }
}

TEST(CommOpenTest, DropFileDescriptorIsTheLinkAsked) {
  FakeDoor fake;
  fake.door.session.Local = false;
  fake.door.session.LinkDescriptor = 7;
  EXPECT_EQ(CommOpen(fake.door), 0);
  EXPECT_EQ(fake.comm.linkDescriptor, 7);
  EXPECT_EQ(fake.door.comm.Driver, CommDriver::kFossil);
}

TEST(CommOpenTest, FailedSerialDeviceIsNamed) {
  FakeDoor fake;
  fake.door.session.Local = false;
  fake.door.session.CommPort = 2;
  fake.comm.linkAnswers = false;
  fake.comm.serialOpens = false;
  EXPECT_EQ(CommOpen(fake.door), kCommSerialDeviceFailed);
  EXPECT_EQ(fake.door.comm.OpenError, "cannot open /dev/ttyS2");
}

TEST(CommOpenTest, LinkIdentificationIsCutAtNulAnd78Characters) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(100, 'x'), " " + std::string(78, 'x')},
      {std::string("abc\0def", 7), " abc"},
      {"", " "},
  };
  for (const auto& [identification, description] : cases) {
    FakeDoor fake;
    fake.door.session.Local = false;
    // The link the factory hands out carries the identification under test.
    struct Factory : FakeCommFactory {
      std::string text;
      std::unique_ptr<CommDevice> OpenLink() override {
        auto device = std::make_unique<FakeCommDevice>();
        device->identification = text;
        return device;
      }
    } factory;
    factory.text = identification;
    Platform platform{fake.clock, fake.env, fake.waiter, fake.random, fake.console, factory, ""};
    Door door(platform, fake.exits, {});
    door.session.Local = false;
    EXPECT_EQ(CommOpen(door), 0);
    EXPECT_EQ(door.comm.Description, description);
  }
}

TEST(CommOpenTest, ExitStepReleasesAndDeinitialisesOnlyWithBit2) {
  for (uint8_t flags : {uint8_t{0}, uint8_t{4}}) {
    FakeDoor fake;
    fake.door.session.Local = false;
    fake.door.session.CommFlags = flags;
    ASSERT_EQ(CommOpen(fake.door), 0);
    FakeCommDevice* link = fake.comm.link;
    fake.exits.Run();
    EXPECT_TRUE(link->released);
    EXPECT_EQ(link->deinitialised, flags == 4);
  }
  FakeDoor serial;
  serial.door.session.Local = false;
  serial.door.session.CommFlags = 1 | 4;
  ASSERT_EQ(CommOpen(serial.door), 0);
  serial.exits.Run();
  EXPECT_TRUE(serial.comm.serial->released);
  EXPECT_FALSE(serial.comm.serial->deinitialised);
}

TEST(CommTest, WithoutDriverNothingIsSentOrWaiting) {
  FakeDoor fake;
  fake.door.session.Local = false;
  CommSendChar(fake.door, 'a');
  EXPECT_FALSE(CommCharReady(fake.door.comm));
  EXPECT_EQ(CommReadChar(fake.door.comm), 0);
  CommPurgeInput(fake.door.comm);
  HangUp(fake.door);
  EXPECT_TRUE(CarrierDetect(fake.door));
  EXPECT_FALSE(fake.door.session.HungUp);
}

TEST(CommTest, BytesArriveInOrderAndPurgeDropsThem) {
  FakeDoor fake;
  FakeCommDevice& caller = fake.ConnectCaller();
  caller.Type("ab");
  EXPECT_TRUE(CommCharReady(fake.door.comm));
  EXPECT_EQ(CommReadChar(fake.door.comm), 'a');
  caller.Type("cd");
  EXPECT_EQ(CommReadChar(fake.door.comm), 'b');
  CommPurgeInput(fake.door.comm);
  EXPECT_FALSE(CommCharReady(fake.door.comm));
  EXPECT_EQ(CommReadChar(fake.door.comm), 0);
  caller.Type("e");
  EXPECT_EQ(CommReadChar(fake.door.comm), 'e');
  // More than one read takes: all of it goes.
  caller.Type(std::string(10000, 'x'));
  CommPurgeInput(fake.door.comm);
  caller.Type("f");
  EXPECT_EQ(CommReadChar(fake.door.comm), 'f');
}

TEST(CommTest, RingKeepsTheFirst1024BytesOfABurstAndWraps) {
  FakeDoor fake;
  FakeCommDevice& caller = fake.ConnectCaller();
  std::string burst;
  for (int i = 0; i < 1030; ++i) burst.push_back(static_cast<char>('A' + i % 26));
  caller.Type(burst);
  std::string got;
  while (CommCharReady(fake.door.comm))
    got.push_back(static_cast<char>(CommReadChar(fake.door.comm)));
  EXPECT_EQ(got, burst.substr(0, 1024));
  // The ring goes on after wrapping round.
  caller.Type("xyz");
  EXPECT_EQ(CommReadChar(fake.door.comm), 'x');
  EXPECT_EQ(fake.door.comm.RxTail, 2);
}

TEST(CommTest, CarrierFollowsTheDeviceTheSignalAndTheSettings) {
  struct CarrierCase {
    const char* name;
    bool local;
    bool checkCarrier;
    bool deviceCarrier;
    bool hangupSignal;
    bool expected;
  };
  const CarrierCase cases[] = {
      {"connected", false, true, true, false, true},
      {"line dropped", false, true, false, false, false},
      {"SIGHUP", false, true, true, true, false},
      {"checks off", false, false, false, true, true},
      {"local", true, true, false, true, true},
  };
  for (const CarrierCase& c : cases) {
    FakeDoor fake;
    FakeCommDevice& caller = fake.ConnectCaller();
    fake.door.session.Local = c.local;
    fake.door.session.CheckCarrier = c.checkCarrier;
    caller.carrier = c.deviceCarrier;
    fake.waiter.hangup = c.hangupSignal;
    EXPECT_EQ(CarrierDetect(fake.door), c.expected) << c.name;
    EXPECT_EQ(fake.door.session.HungUp, !c.expected) << c.name;
  }
}

TEST(CommTest, SendResetsIdleTimeAndReachesTheDevice) {
  FakeDoor fake;
  FakeCommDevice& caller = fake.ConnectCaller();
  fake.clock.AdvanceTicks(500);
  CommSendBytes(fake.door, "hi");
  CommFlush(fake.door);
  EXPECT_EQ(caller.sent, "hi");
  EXPECT_EQ(IdleTicks(fake.door), 1u);
}

TEST(CommTest, IdleCountRestartsWhenSentBytesLeaveTheDoor) {
  FakeDoor fake;
  fake.ConnectCaller();
  SetIdleTicks(fake.door, 0);
  fake.clock.AdvanceTicks(40);
  // A flush with nothing sent since leaves the count running.
  CommFlush(fake.door);
  EXPECT_EQ(IdleTicks(fake.door), 40u);
  // Bytes handed over, then work that takes no wait, then the flush that sends them: the count
  // is 1 from the flush, and runs on from there.
  CommSendBytes(fake.door, "a screen");
  fake.clock.AdvanceTicks(5);
  CommFlush(fake.door);
  fake.clock.AdvanceTicks(3);
  EXPECT_EQ(IdleTicks(fake.door), 4u);
  // A key wait's reset wins over bytes not yet flushed.
  CommSendBytes(fake.door, "more");
  SetIdleTicks(fake.door, 0);
  CommFlush(fake.door);
  EXPECT_EQ(IdleTicks(fake.door), 0u);
}

// A caller whose send buffer (of four bytes) is full with bytes the line does not take.
FakeCommDevice& StalledCaller(FakeDoor& fake) {
  FakeCommDevice& caller = fake.ConnectCaller(4);
  CommSendBytes(fake.door, "wxyz");
  caller.refuseSends = true;
  return caller;
}

TEST(CommTest, RunOfBytesStalledInTheMiddleArrivesWhole) {
  FakeDoor fake;
  FakeCommDevice& caller = StalledCaller(fake);
  fake.waiter.onWait = [&](const WaitSet&) {
    fake.clock.AdvanceTicks(300);
    caller.refuseSends = false;
    return true;
  };
  CommSendBytes(fake.door, "abcdef");
  CommFlush(fake.door);
  EXPECT_EQ(caller.sent, "wxyzabcdef");
  EXPECT_EQ(fake.waiter.waits, 1);
  EXPECT_EQ(IdleTicks(fake.door), 1u);
}

TEST(CommTest, FullBufferThatTheLineDrainsIsNotWaitedFor) {
  FakeDoor fake;
  FakeCommDevice& caller = fake.ConnectCaller(4);
  caller.takesPerWrite = 3;
  CommSendBytes(fake.door, "a run longer than the buffer");
  EXPECT_EQ(fake.Sent(caller), "a run longer than the buffer");
  EXPECT_EQ(fake.waiter.waits, 0);
}

TEST(CommTest, NothingIsReadWhileTheSendBufferHasNoRoom) {
  FakeDoor fake;
  FakeCommDevice& caller = StalledCaller(fake);
  caller.Type("k");
  // Reading may bring answers for the caller; with no room for them it waits for the line.
  EXPECT_FALSE(CommCharReady(fake.door.comm));
  EXPECT_EQ(caller.incoming.size(), 1u);
  WaitSet set;
  size_t count = 0;
  caller.readDescriptor = 7;
  CommWaitOn(fake.door.comm, set, count, 1000);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(set.writeDescriptor, 7);
  EXPECT_EQ(set.deadlineMicros, -1);
  // A line that cannot be waited on for output (CTS low) is looked at again soon.
  caller.readDescriptor = -1;
  CommWaitOn(fake.door.comm, set, count, 1000);
  EXPECT_EQ(set.deadlineMicros, 1000);
  caller.refuseSends = false;
  CommFlush(fake.door);
  EXPECT_EQ(CommReadChar(fake.door.comm), 'k');
}

TEST(CommTest, StalledSendEndsTheDoorAfterAMinute) {
  for (CommDriver driver : {CommDriver::kFossil, CommDriver::kInternal}) {
    FakeDoor fake;
    StalledCaller(fake);
    fake.door.comm.Driver = driver;
    uint32_t start = TickCount(fake.door);
    EXPECT_THROW(RemoteSend(fake.door, "x"), ProgramEnd);
    // The idle count starts at 1 with the byte: the serial driver gives up when it reaches 1092,
    // the link driver when it passes 1092.
    uint32_t idle = TickCount(fake.door) - start + 1;
    EXPECT_GE(idle, driver == CommDriver::kInternal ? 1092u : 1093u);
    EXPECT_LE(idle, 1094u);
    EXPECT_NE(fake.console.written.find("No input for 2 minutes."), std::string::npos);
    // Told apart from a caller who hung up, for what logs the end.
    EXPECT_EQ(fake.door.session.Ended, TerminalEnd::kSendStalled);
  }
}

TEST(CommTest, StalledSendGoesOnWhenTheDriverTakesTheByte) {
  FakeDoor fake;
  FakeCommDevice& caller = StalledCaller(fake);
  fake.waiter.onWait = [&](const WaitSet&) {
    fake.clock.AdvanceTicks(300);
    if (fake.waiter.waits == 3) caller.refuseSends = false;
    return true;
  };
  EXPECT_EQ(CommSendChar(fake.door, 'x'), SendResult::kSent);
  CommFlush(fake.door);
  EXPECT_EQ(caller.sent, "wxyzx");
}

// The comm layer only says why a send could not complete; the output above it ends the door.
TEST(CommTest, SendThatCannotCompleteSaysWhy) {
  for (bool hangsUp : {false, true}) {
    FakeDoor fake;
    FakeCommDevice& caller = StalledCaller(fake);
    fake.waiter.onWait = [&](const WaitSet&) {
      caller.carrier = !hangsUp;
      return false;
    };
    EXPECT_EQ(CommSendChar(fake.door, 'x'),
              hangsUp ? SendResult::kCarrierLost : SendResult::kStalled);
    EXPECT_EQ(fake.door.session.Ended, TerminalEnd::kNone);
    EXPECT_TRUE(fake.console.written.empty());
  }
}

TEST(CommTest, LostCarrierWhileSendingEndsTheDoor) {
  FakeDoor fake;
  FakeCommDevice& caller = StalledCaller(fake);
  fake.waiter.onWait = [&](const WaitSet&) {
    caller.carrier = false;
    return true;
  };
  EXPECT_THROW(RemoteSend(fake.door, "x"), ProgramEnd);
  EXPECT_NE(fake.console.written.find("Carrier Dropped."), std::string::npos);
  EXPECT_TRUE(fake.door.session.HungUp);
  EXPECT_EQ(fake.door.session.Ended, TerminalEnd::kCarrierLost);
}

// A door stopped while a caller who does not read holds a send up ends as any stopped door does:
// with the signal's code, and known as stopped for what logs the end.
TEST(CommTest, TerminationWhileASendWaitsEndsWithTheSignalsCode) {
  FakeDoor fake;
  StalledCaller(fake);
  fake.waiter.onWait = [&](const WaitSet&) {
    fake.waiter.terminate = true;
    return true;
  };
  try {
    CommSendChar(fake.door, 'x');
    ADD_FAILURE() << "the send returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 128 + SIGTERM);
  }
  EXPECT_EQ(fake.door.session.Ended, TerminalEnd::kTerminationSignal);
}

TEST(CommTest, HangUpKeepsTheSerialLineLowFor36Ticks) {
  FakeDoor fake;
  FakeCommDevice& caller = fake.ConnectCaller();
  fake.door.comm.Driver = CommDriver::kInternal;
  uint32_t start = TickCount(fake.door);
  HangUp(fake.door);
  EXPECT_GE(TickCount(fake.door) - start, 36u);
  EXPECT_GE(caller.lineDrops, 2);
  EXPECT_TRUE(fake.door.session.HungUp);
}

TEST(CommTest, HangUpOfTheLinkDoesNotWait) {
  FakeDoor fake;
  FakeCommDevice& caller = fake.ConnectCaller();
  HangUp(fake.door);
  EXPECT_EQ(fake.waiter.waits, 0);
  EXPECT_EQ(caller.lineDrops, 1);
  EXPECT_TRUE(fake.door.session.HungUp);
  FakeDoor local;
  local.ConnectCaller();
  local.door.session.Local = true;
  HangUp(local.door);
  EXPECT_FALSE(local.door.session.HungUp);
}

// Hands out one real link device.
struct OneLinkFactory : CommDeviceFactory {
  std::unique_ptr<CommDevice> OpenLink() override { return std::move(link); }
  std::unique_ptr<CommDevice> OpenSerial(int, std::string*) override { return nullptr; }
  std::unique_ptr<CommDevice> link;
};

// The link driver over a real socket pair, opened and seen through the comm layer.
class CommOnSocketTest : public ::testing::Test {
 protected:
  // As in the door, a write to a caller who is gone is an error, not the end of the process.
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    // As in the door, the waits end what a quiet read found.
    LinkOpening opening;
    opening.waiter = &fake_.waiter;
    factory_.link = std::make_unique<PosixLinkDevice>(RealSys(), fds_[0], fds_[0], "test link",
                                                      false, nullptr, nullptr, opening);
    door_.session.Local = false;
    ASSERT_EQ(CommOpen(door_), 0);
  }
  void TearDown() override {
    door_.comm.device.reset();
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int fds_[2] = {-1, -1};
  FakeDoor fake_;
  OneLinkFactory factory_;
  Platform platform_{fake_.clock, fake_.env, fake_.waiter, fake_.random, fake_.console,
                     factory_,    ""};
  Door door_{platform_, fake_.exits, {}};
};

// A line that is full once and then takes everything, as when the caller reads all that was
// sent between the door's refused send and its wait.
struct FullOnceSys : Sys {
  ssize_t Send(int fd, const void* buffer, size_t count) override {
    if (fullWrites > 0) {
      --fullWrites;
      errno = EAGAIN;
      return -1;
    }
    return Sys::Send(fd, buffer, count);
  }
  int fullWrites = 1;
};

// The write-out before the wait empties the buffer, in a send that fills it and in the drain at
// the end: there is nothing left to wait for, and a wait then would have no descriptor to end it
// before its deadline, a minute (or five seconds) away.
TEST(CommStallTest, WriteOutThatEmptiesTheBufferIsNotFollowedByAWait) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  FullOnceSys sys;
  FakeDoor fake;
  OneLinkFactory factory;
  factory.link = std::make_unique<PosixLinkDevice>(sys, fds[0], fds[0], "test link", false);
  Platform platform{fake.clock, fake.env, fake.waiter, fake.random, fake.console, factory, ""};
  Door door{platform, fake.exits, {}};
  door.session.Local = false;
  ASSERT_EQ(CommOpen(door), 0);
  int waitsWithoutOutput = 0;
  fake.waiter.onWait = [&](const WaitSet& set) {
    if (set.writeDescriptor < 0) ++waitsWithoutOutput;
    return true;
  };
  const std::string screen(6000, 'q');
  CommSendBytes(door, screen);
  sys.fullWrites = 1;
  fake.exits.Run();
  std::string received(screen.size() + 1, '\0');
  EXPECT_EQ(recv(fds[1], received.data(), received.size(), MSG_DONTWAIT),
            static_cast<ssize_t>(screen.size()));
  EXPECT_EQ(waitsWithoutOutput, 0);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(CommOnSocketTest, BurstBeyondTheRingLosesTheNewestBytes) {
  std::string burst;
  for (int i = 0; i < 1030; ++i) burst.push_back(static_cast<char>(i % 251));
  ASSERT_EQ(write(fds_[1], burst.data(), burst.size()), 1030);
  // The key wait's, which ends what the purge at open found.
  fake_.waiter.Wait({});
  std::string got;
  while (CommCharReady(door_.comm)) got.push_back(static_cast<char>(CommReadChar(door_.comm)));
  EXPECT_EQ(got, burst.substr(0, 1024));
}

// A key that comes after a read found nothing is read after the next wait, not before it; a purge
// takes it at once, so that keys typed while the door worked never answer the next question.
TEST_F(CommOnSocketTest, KeyAfterAQuietReadWaitsForTheNextWaitUnlessPurged) {
  for (bool purged : {false, true}) {
    SCOPED_TRACE(purged ? "purged" : "waited for");
    EXPECT_FALSE(CommCharReady(door_.comm));
    ASSERT_EQ(write(fds_[1], "k", 1), 1);
    EXPECT_FALSE(CommCharReady(door_.comm));
    if (purged) {
      CommPurgeInput(door_.comm);
      ASSERT_EQ(write(fds_[1], "n", 1), 1);
    }
    GiveUpSlice(door_, TickCount(door_) + 1);
    ASSERT_TRUE(CommCharReady(door_.comm));
    EXPECT_EQ(CommReadChar(door_.comm), purged ? 'n' : 'k');
  }
}

TEST_F(CommOnSocketTest, ClosedCallerIsNoticedAtOnceAndNotWaitedOn) {
  CommSendBytes(door_, "bye");
  CommFlush(door_);
  char buffer[8];
  ASSERT_EQ(read(fds_[1], buffer, sizeof buffer), 3);
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_FALSE(CommCharReady(door_.comm));
  EXPECT_FALSE(CarrierDetect(door_));
  EXPECT_TRUE(door_.session.HungUp);
  // Nothing left to wait on, so a door with carrier checks off cannot spin on it.
  EXPECT_EQ(door_.comm.device->ReadDescriptor(), -1);
  CommSendChar(door_, 'x');  // dropped, not stalled
}

TEST_F(CommOnSocketTest, CallerGoneAtTheFlushBeforeAWaitIsNotWaitedFor) {
  CommSendBytes(door_, "prompt");
  close(fds_[1]);
  fds_[1] = -1;
  // The wait of the key loop would otherwise be left with nothing that can end it.
  GiveUpSlice(door_, TickCount(door_) + 1000);
  EXPECT_EQ(fake_.waiter.waits, 0);
  EXPECT_FALSE(CarrierDetect(door_));
  // Only the first discovery skips a wait: with carrier checks off the door then waits normally.
  door_.session.CheckCarrier = false;
  CommSendBytes(door_, "more");
  GiveUpSlice(door_, TickCount(door_) + 1000);
  EXPECT_EQ(fake_.waiter.waits, 1);
}

TEST_F(CommOnSocketTest, EndWritesOutWhatIsLeftWhileTheCallerReads) {
  std::string text(3 * CommDevice::kSendCapacity, 'w');
  std::string received;
  auto readCaller = [&] {
    char buffer[8192];
    ssize_t n;
    while ((n = recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      received.append(buffer, static_cast<size_t>(n));
  };
  // The caller reads only while the door waits for it. Each wait is for the line to take more: a
  // wait after a write-out that had emptied the buffer would sleep to its deadline.
  int waitsWithoutOutput = 0;
  fake_.waiter.onWait = [&](const WaitSet& set) {
    if (set.writeDescriptor < 0) ++waitsWithoutOutput;
    readCaller();
    return true;
  };
  std::string more(200'000, 'm');
  CommSendBytes(door_, text + more);
  fake_.exits.Run();
  readCaller();
  EXPECT_EQ(received.size(), text.size() + more.size());
  EXPECT_EQ(waitsWithoutOutput, 0);
}

// Many screens of every kind of request: the link's buffer fills and is written out in the middle
// of requests again and again. What goes into it in place must reach the caller exactly as a
// driver that takes byte after byte passes it on.
TEST_F(CommOnSocketTest, ScreensPutInPlaceArriveAsAByteDriverSendsThem) {
  std::string received;
  fake_.waiter.onWait = [&](const WaitSet&) {
    char buffer[8192];
    ssize_t n;
    while ((n = recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      received.append(buffer, static_cast<size_t>(n));
    return true;
  };
  // The oracle: a buffer too small for any request to be put in place, so that every byte takes
  // the general way, one at a time.
  FakeDoor byteByByte;
  FakeCommDevice& recorded = byteByByte.ConnectCaller(1);
  const auto draw = [](Door& door, int screen) {
    DoorClearScreen(door);
    for (int row = 1; row <= 24; ++row) {
      DoorGotoXY(door, (row * 7 + screen) % 80 + 1, row);
      DoorSetColor(door, static_cast<uint8_t>((row + screen) % 16 | (row % 5 == 0 ? 0x80 : 0)));
      DoorSetBackground(door, static_cast<uint8_t>(row % 3));
      const size_t length = static_cast<size_t>((row * 13 + screen) % 70);
      DoorWrite(door, std::string(length, static_cast<char>('a' + row)), row % 2 == 0);
      DoorClearEol(door);
    }
    // Near the longest write, where the text is cut.
    DoorWrite(door, std::string(250 + static_cast<size_t>(screen % 4) * 2, 'z'), true);
  };
  // With and without a SysOp's screen beside the caller: only the caller's bytes are compared.
  for (bool localEcho : {false, true}) {
    for (uint8_t mode : {kModeAnsi, kModeAvatar}) {
      for (Door* door : {&door_, &byteByByte.door}) {
        door->session.Display.RemoteEmulation = mode;
        door->session.Display.RemoteColour = true;
      }
      door_.session.LocalEcho = localEcho;
      for (int screen = 0; screen < 40; ++screen) {
        draw(door_, screen);
        draw(byteByByte.door, screen);
      }
    }
  }
  fake_.exits.Run();
  fake_.waiter.onWait(WaitSet{});
  ASSERT_GT(byteByByte.Sent(recorded).size(), 16 * CommDevice::kSendCapacity);
  EXPECT_EQ(received, recorded.sent);
}

TEST_F(CommOnSocketTest, WritesPutInPlaceKeepTheLongestLineRule) {
  // The text is cut at 255; its line end follows whole.
  DoorWrite(door_, std::string(300, 'x'), true);
  DoorWrite(door_, std::string(254, 'y'), true);
  DoorWrite(door_, "", true);
  DoorWrite(door_, "");
  CommFlush(door_);
  const std::string expected = std::string(255, 'x') + "\r\n" + std::string(254, 'y') + "\r\n\r\n";
  std::string received(expected.size() + 1, '\0');
  ASSERT_EQ(recv(fds_[1], received.data(), received.size(), MSG_DONTWAIT),
            static_cast<ssize_t>(expected.size()));
  received.resize(expected.size());
  EXPECT_EQ(received, expected);
}

TEST_F(CommOnSocketTest, EndAfterATerminationDoesNotWaitForTheCaller) {
  // SIGTERM arrives while the door waits for a caller who does not read.
  fake_.waiter.onWait = [&](const WaitSet&) {
    fake_.waiter.terminate = true;
    return false;
  };
  EXPECT_THROW(CommSendBytes(door_, std::string(400'000, 't')), ProgramEnd);
  int waitsBefore = fake_.waiter.waits;
  fake_.exits.Run();
  EXPECT_EQ(fake_.waiter.waits, waitsBefore);
}

}  // namespace
}  // namespace talmo
