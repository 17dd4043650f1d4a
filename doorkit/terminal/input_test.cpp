#include "doorkit/terminal/input.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "doorkit/testing/fake_door.h"

namespace talmo {
namespace {

const char kIdleTexts[] =
    "Program timeout.  No input for 2 minutes.\r\nReturning control to BBS.\r\n";
const char kCarrierTexts[] = "Program timeout.  Carrier Dropped.\r\nReturning control to BBS.\r\n";

// What the door looked like each time it gave up its time slice.
struct WaitRecord {
  uint32_t tick;
  uint32_t idle;
  int64_t deadlineMicros;
  bool bellHeard;  // a bell had reached the local screen by then
};

// A door on fakes whose waits are recorded; each test or case builds its own.
struct WaitingDoor {
  WaitingDoor() {
    // Bytes through to the local terminal as they are, so that tests read them directly.
    fake.door.session.Display.LocalDisplay = 1;
    fake.waiter.onWait = [this](const WaitSet& set) {
      waits.push_back({TickCount(fake.door), IdleTicks(fake.door), set.deadlineMicros,
                       fake.console.written.find('\a') != std::string::npos});
      return onWait ? onWait(waits.size()) : false;
    };
  }

  WaitingDoor(const WaitingDoor&) = delete;

  // Runs body and returns the exit code of the end it took, or -1 when it returned.
  int EndCode(const std::function<void()>& body) {
    try {
      body();
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    }
    return -1;
  }

  void TypeLocally(const std::string& bytes) { fake.console.pendingKeys += bytes; }

  FakeDoor fake;
  std::vector<WaitRecord> waits;
  // Called at each wait with the number of waits so far; true when it delivered input (the
  // clock then stays where it is, otherwise it jumps to the wait's deadline).
  std::function<bool(size_t)> onWait;
};

TEST(InputTest, LocalSessionWaitsForeverWithoutBellOrTimeout) {
  WaitingDoor d;
  d.onWait = [&d](size_t count) {
    if (count < 400) return false;  // each wait without a deadline moves the clock a second on
    d.TypeLocally("k");
    return true;
  };
  EXPECT_EQ(DoorReadKey(d.fake.door), 'k');
  EXPECT_GT(TickCount(d.fake.door), 3u * kTicksPerMinute);
  EXPECT_EQ(d.fake.console.written, "");
  for (const WaitRecord& wait : d.waits) EXPECT_EQ(wait.deadlineMicros, -1);
  EXPECT_EQ(IdleTicks(d.fake.door), 0u);
}

TEST(InputTest, IdleCallerHearsTheBellThenIsGivenUp) {
  WaitingDoor d;
  FakeCommDevice& caller = d.fake.ConnectCaller();
  EXPECT_EQ(d.EndCode([&d] { DoorReadKey(d.fake.door); }), 0);

  // The door sleeps to its deadlines: once to the bell, once to the end, never in between.
  ASSERT_EQ(d.waits.size(), 2u);
  EXPECT_EQ(d.waits[0].deadlineMicros, MicrosAtTick(d.fake.door, 1092));
  EXPECT_FALSE(d.waits[0].bellHeard);
  EXPECT_EQ(d.waits[1].tick, 1092u);
  EXPECT_TRUE(d.waits[1].bellHeard);
  // Sending the bell set the idle count to 1, so the end comes 2183 ticks after it.
  EXPECT_EQ(d.waits[1].idle, 1u);
  EXPECT_EQ(d.waits[1].deadlineMicros, MicrosAtTick(d.fake.door, 1092 + 2183));
  EXPECT_EQ(TickCount(d.fake.door), 1092u + 2183u);

  // The bell, then the bell and CR LF of the abort, on both sides; the texts locally only.
  EXPECT_EQ(d.fake.Sent(caller), "\a\a\r\n");
  const std::string& local = d.fake.console.written;
  ASSERT_EQ(local.substr(0, 4), "\a\a\r\n");
  EXPECT_NE(local.find(kIdleTexts), std::string::npos) << local;
}

TEST(InputTest, KeyAfterTheBellIsReturnedAndTheNextWaitCountsAfresh) {
  WaitingDoor d;
  d.fake.ConnectCaller();
  d.onWait = [&d](size_t count) {
    if (count != 2) return false;
    d.fake.clock.AdvanceTicks(500);  // after the bell, well before the end
    d.TypeLocally("y");
    return true;
  };
  EXPECT_EQ(DoorReadKey(d.fake.door), 'y');
  EXPECT_EQ(IdleTicks(d.fake.door), 0u);
  uint32_t start = TickCount(d.fake.door);
  EXPECT_EQ(start, kIdleBellTicks + 500);

  d.onWait = [&d](size_t count) {
    if (count != 4) return false;
    d.TypeLocally("z");
    return true;
  };
  EXPECT_EQ(DoorReadKey(d.fake.door), 'z');
  ASSERT_EQ(d.waits.size(), 4u);
  EXPECT_EQ(d.waits[2].deadlineMicros, MicrosAtTick(d.fake.door, start + kIdleBellTicks));
  EXPECT_EQ(d.waits[3].tick, start + kIdleBellTicks);  // the second bell, a full minute later
  EXPECT_EQ(d.fake.console.written, "\a\a");
}

TEST(InputTest, QuietLocalKeepsTheBellOffTheLocalScreenOnly) {
  WaitingDoor d;
  FakeCommDevice& caller = d.fake.ConnectCaller();
  d.fake.door.session.QuietLocal = true;
  EXPECT_EQ(d.EndCode([&d] { DoorReadKey(d.fake.door); }), 0);
  EXPECT_EQ(d.fake.Sent(caller), "\a\a\r\n");
  EXPECT_EQ(d.fake.console.written.find('\a'), std::string::npos);
  EXPECT_NE(d.fake.console.written.find(kIdleTexts), std::string::npos);
}

TEST(InputTest, CarrierLostWhileWaitingEndsTheDoor) {
  struct Case {
    const char* name;
    bool hangupSignal;  // SIGHUP rather than the link reporting the loss
    bool checkCarrier;
    const char* texts;
  };
  const Case cases[] = {
      {"link", false, true, kCarrierTexts},
      {"SIGHUP", true, true, kCarrierTexts},
      // Without carrier checks the caller is only given up as idle.
      {"link, unchecked", false, false, kIdleTexts},
      {"SIGHUP, unchecked", true, false, kIdleTexts},
  };
  for (const Case& c : cases) {
    WaitingDoor d;
    d.fake.door.session.CheckCarrier = c.checkCarrier;
    FakeCommDevice& caller = d.fake.ConnectCaller();
    d.onWait = [&](size_t count) {
      if (count != 1) return false;
      d.fake.clock.AdvanceTicks(100);
      if (c.hangupSignal)
        d.fake.waiter.hangup = true;
      else
        caller.carrier = false;
      return true;
    };
    EXPECT_EQ(d.EndCode([&d] { DoorReadKey(d.fake.door); }), 0) << c.name;
    const std::string& local = d.fake.console.written;
    EXPECT_NE(local.find(c.texts), std::string::npos) << c.name << ": " << local;
    EXPECT_EQ(d.fake.door.session.HungUp, c.checkCarrier) << c.name;
    // Noticed at once, without a bell; or else at the idle time-out.
    EXPECT_EQ(local.find('\a') == std::string::npos, c.checkCarrier) << c.name;
    EXPECT_EQ(TickCount(d.fake.door), c.checkCarrier ? 100u : 1092u + 2183u) << c.name;
  }
}

TEST(InputTest, TheCallersKeyWinsAndTheLocalKeyWaits) {
  WaitingDoor d;
  FakeCommDevice& caller = d.fake.ConnectCaller();
  caller.Type("r");
  d.TypeLocally("l");
  EXPECT_EQ(DoorReadKey(d.fake.door), 'r');
  EXPECT_EQ(DoorReadKey(d.fake.door), 'l');
  // A key from the caller after some idle time: returned, the idle count back at 0.
  d.onWait = [&](size_t) {
    d.fake.clock.AdvanceTicks(700);
    caller.Type("\x7f");
    return true;
  };
  EXPECT_EQ(DoorReadKey(d.fake.door), '\x7f');  // the caller's bytes are not decoded
  EXPECT_EQ(IdleTicks(d.fake.door), 0u);
  EXPECT_TRUE(d.waits.size() == 1u && d.fake.console.written.empty());
}

TEST(InputTest, EndOfTheLocalKeyboardEndsALocalSessionAsALostCarrier) {
  WaitingDoor d;
  d.fake.console.pendingKeys = "q";
  d.fake.console.endOfInput = true;
  // The key typed before the end is still read; then no key can ever come.
  EXPECT_EQ(DoorReadKey(d.fake.door), 'q');
  EXPECT_EQ(d.EndCode([&d] { DoorReadKey(d.fake.door); }), 0);
  EXPECT_NE(d.fake.console.written.find(kCarrierTexts), std::string::npos);
  EXPECT_TRUE(d.waits.empty());
}

TEST(InputTest, TerminationSignalEndsTheWaitThroughTheExitStepsWithItsOwnCode) {
  const struct {
    int signal;
    int exitCode;
  } cases[] = {{SIGTERM, 143}, {SIGINT, 130}};
  for (const auto& c : cases) {
    for (bool local : {true, false}) {
      WaitingDoor d;
      if (!local) d.fake.ConnectCaller();
      bool stepRan = false;
      d.fake.exits.Install("probe", [&stepRan] { stepRan = true; });
      d.onWait = [&d, &c](size_t) {
        d.fake.waiter.terminate = true;
        d.fake.waiter.terminationSignal = c.signal;
        return true;
      };
      int code = RunWithExitChain(d.fake.exits, [&d] { return DoorReadKey(d.fake.door); });
      EXPECT_EQ(code, c.exitCode) << "signal " << c.signal << ", local " << local;
      EXPECT_TRUE(stepRan);
      EXPECT_EQ(d.fake.console.written.find("Program timeout."), std::string::npos);
    }
  }
}

TEST(InputTest, SwallowedSequencesAndALoneEscapeFromTheLocalKeyboard) {
  WaitingDoor d;
  d.TypeLocally("\x1b[A\x1b[3~");  // an arrow and Delete: extended keys, dropped
  d.onWait = [&d](size_t count) {
    if (count == 1) d.TypeLocally("\x1b");  // ESC alone; the next wait ends at its time-out
    return count == 1;
  };
  EXPECT_EQ(DoorReadKey(d.fake.door), '\x1b');
  ASSERT_EQ(d.waits.size(), 2u);
  // The local wait has no deadline of its own; the ESC brings one, its settling time.
  ASSERT_EQ(d.waits.size(), 2u);
  EXPECT_EQ(d.waits[0].deadlineMicros, -1);
  EXPECT_EQ(d.waits[1].deadlineMicros, kLoneEscapeMicros);
  EXPECT_FALSE(LocalKeyReady(d.fake.door));
}

TEST(InputTest, FunctionKeysAreActedOnInsideLocalKeyReady) {
  WaitingDoor d;
  Door& door = d.fake.door;
  door.session.TimeKnown = true;
  SetTimeLeftTicks(door, 2 * 1092);
  d.TypeLocally("\x1b[18~\x1b[18~\x1b[18~");  // F7 three times: the time may go below zero
  EXPECT_FALSE(LocalKeyReady(door));
  EXPECT_EQ(TimeLeftTicks(door), -1092);

  d.TypeLocally("\x1b[19~a");  // F8; the ordinary key after it stays for the read
  EXPECT_TRUE(LocalKeyReady(door));
  EXPECT_EQ(TimeLeftTicks(door), 0);
  EXPECT_EQ(DoorReadKey(door), 'a');

  // The counter is 32 bits and wraps, like the one it stands for.
  SetTimeLeftTicks(door, INT32_MAX);
  SysOpKey(door, kScanF8);
  EXPECT_EQ(TimeLeftTicks(door), INT32_MIN + 1091);

  // Without a known time limit F7 and F8 change nothing.
  door.session.TimeKnown = false;
  SetTimeLeftTicks(door, 30);
  d.TypeLocally("\x1b[18~\x1b[18~\x1b[19~");
  EXPECT_FALSE(LocalKeyReady(door));
  EXPECT_EQ(TimeLeftTicks(door), 30);
}

TEST(InputTest, F2CyclesTheStatusViewsOnlyWithACaller) {
  // F2 in each terminal's form, and once more: four presses.
  const char* const presses[] = {"\x1bOQ", "\x1b[12~", "\x1b[[B", "\x1bOQ"};
  for (bool local : {true, false}) {
    WaitingDoor d;
    if (!local) d.fake.ConnectCaller();
    std::vector<int> views;
    for (const char* press : presses) {
      d.TypeLocally(press);
      EXPECT_FALSE(LocalKeyReady(d.fake.door));
      views.push_back(d.fake.door.status.StatusView);
    }
    const std::vector<int> expected =
        local ? std::vector<int>{1, 1, 1, 1} : std::vector<int>{0, 2, 3, 1};
    EXPECT_EQ(views, expected);
  }
}

TEST(InputTest, F10EndsTheDoorWithItsMessage) {
  for (bool local : {true, false}) {
    WaitingDoor d;
    if (!local) d.fake.ConnectCaller();
    d.TypeLocally("\x1b[21~");
    EXPECT_EQ(d.EndCode([&d] { DoorReadKey(d.fake.door); }), 0);
    const std::string message =
        "The SysOp has terminated this program.\r\n"
        "Please standby as control returns to the BBS.";
    EXPECT_NE(d.fake.console.written.find(message), std::string::npos) << d.fake.console.written;
    if (!local) {
      const FakeCommDevice& caller = static_cast<FakeCommDevice&>(*d.fake.door.comm.device);
      EXPECT_NE(d.fake.Sent(caller).find(message), std::string::npos) << caller.sent;
    }
  }
}

TEST(InputTest, F9SendsLineNoiseAndABellBeforeEndingARemoteSession) {
  WaitingDoor d;
  FakeCommDevice& caller = d.fake.ConnectCaller();
  d.TypeLocally("\x1b[20~");
  EXPECT_EQ(d.EndCode([&d] { DoorReadKey(d.fake.door); }), 0);
  EXPECT_TRUE(caller.lineDropped);
  EXPECT_TRUE(d.fake.door.session.HungUp);
  const std::string& noise = d.fake.Sent(caller);
  EXPECT_EQ(d.fake.console.written, noise);  // the local copy
  ASSERT_GE(noise.size(), 9u);
  EXPECT_LE(noise.size(), 23u);
  EXPECT_EQ(noise.back(), '\a');
  for (size_t i = 0; i + 1 < noise.size(); ++i) {
    EXPECT_GE(static_cast<uint8_t>(noise[i]), 33);
    EXPECT_LE(static_cast<uint8_t>(noise[i]), 254);
  }

  WaitingDoor local;
  local.TypeLocally("\x1b[20~");
  EXPECT_EQ(local.EndCode([&local] { DoorReadKey(local.fake.door); }), 0);
  EXPECT_EQ(local.fake.console.written, "");
}

TEST(InputTest, ReadLineEditsAndEchoes) {
  struct Case {
    bool fromCaller;
    std::string keys;
    std::string line;
    std::string echo;
  };
  const Case cases[] = {
      {false, "ab\bc\r", "ac", "ab\b \bc\r\n"},
      {true, "ab\bc\r", "ac", "ab\b \bc\r\n"},
      {false,
       "ab\x7f"
       "c\r",
       "ac", "ab\b \bc\r\n"},  // the local Backspace key sends DEL
      {true,
       "ab\x7f"
       "c\r",
       "ac", "ab\b \bc\r\n"},  // so does the caller's
      {true, "\x7f\r", "", "\r\n"},
      {false, "\r", "", "\r\n"},
      {false, "\b\r", "", "\r\n"},               // Backspace on an empty line echoes nothing
      {true, "a\tb\xfe\x01\r", "ab", "ab\r\n"},  // Tab, high and control characters ignored
      {false, std::string(300, 'x') + "\r", std::string(255, 'x'), std::string(300, 'x') + "\r\n"},
  };
  for (const Case& c : cases) {
    WaitingDoor d;
    if (c.fromCaller)
      d.fake.ConnectCaller().Type(c.keys);
    else
      d.TypeLocally(c.keys);
    std::string line = "old";
    DoorReadLine(d.fake.door, line);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(d.fake.console.written, c.echo);
    if (c.fromCaller) {
      EXPECT_EQ(d.fake.Sent(static_cast<FakeCommDevice&>(*d.fake.door.comm.device)), c.echo);
    }
  }
}

TEST(InputTest, FlushInputDropsTypedKeysButActsOnFunctionKeys) {
  WaitingDoor d;
  Door& door = d.fake.door;
  door.session.TimeKnown = true;
  SetTimeLeftTicks(door, 5000);
  FakeCommDevice& caller = d.fake.ConnectCaller();
  caller.Type("typed by the caller");
  d.TypeLocally("abc\x1b[19~def");
  DoorFlushInput(door);
  EXPECT_EQ(TimeLeftTicks(door), 5000 + 1092);
  EXPECT_FALSE(LocalKeyReady(door));
  EXPECT_FALSE(CommCharReady(door.comm));
}

// Keys piped in without end (yes | door) fill the key buffer and no more; a flush still returns.
TEST(InputTest, AKeyboardThatNeverStopsFillsOnlyTheKeyBuffer) {
  WaitingDoor d;
  Door& door = d.fake.door;
  d.fake.console.endlessKeys = "y\n";
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(LocalKeyReady(door));
    ASSERT_LE(door.input.localKeys.size(), kLocalKeyCapacity);
  }
  DoorFlushInput(door);
  EXPECT_LE(door.input.localKeys.size(), kLocalKeyCapacity);
  EXPECT_EQ(DoorReadKey(door), 'y');
}

// The rest of a function key left with the terminal while the buffer is full is read once there
// is room, however long that takes, and the key still acts. Only an ESC that a second ESC
// showed to be alone is a key of its own.
TEST(InputTest, AFunctionKeyBehindAFullBufferIsNotCutOff) {
  WaitingDoor d;
  Door& door = d.fake.door;
  door.session.TimeKnown = true;
  SetTimeLeftTicks(door, 5000);
  const std::string letters(kLocalKeyCapacity - 2, 'a');
  d.TypeLocally(letters + "\x1b\x1b[19~z");
  // Looked at without being taken, as while the caller's keys come first.
  for (int i = 0; i < 3; ++i) {
    d.fake.clock.Advance(kLoneEscapeMicros * 10);
    ASSERT_TRUE(LocalKeyReady(door));
  }
  std::string read;
  while (read.size() < letters.size() + 2) {
    d.fake.clock.Advance(kLoneEscapeMicros * 10);
    read += DoorReadKey(door);
  }
  EXPECT_EQ(read, letters + "\x1bz");
  // F8's minute, less the seconds the clock moved on.
  EXPECT_GT(TimeLeftTicks(door), 5000);
  EXPECT_FALSE(LocalKeyReady(door));
}

TEST(InputTest, FunctionKeysRedrawTheStatusLineAsTheirViewNeeds) {
  WaitingDoor d;
  Door& door = d.fake.door;
  d.fake.ConnectCaller();
  door.session.Display.LocalDisplay = 4;  // the direct console, whose row 25 tests can read
  door.session.TimeKnown = true;
  SetTimeLeftTicks(door, 10 * 1092);
  DrawStatusLine(door);
  ASSERT_NE(door.screen.RowText(25).find("Time:   10.0"), std::string::npos);

  // F7 and F8 redraw the caller view, which shows the time.
  d.TypeLocally("\x1b[18~\x1b[18~\x1b[18~");
  EXPECT_FALSE(LocalKeyReady(door));
  EXPECT_NE(door.screen.RowText(25).find("Time:    7.0"), std::string::npos)
      << door.screen.RowText(25);
  d.TypeLocally("\x1b[19~");
  EXPECT_FALSE(LocalKeyReady(door));
  EXPECT_NE(door.screen.RowText(25).find("Time:    8.0"), std::string::npos);

  // F2 draws the next view; in it the time keys change the time but draw nothing.
  d.TypeLocally("\x1bOQ");
  EXPECT_FALSE(LocalKeyReady(door));
  const std::string keyHelp = door.screen.RowText(25);
  EXPECT_EQ(keyHelp.rfind("[F2] toggle   [F7] less time", 0), 0u) << keyHelp;
  d.TypeLocally("\x1b[18~");
  EXPECT_FALSE(LocalKeyReady(door));
  EXPECT_EQ(TimeLeftTicks(door), 7 * 1092);
  EXPECT_EQ(door.screen.RowText(25), keyHelp);
}

}  // namespace
}  // namespace talmo
