// Signals from the BBS or the system while the door waits for a key.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

TEST(SignalTest, TerminationWhileWaitingRunsTheExitStepsInALocalSession) {
  for (int signal : {SIGTERM, SIGINT}) {
    DoorRun door({.args = {"/L"}, .utf8Locale = false});
    InstallBbs(door, Bbs{});
    ASSERT_TRUE(door.Start()) << door.Error();
    // The display-mode menu waits for a key.
    ASSERT_TRUE(door.local.WaitFor("Please pick a display mode:")) << door.Dump();
    EXPECT_TRUE(door.local.InRawMode());
    door.Signal(signal);
    EXPECT_EQ(door.WaitExit(), 0) << "signal " << signal << "\n" << door.Dump();
    EXPECT_TRUE(door.local.ModesRestored()) << door.Dump();
  }
}

// A remote caller on a pseudo-terminal: both terminals are in raw mode while the door waits and
// get their modes back at the end, whichever signal ends it.
TEST(SignalTest, SignalsInARemoteSessionRestoreBothTerminals) {
  const struct {
    int signal;
    const char* localText;  // what the local console shows at the end, if anything
  } cases[] = {{SIGTERM, nullptr}, {SIGHUP, "Program timeout.  Carrier Dropped."}};
  for (const auto& c : cases) {
    DoorRun door({.args = {"/C1"}, .link = Link::kPty, .linkOnStdio = false});
    InstallBbs(door, Bbs{});
    ASSERT_TRUE(door.Start()) << door.Error();
    ASSERT_TRUE(door.caller.WaitFor("Please pick a display mode:")) << door.Dump();
    EXPECT_TRUE(door.caller.InRawMode());
    EXPECT_TRUE(door.local.InRawMode());
    door.Signal(c.signal);
    if (c.localText) {
      EXPECT_TRUE(door.local.WaitFor(c.localText)) << door.Dump();
    }
    EXPECT_EQ(door.WaitExit(), 0) << "signal " << c.signal << "\n" << door.Dump();
    EXPECT_TRUE(door.caller.ModesRestored()) << "signal " << c.signal;
    EXPECT_TRUE(door.local.ModesRestored()) << "signal " << c.signal;
  }
}

}  // namespace
}  // namespace talmo::harness
