#include "doorkit/terminal/terminal_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talmo {
namespace {

// Bytes written out by hand; ESC is 1Bh, ^V is 16h.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

struct AttrCase {
  uint8_t mode;
  uint8_t before;
  uint8_t request;
  std::string bytes;
  uint8_t after;
};

TEST(TerminalBytes, ForegroundRequestTable) {
  const std::vector<AttrCase> cases = {
      // The four ANSI forms, chosen by blink and brightness.
      {kModeAnsi, 0x07, 0x8E, "\x1b[33;01;05m", 0x8E},
      {kModeAnsi, 0x07, 0x84, "\x1b[00;31;05m", 0x84},
      {kModeAnsi, 0x07, 0x0E, "\x1b[00;33;01m", 0x0E},
      {kModeAnsi, 0x0E, 0x07, "\x1b[00;37m", 0x07},
      // PC colour order differs from ANSI order.
      {kModeAnsi, 0x07, 0x01, "\x1b[00;34m", 0x01},
      {kModeAnsi, 0x07, 0x0C, "\x1b[00;31;01m", 0x0C},
      {kModeAnsi, 0x07, 0x0B, "\x1b[00;36;01m", 0x0B},
      {kModeAnsi, 0x07, 0x08, "\x1b[00;30;01m", 0x08},
      {kModeAnsi, 0x07, 0x06, "\x1b[00;33m", 0x06},
      // Unchanged foreground sends nothing; the request's background bits never count.
      {kModeAnsi, 0x07, 0x07, "", 0x07},
      {kModeAnsi, 0x1E, 0x7E, "", 0x1E},
      {kModeAnsi, 0x07, 0x47, "", 0x07},
      // A non-black background is sent again after the colour, whichever form.
      {kModeAnsi, 0x17, 0x0E, "\x1b[00;33;01m\x1b[44m", 0x1E},
      {kModeAnsi, 0x47, 0x8F, "\x1b[37;01;05m\x1b[41m", 0xCF},
      // AVATAR: blink on first, then set attribute; the blink bit is not recorded.
      {kModeAvatar, 0x07, 0x8E, Bytes({0x16, 0x02, 0x16, 0x01, 0x0E}), 0x0E},
      {kModeAvatar, 0x0E, 0x8E, Bytes({0x16, 0x02, 0x16, 0x01, 0x0E}), 0x0E},
      {kModeAvatar, 0x17, 0x0E, Bytes({0x16, 0x01, 0x0E}), 0x1E},
      {kModeAvatar, 0x0E, 0x0E, "", 0x0E},
      // No bytes in these modes, but the attribute follows the request.
      {kModeAscii, 0x07, 0x8E, "", 0x8E},
      {kModeNone, 0x17, 0x0E, "", 0x1E},
      {kModeDirect, 0x07, 0x0C, "", 0x0C},
  };
  for (const AttrCase& c : cases) {
    uint8_t attr = c.before;
    EXPECT_EQ(ForegroundRequestBytes(c.mode, attr, c.request), c.bytes)
        << "mode " << int(c.mode) << " from " << int(c.before) << " request " << int(c.request);
    EXPECT_EQ(attr, c.after) << "mode " << int(c.mode) << " request " << int(c.request);
  }
}

TEST(TerminalBytes, BackgroundRequestTable) {
  const std::vector<AttrCase> cases = {
      {kModeAnsi, 0x07, 1, "\x1b[44m", 0x17},
      {kModeAnsi, 0x1E, 7, "\x1b[47m", 0x7E},
      {kModeAnsi, 0x17, 0, "\x1b[40m", 0x07},
      {kModeAnsi, 0x07, 0, "", 0x07},
      // AVATAR sets the whole attribute, without the blink bit; the record keeps blink.
      {kModeAvatar, 0x8E, 1, Bytes({0x16, 0x01, 0x1E}), 0x9E},
      {kModeAvatar, 0x17, 1, "", 0x17},
      {kModeAscii, 0x07, 3, "", 0x37},
      {kModeDirect, 0x0E, 2, "", 0x2E},
  };
  for (const AttrCase& c : cases) {
    uint8_t attr = c.before;
    EXPECT_EQ(BackgroundRequestBytes(c.mode, attr, c.request), c.bytes)
        << "mode " << int(c.mode) << " colour " << int(c.request);
    EXPECT_EQ(attr, c.after);
  }
}

TEST(TerminalBytes, CursorAndClearToEndOfLine) {
  EXPECT_EQ(GotoBytes(kModeAnsi, 5, 10), "\x1b[5;10H");
  EXPECT_EQ(GotoBytes(kModeAnsi, 24, 1), "\x1b[24;1H");
  // Positions past two digits, and ones a window offset took below 1, are written whole.
  EXPECT_EQ(GotoBytes(kModeAnsi, 0, 100), "\x1b[0;100H");
  EXPECT_EQ(GotoBytes(kModeAnsi, -3, 99), "\x1b[-3;99H");
  EXPECT_EQ(GotoBytes(kModeAvatar, 5, 10), Bytes({0x16, 0x08, 5, 10}));
  EXPECT_EQ(GotoBytes(kModeAscii, 5, 10), "");
  EXPECT_EQ(GotoBytes(kModeNone, 5, 10), "");
  EXPECT_EQ(ClearEolBytes(kModeAnsi), "\x1b[K");
  EXPECT_EQ(ClearEolBytes(kModeAvatar), Bytes({0x16, 0x07}));
  EXPECT_EQ(ClearEolBytes(kModeAscii), "");
  EXPECT_EQ(ClearEolBytes(kModeNone), "");
}

TEST(TerminalBytes, ClearScreenWholeAndPartial) {
  const WindowBox full{1, 1, 80, 24};
  EXPECT_EQ(ClearScreenBytes(kModeAnsi, full, 0x07, 24, false), "\x1b[2J\x1b[H");
  EXPECT_EQ(ClearScreenBytes(kModeAnsi, full, 0x07, 24, true), "\x1b[2J\x1b[H");
  EXPECT_EQ(ClearScreenBytes(kModeAscii, full, 0x07, 24, false), "\f");
  EXPECT_EQ(ClearScreenBytes(kModeNone, full, 0x07, 24, false), "");

  // Rows 5-10: bottom row first, one cursor and one erase per row.
  const WindowBox rows{1, 5, 80, 10};
  EXPECT_EQ(ClearScreenBytes(kModeAnsi, rows, 0x07, 24, false),
            "\x1b[10;1H\x1b[K\x1b[9;1H\x1b[K\x1b[8;1H\x1b[K"
            "\x1b[7;1H\x1b[K\x1b[6;1H\x1b[K\x1b[5;1H\x1b[K");

  // A caller with 25 lines: the full window is cleared row by row; the local copy writes
  // blanks over row 24.
  std::string remote, local;
  for (int row = 24; row >= 1; --row) {
    remote += "\x1b[" + std::to_string(row) + ";1H\x1b[K";
    local += "\x1b[" + std::to_string(row) + ";1H" + (row == 24 ? std::string(79, ' ') : "\x1b[K");
  }
  EXPECT_EQ(ClearScreenBytes(kModeAnsi, full, 0x07, 25, false), remote);
  EXPECT_EQ(ClearScreenBytes(kModeAnsi, full, 0x07, 25, true), local);
}

TEST(TerminalBytes, AvatarClearAreaAndLocalSetUp) {
  // Cursor to the window's top left, then clear area: attribute without blink, lines, columns.
  EXPECT_EQ(ClearScreenBytes(kModeAvatar, {10, 5, 80, 24}, 0x9E, 24, false),
            Bytes({0x16, 0x08, 5, 10, 0x16, 0x0C, 0x1E, 20, 71}));
  EXPECT_EQ(ClearScreenBytes(kModeAvatar, {1, 1, 80, 24}, 0x07, 24, true),
            Bytes({0x16, 0x08, 1, 1, 0x16, 0x0C, 0x07, 24, 80}));
  EXPECT_EQ(AvatarLocalSetupBytes(),
            Bytes({0x16, 0x3D, 0x52, 0x16, 0x16, 0xFF, 0x03, 0x19, 0x01, 0x19, 0x50}));
}

}  // namespace
}  // namespace talmo
