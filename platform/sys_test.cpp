#include "platform/sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace talmo {
namespace {

// The one-call setting of terminal modes against the C library's own as the oracle: whatever
// either sets, the terminal reports the same.
TEST(SetTerminalModesTest, SetsWhatTheLibrarySetsAndDiscardsTypedInputWhenAsked) {
  struct ModeCase {
    const char* name;
    void (*change)(termios&);
  };
  const ModeCase cases[] = {
      {"raw", [](termios& m) { cfmakeraw(&m); }},
      {"as opened", [](termios&) {}},
      {"seven bits, even parity, timed reads",
       [](termios& m) {
         m.c_cflag = (m.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
         m.c_lflag &= ~static_cast<tcflag_t>(ICANON);
         m.c_cc[VMIN] = 0;
         m.c_cc[VTIME] = 5;
       }},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool discard : {false, true}) {
      int master = -1, slave = -1;
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      termios wanted{};
      ASSERT_EQ(tcgetattr(slave, &wanted), 0);
      c.change(wanted);
      ASSERT_EQ(tcsetattr(slave, TCSANOW, &wanted), 0);
      termios byLibrary{};
      ASSERT_EQ(tcgetattr(slave, &byLibrary), 0);
      // Back to the modes it opened with, then typed input waits to be read.
      termios opened{};
      cfmakeraw(&opened);
      ASSERT_EQ(tcsetattr(slave, TCSANOW, &opened), 0);
      ASSERT_EQ(write(master, "k", 1), 1);
      usleep(20'000);  // the pseudo-terminal hands the byte on in the background

      ASSERT_EQ(SetTerminalModes(slave, wanted, discard), 0);
      termios got{};
      ASSERT_EQ(tcgetattr(slave, &got), 0);
      EXPECT_EQ(got.c_iflag, byLibrary.c_iflag);
      EXPECT_EQ(got.c_oflag, byLibrary.c_oflag);
      EXPECT_EQ(got.c_cflag, byLibrary.c_cflag);
      EXPECT_EQ(got.c_lflag, byLibrary.c_lflag);
      EXPECT_EQ(cfgetospeed(&got), cfgetospeed(&byLibrary));
      for (int index : {VMIN, VTIME, VINTR, VERASE})
        EXPECT_EQ(got.c_cc[index], byLibrary.c_cc[index]) << index;
      fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
      char byte = 0;
      EXPECT_EQ(read(slave, &byte, 1) == 1, !discard) << "discard " << discard;
      close(master);
      close(slave);
    }
  }
}

}  // namespace
}  // namespace talmo
