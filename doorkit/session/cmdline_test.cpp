#include "doorkit/session/cmdline.h"

#include <gtest/gtest.h>

#include <functional>

#include "doorkit/session/session_testing.h"

namespace talmo {
namespace {

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "]";
  return text;
}

TEST(ProcessCommandLineTest, FaultyArgumentsAreFatal) {
  struct Case {
    std::vector<std::string> args;
    int fatal;
  };
  const std::vector<Case> cases = {
      {{"Q"}, 2},
      {{"/"}, 2},
      {{""}, 2},
      {{"/X"}, 2},
      {{"/Y"}, 2},
      {{"/Z"}, 2},
      {{"/Z:abc"}, 2},
      {{"/C:1", "/C:2"}, 7},
      {{"/C:1", "/I:4:03F8"}, 7},
      {{"/I:4:03F8", "/C:1"}, 7},
      {{"/L", "/L"}, 7},
      {{"/B", "/B"}, 7},
      {{"/K", "/k"}, 7},
      {{"/Q", "/Q"}, 7},
      {{"/N:A", "/N:B"}, 7},
      {{"/A", "/A:9"}, 7},
      {{"/X:7", "/X:7"}, 7},
      {{"/Z:30", "/Z:40"}, 7},
      {{"/9", "/9"}, 7},
      {{"/YC:\\HOF", "/YC:\\HOF"}, 7},
      {{"/YC:\\NO\\SUCH"}, 8},
      {{"/X:ab"}, 11},
      {{"/X:"}, 11},
      {{"/X:0"}, 12},
      {{"/X:20"}, 12},
      {{"/C:9"}, 13},
      {{"/C"}, 13},
      {{"/C:0"}, 13},
      {{"/L", "/C:1"}, 16},
      {{"/C:1", "/L"}, 16},
      {{"/L", "/I:4:03F8"}, 16},
      {{"/I:5:2F8"}, 17},
      {{"/I:5"}, 17},
      {{"/I"}, 17},
      {{"/I:G:02F8"}, 17},
      {{"/I:5-02F8"}, 17},
      {{"/I:5:02G8"}, 18},
      {{"/A:x"}, 19},
      {{"/A:4"}, 20},
      {{"/0"}, 3},
      {{"/3"}, 3},
      {{"/8"}, 3},
      {{"/u"}, 3},
      // Nothing after the failing argument is looked at.
      {{"/C:9", "Q"}, 13},
  };
  for (const Case& c : cases) {
    SessionDoor door(c.args);
    door.Write("HOF/.keep", "");
    EXPECT_EQ(door.Run([&] { ProcessCommandLine(door.fake.door); }), 255) << Joined(c.args);
    EXPECT_EQ(door.FatalNumber(), c.fatal) << Joined(c.args);
  }
}

TEST(ProcessCommandLineTest, MessagesNameWhatWasWrong) {
  SessionDoor bad({"/I:5:02G8"});
  bad.Run([&] { ProcessCommandLine(bad.fake.door); });
  EXPECT_NE(bad.fake.console.written.find(
                "\r\n02G8 is not a valid Hexadecimal address in /I statement.\r\n"),
            std::string::npos);
  SessionDoor refused({"/U"});
  refused.Run([&] { ProcessCommandLine(refused.fake.door); });
  EXPECT_NE(refused.Read("TALMO.LOG").find("\r\nUBBS  file format not supported yet.\r\n"),
            std::string::npos);
}

// The line and the port address of /I are hexadecimal digits of either case.
TEST(ProcessCommandLineTest, IrqSwitchReadsHexDigitsOfEitherCaseAndSetsItsVectorAndMasks) {
  struct Case {
    const char* argument;
    int irq;
    uint16_t portBase;
    uint16_t vector;
    uint8_t picMask;
    uint8_t slavePicMask;  // IRQ 8-15 sit on the second controller, reached through IRQ 2
  };
  const Case cases[] = {
      {"/I:0:09aF", 0, 0x09AF, 0x08, 0xFE, 0x00},  {"/I:3:02F8", 3, 0x02F8, 0x0B, 0xF7, 0x00},
      {"/I:4:03F8", 4, 0x03F8, 0x0C, 0xEF, 0x00},  {"/I:9:0bB0", 9, 0x0BB0, 0x71, 0xFB, 0xFD},
      {"/I:b:fF00", 11, 0xFF00, 0x73, 0xFB, 0xF7}, {"/I:B:0F0f", 11, 0x0F0F, 0x73, 0xFB, 0xF7},
      {"/I:F:0000", 15, 0, 0x77, 0xFB, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    SessionDoor door({c.argument});
    EXPECT_EQ(door.Run([&] { ProcessCommandLine(door.fake.door); }), std::nullopt)
        << door.fake.console.written;
    const DoorSession& s = door.fake.door.session;
    EXPECT_EQ(s.CommIrq, c.irq);
    EXPECT_EQ(s.PortBase, c.portBase);
    EXPECT_EQ(s.IrqVector, c.vector);
    EXPECT_EQ(s.PicMask, c.picMask);
    EXPECT_EQ(s.SlavePicMask, c.slavePicMask);
    EXPECT_EQ(s.SlaveIrq, c.irq >= 8);
  }
}

TEST(ProcessCommandLineTest, ArgumentsFillTheSession) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(const DoorSession&)> check;
  };
  const std::vector<Case> cases = {
      {{},
       [](const DoorSession& s) {
         EXPECT_TRUE(s.Local);
         EXPECT_FALSE(s.LocalEcho);
         EXPECT_FALSE(s.UserNameKnown);
         EXPECT_FALSE(s.TimeKnown);
         EXPECT_EQ(s.ScreenLines, 24);
       }},
      {{"/c:2"},
       [](const DoorSession& s) {
         EXPECT_FALSE(s.Local);
         EXPECT_TRUE(s.LocalEcho);
         EXPECT_EQ(s.CommPort, 1);
         EXPECT_EQ(s.CommIrq, 3);
         EXPECT_EQ(s.PortBase, 0x2F8);
         EXPECT_EQ(s.IrqVector, 0x0B);
         EXPECT_EQ(s.PicMask, 0xF7);
       }},
      {{"/C:12"}, [](const DoorSession& s) { EXPECT_EQ(s.CommPort, 1); }},
      {{"/COM3"},
       [](const DoorSession& s) {
         EXPECT_EQ(s.CommPort, 2);
         EXPECT_EQ(s.CommIrq, 4);
         EXPECT_EQ(s.PortBase, 0x3E8);
       }},
      {{"/I:5:02F8"},
       [](const DoorSession& s) {
         EXPECT_FALSE(s.Local);
         EXPECT_EQ(s.CommIrq, 5);
         EXPECT_EQ(s.PortBase, 0x2F8);
         EXPECT_EQ(s.IrqVector, 0x0D);
         EXPECT_EQ(s.PicMask, 0xDF);
         EXPECT_FALSE(s.SlaveIrq);
         EXPECT_EQ(s.CommFlags & 1, 1);
       }},
      {{"/i:a:02f8"},
       [](const DoorSession& s) {
         EXPECT_EQ(s.CommIrq, 10);
         EXPECT_TRUE(s.SlaveIrq);
         EXPECT_EQ(s.IrqVector, 0x72);
         EXPECT_EQ(s.PicMask, 0xFB);
         EXPECT_EQ(s.SlavePicMask, 0xFB);
       }},
      {{"/N:MARY_ANN_SMITH"},
       [](const DoorSession& s) {
         EXPECT_EQ(s.UserName, "MARY ANN SMITH");
         EXPECT_TRUE(s.UserNameKnown);
       }},
      {{"/N", "/N:BOB"}, [](const DoorSession& s) { EXPECT_EQ(s.UserName, "BOB"); }},
      {{"/N:" + std::string(50, 'X')},
       [](const DoorSession& s) { EXPECT_EQ(s.UserName, std::string(39, 'X')); }},
      {{"/X:7"}, [](const DoorSession& s) { EXPECT_EQ(s.HallOfFameLimit, 7); }},
      {{"/X:257"}, [](const DoorSession& s) { EXPECT_EQ(s.HallOfFameLimit, 1); }},
      {{"/A"},
       [](const DoorSession& s) {
         EXPECT_TRUE(s.AutoRepeat);
         EXPECT_EQ(s.AutoTimeLeft, 10);
       }},
      {{"/A:30"}, [](const DoorSession& s) { EXPECT_EQ(s.AutoTimeLeft, 30); }},
      {{"F+@"}, [](const DoorSession& s) { EXPECT_EQ(s.CommFlags, 6); }},
      {{"F+-"}, [](const DoorSession& s) { EXPECT_EQ(s.CommFlags, 1); }},
      {{"f", "F+", "F@"}, [](const DoorSession& s) { EXPECT_EQ(s.CommFlags, 6); }},
      {{"A+"}, [](const DoorSession& s) { EXPECT_TRUE(s.AvatarAllowed); }},
      {{"a"}, [](const DoorSession& s) { EXPECT_FALSE(s.AvatarAllowed); }},
      {{"/E", "/e:x"}, [](const DoorSession& s) { EXPECT_TRUE(s.Local); }},
      {{"/K", "/Q", "/B", "/L"},
       [](const DoorSession& s) {
         EXPECT_FALSE(s.CheckCarrier);
         EXPECT_TRUE(s.QuietLocal);
         EXPECT_TRUE(s.BGiven);
         EXPECT_TRUE(s.Local);
       }},
      {{"/9", "/Z:30"}, [](const DoorSession& s) { EXPECT_FALSE(s.TimeKnown); }},
      {{"/Z:30", "/9"},
       [](const DoorSession& s) {
         EXPECT_TRUE(s.TimeKnown);
         EXPECT_EQ(s.TimeLeft, 28);
         EXPECT_EQ(s.TimeLeftTicks, 28 * 1092);
       }},
      {{"/Z:1"}, [](const DoorSession& s) { EXPECT_EQ(s.TimeLeft, 90); }},
      {{"/YC:\\HOF"},
       [](const DoorSession& s) { EXPECT_EQ(s.HallOfFamePath, "C:\\HOF\\TALMO.ASC"); }},
      {{"/Y:C:\\HOF\\"},
       [](const DoorSession& s) { EXPECT_EQ(s.HallOfFamePath, "C:\\HOF\\TALMO.ASC"); }},
      {{"/YC:\\HOF\\FAME.TXT"},
       [](const DoorSession& s) { EXPECT_EQ(s.HallOfFamePath, "C:\\HOF\\FAME.TXT"); }},
  };
  for (const Case& c : cases) {
    SessionDoor door(c.args);
    door.Write("HOF/.keep", "");
    EXPECT_EQ(door.Run([&] { ProcessCommandLine(door.fake.door); }), std::nullopt)
        << Joined(c.args) << door.fake.console.written;
    SCOPED_TRACE(Joined(c.args));
    c.check(door.fake.door.session);
  }
}

}  // namespace
}  // namespace talmo
