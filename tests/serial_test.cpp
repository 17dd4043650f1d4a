// A caller on the serial driver: the door opens the COM device named by TALMO_COM1 itself (here
// one end of a pseudo-terminal pair; its other end is the caller's modem).
#include <gtest/gtest.h>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

// Starts a remote door on the serial driver and takes the caller to the title's pause.
void StartAtTitle(DoorRun& door) {
  InstallBbs(door, Bbs{});
  ASSERT_TRUE(door.Start()) << door.Error();
  ASSERT_TRUE(door.caller.WaitFor("[1] ANSI Color")) << door.Dump();
  door.caller.Send("1");
  ASSERT_TRUE(door.caller.WaitFor("[■ PAUSE ■]")) << door.Dump();
  ASSERT_TRUE(door.local.WaitFor("PAUSE")) << door.Dump();
}

TEST(SerialTest, CallerIsServedOnTheLineAsTheBbsLeftItAndHangingUpIsALostCarrier) {
  DoorRun door({.args = {"/C1", "F-"}, .link = Link::kSerialPty, .serialModes = [](termios& modes) {
                  cfsetispeed(&modes, B2400);
                  cfsetospeed(&modes, B2400);
                }});
  StartAtTitle(door);
  if (HasFatalFailure()) return;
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

// The SysOp's hang-up key: line noise and a bell to the caller, the line dropped, the door gone.
TEST(SerialTest, SysopHangsUpOnTheCaller) {
  DoorRun door({.args = {"/C1", "F-"}, .link = Link::kSerialPty});
  StartAtTitle(door);
  if (HasFatalFailure()) return;
  const size_t before = door.caller.Received().size();
  door.local.Send("\x1B[20~");  // F9 as a terminal sends it
  EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
  const std::string noise = door.caller.Received().substr(before);
  // Eight to twenty-two random characters, each from 33 to 254, then the bell.
  ASSERT_FALSE(noise.empty()) << door.Dump();
  EXPECT_EQ(noise.back(), '\a');
  size_t characters = 0;
  for (char c : noise.substr(0, noise.size() - 1)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 33 && byte <= 254) ++characters;
  }
  EXPECT_GE(characters, 8u) << door.Dump();
  EXPECT_LE(characters, 22u) << door.Dump();
}

}  // namespace
}  // namespace talmo::harness
