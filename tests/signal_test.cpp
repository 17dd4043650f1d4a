// Signals from the BBS or the system while the door waits for a key.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

// A stopped door ends with 128 plus the signal's number, as a shell reports a killed command, so
// that a BBS or a script can tell it from a finished one.
TEST(SignalTest, TerminationWhileWaitingRunsTheExitStepsInALocalSession) {
  for (int signal : {SIGTERM, SIGINT}) {
    DoorRun door({.args = {"/L"}, .utf8Locale = false});
    InstallBbs(door, Bbs{});
    ASSERT_TRUE(door.Start()) << door.Error();
    // The display-mode menu waits for a key.
    ASSERT_TRUE(door.local.WaitFor("Please pick a display mode:")) << door.Dump();
    EXPECT_TRUE(door.local.InRawMode());
    door.Signal(signal);
    EXPECT_EQ(door.WaitExit(), signal == SIGTERM ? 143 : 130) << "signal " << signal << "\n"
                                                              << door.Dump();
    EXPECT_TRUE(door.local.ModesRestored()) << door.Dump();
  }
}

// A remote caller on a pseudo-terminal: both terminals are in raw mode while the door waits and
// get their modes back at the end, whichever signal ends it. A hang-up is a lost carrier, which
// is a normal end.
TEST(SignalTest, SignalsInARemoteSessionRestoreBothTerminals) {
  const struct {
    int signal;
    bool linkOnStdio;       // the console is then the terminal named by TALMO_LOCAL
    const char* localText;  // what the local console shows at the end, if anything
    int exitCode;
  } cases[] = {{SIGTERM, true, nullptr, 143},
               {SIGINT, false, nullptr, 130},
               {SIGHUP, true, "Program timeout.  Carrier Dropped.", 0},
               {SIGHUP, false, "Program timeout.  Carrier Dropped.", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "signal " << c.signal << ", link on stdio " << c.linkOnStdio);
    DoorRun door({.args = {"/C1"}, .link = Link::kPty, .linkOnStdio = c.linkOnStdio});
    InstallBbs(door, Bbs{});
    ASSERT_TRUE(door.Start()) << door.Error();
    ASSERT_TRUE(door.caller.WaitFor("Please pick a display mode:")) << door.Dump();
    EXPECT_TRUE(door.caller.InRawMode());
    EXPECT_TRUE(door.local.InRawMode());
    door.Signal(c.signal);
    if (c.localText) {
      EXPECT_TRUE(door.local.WaitFor(c.localText)) << door.Dump();
    }
    EXPECT_EQ(door.WaitExit(), c.exitCode) << door.Dump();
    EXPECT_TRUE(door.caller.ModesRestored());
    EXPECT_TRUE(door.local.ModesRestored());
  }
}

}  // namespace
}  // namespace talmo::harness
