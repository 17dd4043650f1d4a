// The door run by the SysOp at the local console, with no caller.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

TEST(LocalSessionTest, VersionNamesTheProgram) {
  DoorRun door({.args = {"--version"}});
  ASSERT_TRUE(door.Start()) << door.Error();
  EXPECT_TRUE(door.local.WaitFor("talmo " TALMO_VERSION)) << door.Dump();
  EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
}

TEST(LocalSessionTest, HelpSummarisesTheSwitchesAndTouchesNoFile) {
  // Asked in the Linux and the DOS spellings, alone or among other switches, in a directory that
  // holds no TALMO.CFG: the help comes at once, exit code 0, and nothing is written.
  const std::vector<std::vector<std::string>> requests = {
      {"-h"}, {"--help"}, {"/?"}, {"/L", "/?"}, {"/S", "-h"}};
  for (const std::vector<std::string>& args : requests) {
    SCOPED_TRACE(args.back());
    DoorRun door({.args = args});
    ASSERT_TRUE(door.Start()) << door.Error();
    EXPECT_TRUE(door.local.WaitFor("Usage: talmo [switch ...]")) << door.Dump();
    EXPECT_TRUE(door.local.WaitFor("TALMO.DOC")) << door.Dump();
    EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
    EXPECT_TRUE(std::filesystem::is_empty(door.Dir())) << door.Dump();
    EXPECT_FALSE(door.local.screen().Contains("ERROR")) << door.Dump();
  }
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
