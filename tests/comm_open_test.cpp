// Opening the caller's connection at start-up fails: a fatal error on the local console, in the
// error log, with exit code 255 (after the banner's five-second pause).
#include <gtest/gtest.h>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

constexpr double kFatalDeadline = 30;

TEST(CommOpenTest, RequiredLinkDriverWithNoLinkIsFatalError31) {
  // The link descriptor names nothing open.
  DoorRun door({.args = {"/C1", "F+"}, .environment = {{"TALMO_LINK_FD", "77"}}});
  InstallBbs(door, Bbs{});
  ASSERT_TRUE(door.Start()) << door.Error();
  EXPECT_TRUE(door.local.WaitFor("Unable to find/initialize FOSSIL driver.", kFatalDeadline))
      << door.Dump();
  EXPECT_EQ(door.WaitExit(kFatalDeadline), 255) << door.Dump();
  std::string log = door.ReadFile("TALMO.LOG");
  EXPECT_NE(log.find("ERROR 31\r\nUnable to find/initialize FOSSIL driver.\r\n"), std::string::npos)
      << log;
}

TEST(CommOpenTest, SerialDeviceThatCannotBeOpenedIsFatalAndNamed) {
  DoorRun door({.args = {"/C1", "F-"}, .environment = {{"TALMO_COM1", "/nonexistent/ttyTALMO"}}});
  InstallBbs(door, Bbs{});
  ASSERT_TRUE(door.Start()) << door.Error();
  EXPECT_TRUE(door.local.WaitFor("/nonexistent/ttyTALMO", kFatalDeadline)) << door.Dump();
  EXPECT_EQ(door.WaitExit(kFatalDeadline), 255) << door.Dump();
  EXPECT_NE(door.ReadFile("TALMO.LOG").find("/nonexistent/ttyTALMO"), std::string::npos);
}

}  // namespace
}  // namespace talmo::harness
