// A caller on the serial driver: the door opens the COM device named by TALMO_COM1 itself (here
// one end of a pseudo-terminal pair; its other end is the caller's modem).
#include <gtest/gtest.h>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

TEST(SerialTest, CallerIsServedOnTheLineAsTheBbsLeftItAndHangingUpIsALostCarrier) {
  DoorRun door({.args = {"/C1", "F-"}, .link = Link::kSerialPty, .serialModes = [](termios& modes) {
                  cfsetispeed(&modes, B2400);
                  cfsetospeed(&modes, B2400);
                }});
  InstallBbs(door, Bbs{});
  ASSERT_TRUE(door.Start()) << door.Error();
  ASSERT_TRUE(door.caller.WaitFor("[1] ANSI Color")) << door.Dump();
  door.caller.Send("1");
  ASSERT_TRUE(door.caller.WaitFor("[■ PAUSE ■]")) << door.Dump();
  EXPECT_TRUE(door.local.WaitFor("Vigilor(tm): TALMO NEW USER VALIDATOR")) << door.Dump();
  // Raw, but at the speed the line had (a pseudo-terminal keeps no character format to check).
  std::optional<termios> modes = door.caller.Modes();
  ASSERT_TRUE(modes);
  EXPECT_TRUE(door.caller.InRawMode());
  EXPECT_EQ(cfgetospeed(&*modes), static_cast<speed_t>(B2400));

  door.caller.Close();
  EXPECT_TRUE(door.local.WaitFor("Program timeout.  Carrier Dropped.")) << door.Dump();
  EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
}

}  // namespace
}  // namespace talmo::harness
