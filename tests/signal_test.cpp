// Signals from the BBS or the system while the door waits for a key.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

TEST(SignalTest, TerminationWhileWaitingRunsTheExitStepsInALocalSession) {
  for (int signal : {SIGTERM, SIGINT}) {
    DoorRun door({.args = {"/L"}, .utf8Locale = false});
    if (!door.InstallSampleBbs()) GTEST_SKIP() << "the shared sample BBS files are missing";
    ASSERT_TRUE(door.Start()) << door.Error();
    // The display-mode menu waits for a key.
    ASSERT_TRUE(door.local.WaitFor("Please pick a display mode:")) << door.Dump();
    EXPECT_TRUE(door.local.InRawMode());
    door.Signal(signal);
    EXPECT_EQ(door.WaitExit(), 0) << "signal " << signal << "\n" << door.Dump();
    EXPECT_TRUE(door.local.ModesRestored()) << door.Dump();
  }
}

}  // namespace
}  // namespace talmo::harness
