// Start-up from the BBS: drop files, fatal errors, the screen-size check, the PCBoard.Sys
// rewrite after a lost carrier, all through the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include "doorkit/testing/fixtures.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

// A Door.Sys of 21 lines: port on line 1, name on 10, minutes on 19, screen lines on 21.
std::string DoorSys(const std::string& port, const std::string& screenLines) {
  std::map<int, std::string> lines = {{1, port}, {10, "NEW CALLER"}, {19, "60"}, {21, screenLines}};
  std::string text;
  for (int n = 1; n <= 21; ++n) text += (lines.count(n) ? lines[n] : "0") + "\r\n";
  return text;
}

TEST(SessionStartTest, DoorSysRemoteSessionReachesTheMenu) {
  DoorRun door({.args = {"/S"}, .link = Link::kSocketPair});
  if (!door.InstallSampleBbs()) GTEST_SKIP() << TALMO_NO_FIXTURES_REASON;
  // Written by a BBS on Linux: lower case, LF only.
  std::string doorSys = DoorSys("COM1:", "24");
  doorSys.erase(std::remove(doorSys.begin(), doorSys.end(), '\r'), doorSys.end());
  door.WriteFile("door.sys", doorSys);
  ASSERT_TRUE(door.Start()) << door.Error();
  ASSERT_TRUE(door.caller.WaitFor("[2] ANSI Monochrome")) << door.Dump();
  EXPECT_FALSE(door.caller.screen().Contains("[C] Direct Video Color")) << door.Dump();
  door.caller.Close();
  EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
}

TEST(SessionStartTest, Door32TelnetDescriptorBecomesTheLink) {
  // The link sits on descriptor 3; only the drop file says so.
  DoorRun door({.args = {"/T"},
                .link = Link::kSocketPair,
                .linkOnStdio = false,
                .environment = {{"TALMO_LINK_FD", ""}}});
  if (!door.InstallSampleBbs()) GTEST_SKIP() << TALMO_NO_FIXTURES_REASON;
  door.WriteFile("door32.sys", "2\n3\n38400\nBBS\n1\nNew Caller\nnewbie\n10\n45\n1\n1\n");
  ASSERT_TRUE(door.Start()) << door.Error();
  ASSERT_TRUE(door.caller.WaitFor("[1] ANSI Color")) << door.Dump();
  door.caller.Close();
  EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
}

TEST(SessionStartTest, DuplicateDropFileIsFatalSevenWithItsLogEntry) {
  DoorRun door({.args = {"/D", "/S"}});
  door.WriteFile("Door.Sys", DoorSys("COM1:", "24"));
  ASSERT_TRUE(door.Start()) << door.Error();
  ASSERT_TRUE(door.local.WaitFor("Duplicate directives.")) << door.Dump();
  EXPECT_EQ(door.WaitExit(), 255) << door.Dump();
  std::string log = door.ReadFile("TALMO.LOG");
  std::regex entry(
      "TALMO NEW USER VALIDATOR\r\n"
      "Abnormal termination of program at [1-9]?[0-9]:[1-5]?[0-9]:[1-5]?[0-9]  "
      "1?[0-9]/[1-3]?[0-9]/[0-9]{4}\\.\r\n"
      "ERROR 7\r\n"
      "Duplicate directives\\.\r\n"
      "\r\n");
  EXPECT_TRUE(std::regex_match(log, entry)) << log;
  EXPECT_TRUE(door.local.screen().Contains("Error saved in TALMO.LOG.")) << door.Dump();
}

TEST(SessionStartTest, TwentyTwoScreenLinesEndAtTheSizeCheck) {
  DoorRun door({.args = {"/S"}, .link = Link::kSocketPair});
  if (!door.InstallSampleBbs()) GTEST_SKIP() << TALMO_NO_FIXTURES_REASON;
  door.WriteFile("Door.Sys", DoorSys("COM1:", "22"));
  ASSERT_TRUE(door.Start()) << door.Error();
  ASSERT_TRUE(door.caller.WaitFor("your screen only displays 22 lines.")) << door.Dump();
  ASSERT_TRUE(door.caller.WaitFor("return to your BBS.")) << door.Dump();
  door.caller.Send("x");
  ASSERT_TRUE(door.caller.WaitFor("Please wait... returning to the BBS.")) << door.Dump();
  EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
  EXPECT_FALSE(door.caller.screen().Contains("Please pick a display mode")) << door.Dump();
}

// A PCBoard.Sys put in the place of the one read at start-up is left alone, and the end says so
// as a failed file operation does: run-time error 5 on standard error and as the exit code.
TEST(SessionStartTest, LostCarrierBlanksPcboardSysAfterNineBytes) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced after start-up" : "the file read at start-up");
    DoorRun door({.args = {"/P"}, .link = Link::kSocketPair});
    if (!door.InstallSampleBbs()) GTEST_SKIP() << TALMO_NO_FIXTURES_REASON;
    std::string pcboard(128, ' ');
    pcboard.replace(0, 9, "-1 0 -1 0");
    pcboard.replace(84, 10, "NEW CALLER");
    pcboard[109] = 60;
    pcboard[110] = 0;
    pcboard[125] = '1';
    door.WriteFile("PCBoard.Sys", pcboard);
    ASSERT_TRUE(door.Start()) << door.Error();
    ASSERT_TRUE(door.caller.WaitFor("Please pick a display mode")) << door.Dump();
    if (replaced) {
      // Kept under another name, so that the new file cannot take the old one's inode number.
      std::filesystem::rename(door.Path("PCBoard.Sys"), door.Path("Kept.Sys"));
      door.WriteFile("PCBoard.Sys", pcboard);
    }
    door.caller.Close();
    EXPECT_EQ(door.WaitExit(), replaced ? 5 : 0) << door.Dump();
    EXPECT_EQ(door.ReadFile("PCBoard.Sys"),
              replaced ? pcboard : "-1 0 -1 0" + std::string(119, ' '));
    if (replaced) {
      EXPECT_NE(door.Stderr().find("Runtime error 5: rewriting "), std::string::npos)
          << door.Stderr();
      EXPECT_NE(door.Stderr().find("another file took its place after start-up"), std::string::npos)
          << door.Stderr();
    }
  }
}

}  // namespace
}  // namespace talmo::harness
