// The door run by the SysOp at the local console, with no caller.
#include <gtest/gtest.h>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

TEST(LocalSessionTest, VersionNamesTheProgram) {
  DoorRun door({.args = {"--version"}});
  ASSERT_TRUE(door.Start()) << door.Error();
  EXPECT_TRUE(door.local.WaitFor("talmo 0.03")) << door.Dump();
  EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
}

TEST(LocalSessionTest, HelpSummarisesTheSwitches) {
  DoorRun door({.args = {"--help"}});
  ASSERT_TRUE(door.Start()) << door.Error();
  EXPECT_TRUE(door.local.WaitFor("Usage: talmo [switch ...]")) << door.Dump();
  EXPECT_TRUE(door.local.WaitFor("TALMO_LINK_FD")) << door.Dump();
  EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
}

TEST(LocalSessionTest, TitleAndPausesEndByKeysAndTheTerminalIsRestored) {
  // Code page 437 reaches a console under a plain locale as it is, and under a UTF-8 locale as
  // UTF-8: the screen reads the same either way.
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8 locale" : "plain locale");
    DoorRun door({.args = {"/L"}, .utf8Locale = utf8});
    InstallBbs(door, Bbs{});
    ASSERT_TRUE(door.Start()) << door.Error();
    // The display-mode menu comes first; direct video in monochrome is the mode the door starts in.
    ASSERT_TRUE(door.local.WaitFor("[M] Direct Video Monochrome")) << door.Dump();
    door.local.Send("m");
    ASSERT_TRUE(door.local.WaitFor("Vigilor(tm): TALMO NEW USER VALIDATOR")) << door.Dump();
    ASSERT_TRUE(door.local.WaitFor("[■ PAUSE ■]")) << door.Dump();
    EXPECT_TRUE(door.local.InRawMode());
    // The block letters of the title are box-drawing characters.
    EXPECT_TRUE(door.local.screen().Find("┌─────  ┌────┌")) << door.Dump();

    door.local.Send("\r");
    std::string afterFirst = door.local.Received();
    ASSERT_TRUE(door.local.WaitForBytes("PAUSE", afterFirst.size())) << door.Dump();
    door.local.Send(" ");
    EXPECT_TRUE(door.local.WaitFor("Returning to")) << door.Dump();
    EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
    EXPECT_TRUE(door.local.ModesRestored()) << door.Dump();
  }
}

}  // namespace
}  // namespace talmo::harness
