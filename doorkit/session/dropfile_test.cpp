#include "doorkit/session/dropfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "doorkit/session/cmdline.h"
#include "doorkit/session/mbf.h"
#include "doorkit/session/session_testing.h"
#include "platform/dospath.h"

namespace talmo {
namespace {

// A line drop file of count lines with the given ones filled in, each ended by lineEnd.
std::string LineFile(const std::map<int, std::string>& filled, int count,
                     const std::string& lineEnd = "\r\n") {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = filled.find(n);
    text += (it == filled.end() ? std::string("x") : it->second) + lineEnd;
  }
  return text;
}

// What a session looks like after the command line and the drop file.
struct Expected {
  std::string name;
  std::string detail;  // "" when no detail is known
  int16_t timeLeft;
  uint8_t screenLines;
  bool local;
  int16_t port;
  uint8_t irq;
};

void ExpectSession(const DoorSession& s, const Expected& e) {
  EXPECT_EQ(s.UserName, e.name);
  EXPECT_TRUE(s.UserNameKnown);
  EXPECT_EQ(s.UserDetailKnown, !e.detail.empty());
  EXPECT_EQ(s.UserDetail, e.detail);
  EXPECT_TRUE(s.TimeKnown);
  EXPECT_EQ(s.TimeLeft, e.timeLeft);
  EXPECT_EQ(s.ScreenLines, e.screenLines);
  EXPECT_EQ(s.Local, e.local);
  if (!e.local) {
    EXPECT_EQ(s.CommPort, e.port);
    EXPECT_EQ(s.CommIrq, e.irq);
  }
}

struct FileCase {
  std::string label;
  std::vector<std::string> args;
  std::string fileName;  // as the BBS wrote it, under drive C:
  std::string bytes;
  Expected expected;
};

void RunFileCases(const std::vector<FileCase>& cases) {
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.label);
    SessionDoor door(c.args);
    door.Write(c.fileName, c.bytes);
    ASSERT_EQ(door.Run([&] { ProcessCommandLine(door.fake.door); }), std::nullopt)
        << door.fake.console.written;
    ExpectSession(door.fake.door.session, c.expected);
  }
}

TEST(LineDropFileTest, EveryKindFillsTheSession) {
  const std::string name45(45, 'N');
  RunFileCases({
      {"/2 appended name, detail from line 3",
       {"/2C:\\"},
       "Jumper.Dat",
       LineFile({{3, "Second Line"}, {5, "JOHN"}, {6, "DOE"}, {8, "60"}, {9, "COM2"}}, 9),
       {"JOHN DOE", "Second Line", 58, 24, false, 1, 3}},
      {"/4 seconds, screen lines, chain detail",
       {"/4C:\\"},
       "Chain.Txt",
       LineFile({{1, "17"},
                 {2, "JDOE"},
                 {3, "John Doe"},
                 {10, "25"},
                 {15, " 1 "},
                 {16, "3600"},
                 {21, "2"}},
                21),
       {"JDOE", "#17 John Doe", 58, 24, false, 1, 3}},
      {"/4 local on line 15",
       {"/4C:\\"},
       "chain.txt",
       LineFile({{1, "5"}, {2, "SYSOP"}, {3, "Sys Op"}, {10, "24"}, {15, " 0"}, {16, "600"}}, 21),
       {"SYSOP", "#5 Sys Op", 8, 24, true, 0, 4}},
      {"/5",
       {"/5C:\\"},
       "CurrUser.BBS",
       LineFile({{1, "ANN"}, {6, "1"}, {13, "30"}}, 13),
       {"ANN", "", 28, 24, false, 0, 4}},
      {"/6 number step, local on line 5 outranks the port digit",
       {"/6C:\\"},
       "SFDoors.Dat",
       LineFile({{1, "42"}, {2, "ANN"}, {5, "0"}, {6, "3"}, {7, "45"}}, 7),
       {"ANN", "#42", 43, 24, true, 0, 4}},
      {"/D short layout",
       {"/DC:\\"},
       "Door.Sys",
       LineFile({{1, "BOB"}, {2, "4"}, {4, "20"}}, 4),
       {"BOB", "", 18, 24, false, 3, 3}},
      {"/D a huge time is held at the top of the range, not wrapped round",
       {"/DC:\\"},
       "Door.Sys",
       LineFile({{1, "BOB"}, {2, "0"}, {4, "65540"}}, 4),
       {"BOB", "", 90, 24, true, 0, 4}},
      {"/F seconds with blanks and decimals",
       {"/FC:\\"},
       "UserInfo.Txt",
       LineFile({{1, "BOB"}, {4, "    3600.00"}, {5, "0"}}, 5),
       {"BOB", "", 58, 24, true, 0, 4}},
      {"/G LOCAL on line 28",
       {"/GC:\\"},
       "CallInfo.BBS",
       LineFile({{1, "BOB"}, {5, "75"}, {23, "50"}, {25, "1"}, {28, "LOCAL"}}, 29),
       {"BOB", "", 73, 49, true, 0, 4}},
      {"/H",
       {"/HC:\\"},
       "Info.Txt",
       LineFile({{1, "BOB"}, {2, "REMOTE"}, {3, "2"}, {7, "100"}}, 7),
       {"BOB", "", 90, 24, false, 1, 3}},
      {"/M seconds",
       {"/MC:\\"},
       "Number.Txt",
       LineFile({{1, "BOB"}, {4, "1200"}, {5, "1"}}, 5),
       {"BOB", "", 18, 24, false, 0, 4}},
      {"/R node file, lower case, LF only",
       {"/R1C:\\"},
       "dorinfo1.def",
       LineFile({{4, "COM2"}, {7, "JOHN"}, {8, "DOE"}, {12, "45"}}, 12, "\n"),
       {"JOHN DOE", "", 43, 24, false, 1, 3}},
      {"/R COM0 is local",
       {"/R:C:\\"},
       "DoorInfo.Def",
       LineFile({{4, "COM0"}, {7, "JOHN"}, {8, "DOE"}, {12, "45"}}, 12),
       {"JOHN DOE", "", 43, 24, true, 0, 4}},
      {"/S standard layout, mixed line ends, padded time",
       {"/SC:\\"},
       "door.sys",
       LineFile({{1, "COM2:"}, {10, "JOHN DOE"}, {19, "  60  "}, {21, "22"}}, 21, "\n") + "\r\n",
       {"JOHN DOE", "", 58, 22, false, 1, 3}},
      {"/S name longer than 39 characters is cut",
       {"/SC:\\"},
       "Door.Sys",
       LineFile({{1, "COM1:"}, {10, name45}, {19, "60"}, {21, "50"}}, 21),
       {name45.substr(0, 39), "", 58, 49, false, 0, 4}},
      {"/S port line shorter than the position gives no port",
       {"/SC:\\"},
       "Door.Sys",
       LineFile({{1, "COM"}, {10, "BOB"}, {19, "60"}, {21, "24"}}, 21),
       {"BOB", "", 58, 24, true, 0, 4}},
      {"/W",
       {"/WC:\\"},
       "CallInfo.BBS",
       LineFile({{1, "BOB"}, {5, "30"}, {23, "24"}, {28, "REMOTE"}, {29, "COM4"}}, 29),
       {"BOB", "", 28, 24, false, 3, 3}},
      {"/T serial, alias preferred",
       {"/TC:\\"},
       "door32.sys",
       LineFile({{1, "1"}, {2, "2"}, {6, "John Doe"}, {7, "JD"}, {9, "40"}}, 11, "\n"),
       {"JD", "", 38, 24, false, 1, 3}},
      {"/T local, real name when no alias",
       {"/TC:\\"},
       "DOOR32.SYS",
       LineFile({{1, "0"}, {2, "0"}, {6, "John Doe"}, {7, ""}, {9, "40"}}, 11),
       {"John Doe", "", 38, 24, true, 0, 4}},
  });
}

TEST(LineDropFileTest, Door32TelnetHandsTheDescriptorToTheLinkDriver) {
  SessionDoor door({"/TC:\\"});
  door.Write("DOOR32.SYS",
             LineFile({{1, "2"}, {2, "7"}, {6, "John Doe"}, {7, "Johnny"}, {9, "61"}}, 11));
  ASSERT_EQ(door.Run([&] { ProcessCommandLine(door.fake.door); }), std::nullopt);
  const DoorSession& s = door.fake.door.session;
  EXPECT_FALSE(s.Local);
  EXPECT_EQ(s.LinkDescriptor, 7);
  EXPECT_EQ(s.CommFlags & 2, 2);  // the link is required: no fallback to a serial port
  EXPECT_EQ(s.TimeLeft, 59);
  EXPECT_EQ(door.fake.comm.linkDescriptor, 7);
  EXPECT_EQ(door.fake.door.comm.Driver, CommDriver::kFossil);
}

TEST(DropFileTest, SwitchesBeforeAndAfterTheDropFile) {
  const std::string doorSysCom1 =
      LineFile({{1, "COM1:"}, {10, "FILE NAME"}, {19, "60"}, {21, "24"}}, 21);
  const std::string doorSysCom2 =
      LineFile({{1, "COM2:"}, {10, "FILE NAME"}, {19, "60"}, {21, "24"}}, 21);
  const std::string doorSysLocal =
      LineFile({{1, "COM0:"}, {10, "FILE NAME"}, {19, "60"}, {21, "24"}}, 21);
  std::string pcboard(128, ' ');
  pcboard.replace(84, 9, std::string("PCB NAME\0", 9));
  pcboard[109] = 60;
  pcboard[110] = 0;
  pcboard[125] = '1';
  struct Case {
    std::vector<std::string> args;
    std::string fileName, bytes;
    std::function<void(const DoorSession&)> check;
  };
  const std::vector<Case> cases = {
      // The line of a port taken from the file does not stay behind when /C moves the port.
      {{"/SC:\\", "/C:1"},
       "Door.Sys",
       doorSysCom2,
       [](const DoorSession& s) {
         EXPECT_EQ(s.CommPort, 0);
         EXPECT_EQ(s.CommIrq, 4);
       }},
      {{"/C:2", "/SC:\\"},
       "Door.Sys",
       doorSysCom1,
       [](const DoorSession& s) { EXPECT_EQ(s.CommPort, 1); }},
      {{"/SC:\\", "/C:2"},
       "Door.Sys",
       doorSysCom1,
       [](const DoorSession& s) {
         EXPECT_FALSE(s.Local);
         EXPECT_EQ(s.CommPort, 1);
       }},
      {{"/SC:\\", "/C:2"},
       "Door.Sys",
       doorSysLocal,
       [](const DoorSession& s) {
         EXPECT_TRUE(s.Local);
         EXPECT_FALSE(s.PortGiven);
       }},
      {{"/SC:\\", "/I:5:02F8"},
       "Door.Sys",
       doorSysLocal,
       [](const DoorSession& s) { EXPECT_TRUE(s.Local); }},
      {{"/L", "/SC:\\"},
       "Door.Sys",
       doorSysCom1,
       [](const DoorSession& s) { EXPECT_TRUE(s.Local); }},
      {{"/N:JOHN_DOE", "/SC:\\"},
       "Door.Sys",
       doorSysCom1,
       [](const DoorSession& s) { EXPECT_EQ(s.UserName, "FILE NAME"); }},
      {{"/N:JOHN_DOE", "/PC:\\"},
       "PCBoard.Sys",
       pcboard,
       [](const DoorSession& s) {
         EXPECT_EQ(s.UserName, "JOHN DOE");
         EXPECT_TRUE(s.UserNameKnown);
       }},
      {{"/SC:\\", "/Z:30"},
       "Door.Sys",
       doorSysCom1,
       [](const DoorSession& s) { EXPECT_EQ(s.TimeLeft, 28); }},
      {{"/Z:30", "/SC:\\"},
       "Door.Sys",
       doorSysCom1,
       [](const DoorSession& s) { EXPECT_EQ(s.TimeLeft, 28); }},
      {{"/D:C:\\BBS\\"},
       "BBS/Door.Sys",
       LineFile({{1, "A"}, {4, "30"}}, 4),
       [](const DoorSession& s) { EXPECT_EQ(s.UserName, "A"); }},
      {{"/R3C:\\BBS"},
       "BBS/DorInfo3.Def",
       LineFile({{7, "A"}, {8, "B"}, {12, "30"}}, 12),
       [](const DoorSession& s) { EXPECT_EQ(s.UserName, "A B"); }},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    SCOPED_TRACE(label);
    SessionDoor door(c.args);
    door.Write(c.fileName, c.bytes);
    ASSERT_EQ(door.Run([&] { ProcessCommandLine(door.fake.door); }), std::nullopt)
        << door.fake.console.written;
    c.check(door.fake.door.session);
  }
}

TEST(DropFileTest, BadDropFilesAreFatalAndNameTheFile) {
  struct Case {
    std::vector<std::string> args;
    std::string fileName, bytes;
    int fatal;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"/SC:\\"}, "Door.Sys", "", 5, "Error in C:\\Door.Sys.  Check implementation."},
      {{"/SC:\\"}, "Door.Sys", LineFile({{10, "A"}}, 18), 5, ""},
      {{"/SC:\\"}, "Door.Sys", LineFile({{19, "sixty"}}, 21), 5, ""},
      {{"/SC:\\"}, "Door.Sys", LineFile({{19, "60"}, {21, "25.0"}}, 21), 5, ""},
      {{"/TC:\\"}, "DOOR32.SYS", LineFile({{1, "5"}, {9, "60"}}, 11), 5, ""},
      {{"/TC:\\"}, "DOOR32.SYS", LineFile({{1, "2"}, {2, "sock"}, {9, "60"}}, 11), 5, ""},
      {{"/SC:\\"},
       "Other.Sys",
       "",
       4,
       "Unable to find C:\\Door.Sys.  Check implementation or notify Sysop."},
      {{"/SC:\\NOWHERE"}, "Other.Sys", "", 9, "C:\\NOWHERE\\ is not a valid path."},
      {{"/DC:\\", "/SC:\\"}, "Door.Sys", LineFile({{4, "30"}, {19, "30"}}, 21), 7, ""},
      {{"/9", "/DC:\\"}, "Door.Sys", LineFile({{4, "30"}}, 4), 7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.fileName);
    SessionDoor door(c.args);
    door.Write(c.fileName, c.bytes);
    EXPECT_EQ(door.Run([&] { ProcessCommandLine(door.fake.door); }), 255);
    EXPECT_EQ(door.FatalNumber(), c.fatal);
    if (!c.message.empty()) {
      EXPECT_NE(door.fake.console.written.find("\r\n" + c.message + "\r\n"), std::string::npos)
          << door.fake.console.written;
    }
  }
}

TEST(DropFileTest, FileCutAtEveryLengthIsReadWholeOrNotAtAll) {
  const std::string full = LineFile({{1, "COM2:"}, {10, "JOHN DOE"}, {19, "60"}, {21, "22"}}, 21);
  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    SessionDoor door({"/SC:\\"});
    door.Write("Door.Sys", full.substr(0, length));
    std::optional<int> end = door.Run([&] { ProcessCommandLine(door.fake.door); });
    const DoorSession& s = door.fake.door.session;
    if (end) {
      EXPECT_EQ(end, 255);
      EXPECT_EQ(door.FatalNumber(), 5);
      // Nothing of a failing file reaches the session.
      EXPECT_FALSE(s.UserNameKnown);
      EXPECT_FALSE(s.TimeKnown);
      EXPECT_TRUE(s.Local);
    } else {
      EXPECT_EQ(s.TimeLeft, 58);
      EXPECT_EQ(s.UserName, "JOHN DOE");
    }
  }
}

// PCBoard.Sys as /P reads it: name at 84, minutes at 109, port at 125.
std::string PcboardFile(const std::string& name, int16_t minutes, char port, size_t size = 128) {
  std::string bytes(128, ' ');
  for (size_t i = 0; i < 9; ++i) bytes[i] = static_cast<char>('A' + i);
  bytes.replace(84, name.size(), name);
  bytes[109] = static_cast<char>(minutes & 0xFF);
  bytes[110] = static_cast<char>((minutes >> 8) & 0xFF);
  bytes[125] = port;
  return bytes.substr(0, size);
}

// LastUser.Dat as /O reads it.
std::string LastUserFile(const std::string& secondName, const std::string& name, uint8_t screen,
                         uint8_t remote, uint8_t port, int16_t minutes) {
  std::string bytes(1032, '\0');
  bytes.replace(0, secondName.size(), secondName);
  bytes.replace(104, name.size(), name);
  bytes[173] = static_cast<char>(screen);
  bytes[1024] = static_cast<char>(remote);
  bytes[1026] = static_cast<char>(port);
  bytes[1030] = static_cast<char>(minutes & 0xFF);
  bytes[1031] = static_cast<char>((minutes >> 8) & 0xFF);
  return bytes;
}

// The older layout: "L" at 10 when local, name at 14, seconds as an MBF single at 76.
std::string OldPcboardFile(const std::string& name, char local, const std::string& seconds) {
  std::string bytes(128, ' ');
  bytes[10] = local;
  bytes.replace(14, name.size(), name);
  bytes.replace(76, 4, seconds);
  return bytes;
}

// 3600 is 1.7578125 * 2^11: exponent 129 + 11, mantissa .7578125 * 2^23 = 0x610000.
const std::string kMbf3600("\x00\x00\x61\x8C", 4);

TEST(RecordDropFileTest, EveryLayoutFillsTheSession) {
  RunFileCases({
      {"/P character port",
       {"/PC:\\"},
       "pcboard.sys",
       PcboardFile(std::string("JOHN DOE\0", 9), 60, '2'),
       {"JOHN DOE", "", 58, 24, false, 1, 3}},
      {"/P byte port, blank-padded name",
       {"/PC:\\"},
       "PCBoard.Sys",
       PcboardFile("  JOHN DOE", 30, 3),
       {"JOHN DOE", "", 28, 24, false, 2, 4}},
      {"/P local",
       {"/PC:\\"},
       "PCBoard.Sys",
       PcboardFile("ANN", 30, 'L'),
       {"ANN", "", 28, 24, true, 0, 4}},
      {"/P other port character changes nothing",
       {"/PC:\\"},
       "PCBoard.Sys",
       PcboardFile("ANN", 30, 'X'),
       {"ANN", "", 28, 24, true, 0, 4}},
      {"/P shorter than its offsets reads zeros",
       {"/PC:\\"},
       "PCBoard.Sys",
       PcboardFile("ANN", 30, '2', 100),
       {"ANN", "", 8, 24, true, 0, 4}},
      {"/O node file",
       {"/O1FC:\\"},
       "lastus1f.dat",
       LastUserFile("Johnny", "JOHN DOE", 23, 1, 1, 45),
       {"JOHN DOE", "Johnny", 43, 24, false, 1, 3}},
      {"/O second name only, local",
       {"/O:C:\\"},
       "LastUser.Dat",
       LastUserFile("Johnny", "", 48, 0, 1, 45),
       {"Johnny", "", 43, 49, true, 0, 4}},
      {"/O two hexadecimal letters are the node",
       {"/OBBC:\\"},
       "LastUSBB.Dat",
       LastUserFile("", "ANN", 22, 1, 0, 45),
       {"ANN", "", 43, 24, false, 0, 4}},
      {"/O short file",
       {"/OC:\\"},
       "LastUser.Dat",
       std::string(200, '\0'),
       {"", "", 8, 2, true, 0, 4}},
      {"/1 older layout",
       {"/1C:\\"},
       "PCBoard.Sys",
       OldPcboardFile(std::string("ANN SMITH\0", 10), ' ', kMbf3600),
       {"ANN SMITH", "", 58, 24, true, 0, 4}},
      {"/7 local",
       {"/7C:\\"},
       "auntie.sys",
       OldPcboardFile("ANN", 'L', kMbf3600),
       {"ANN", "", 58, 24, true, 0, 4}},
      {"/1 with /C",
       {"/C:2", "/1C:\\"},
       "PCBoard.Sys",
       OldPcboardFile("ANN", 'L', kMbf3600),
       {"ANN", "", 58, 24, false, 1, 3}},
  });
}

TEST(RecordDropFileTest, RecordsCutAtEveryLengthReadMissingBytesAsZero) {
  const std::string pcboard = PcboardFile(std::string("JOHN DOE\0", 9), 60, '2');
  const std::string lastUser = LastUserFile("Johnny", "JOHN DOE", 23, 1, 1, 45);
  const std::string old = OldPcboardFile(std::string("ANN\0", 4), 'L', kMbf3600);
  for (size_t length = 0; length <= lastUser.size(); ++length) {
    SCOPED_TRACE(length);
    PcboardRecord p = DecodePcboardRecord(std::string_view(pcboard).substr(0, length));
    // The minutes fit in the low byte, so the high byte's absence changes nothing.
    EXPECT_EQ(p.minutes, length >= 110 ? 60 : 0);
    EXPECT_EQ(p.port, length >= 126 ? '2' : 0);
    // A name cut short is what the file holds of it.
    EXPECT_EQ(std::string("JOHN DOE").rfind(p.name, 0), 0u) << p.name;
    if (length >= 93) {
      EXPECT_EQ(p.name, "JOHN DOE");
    }
    LastUserRecord l = DecodeLastUserRecord(std::string_view(lastUser).substr(0, length));
    EXPECT_EQ(l.minutes, length >= 1031 ? 45 : 0);
    EXPECT_EQ(l.remote, length >= 1025 ? 1 : 0);
    OldPcboardRecord o = DecodeOldPcboardRecord(std::string_view(old).substr(0, length));
    EXPECT_EQ(o.seconds, length >= 80 ? 3600.0 : 0.0);
    EXPECT_EQ(o.local, length >= 11);
  }
}

TEST(RecordDropFileTest, OnlyPcboardIsMarkedForTheRewrite) {
  SessionDoor pcboard({"/PC:\\"});
  pcboard.Write("PCBoard.Sys", PcboardFile("ANN", 30, '1'));
  pcboard.Run([&] { ProcessCommandLine(pcboard.fake.door); });
  EXPECT_TRUE(pcboard.fake.door.session.RewritePcboard);
  EXPECT_EQ(pcboard.fake.door.session.DropFilePath, "C:\\PCBoard.Sys");
  SessionDoor old({"/1C:\\"});
  old.Write("PCBoard.Sys", OldPcboardFile("ANN", ' ', kMbf3600));
  old.Run([&] { ProcessCommandLine(old.fake.door); });
  EXPECT_FALSE(old.fake.door.session.RewritePcboard);
  EXPECT_EQ(old.fake.door.session.DropFilePath, "");
}

TEST(MbfSingleTest, DecodesSignExponentAndMantissa) {
  struct Case {
    std::string bytes;
    double value;
  };
  const Case cases[] = {
      {std::string("\x00\x00\x00\x81", 4), 1.0},
      {std::string("\x00\x00\x80\x81", 4), -1.0},
      {std::string("\x00\x00\x00\x80", 4), 0.5},
      {std::string("\xFF\xFF\xFF\x00", 4), 0.0},
      {kMbf3600, 3600.0},
      {std::string("\x00\x00\x20\x83", 4), 5.0},
      // The smallest and the largest powers, the full mantissa.
      {std::string("\x00\x00\x00\x01", 4), 0x1p-128},
      {std::string("\xFF\xFF\xFF\xFF", 4), -0x1.fffffep126},
  };
  for (const Case& c : cases) {
    const auto* raw = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_DOUBLE_EQ(MbfSingleToDouble(raw), c.value);
  }
}

// PCBoard.Sys read at start-up as /P reads it, for a remote caller who then dropped carrier.
void ReadPcboardAtStartUp(SessionDoor& door) {
  ASSERT_EQ(door.Run([&] {
    ReadRecordDropFile(door.fake.door, "/PC:\\", "PCBoard.Sys", RecordKind::kPcboard);
  }),
            std::nullopt);
  DoorSession& s = door.fake.door.session;
  s.Local = false;
  s.HungUp = true;
}

TEST(DoorExitHandlerTest, LostCarrierBlanksPcboardAfterNineBytes) {
  struct Case {
    std::string label;
    bool local, hungUp, rewrite;
    size_t size;
    bool blanked;
  };
  const Case cases[] = {
      {"lost carrier", false, true, true, 128, true},
      {"normal end", false, false, true, 128, false},
      {"local session", true, true, true, 128, false},
      {"not read by /P", false, true, false, 128, false},
      {"shorter than 9 bytes", false, true, true, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SessionDoor door;
    std::string original = PcboardFile("ANN", 30, '1', c.size);
    door.Write("PCBoard.Sys", original);
    ReadPcboardAtStartUp(door);
    DoorSession& s = door.fake.door.session;
    s.Local = c.local;
    s.HungUp = c.hungUp;
    s.RewritePcboard = c.rewrite;
    DoorExitHandler(door.fake.door);
    std::string expected = original;
    if (c.blanked) expected = original.substr(0, 9) + std::string(c.size - 9, ' ');
    EXPECT_EQ(door.Read("PCBoard.Sys"), expected);
  }
}

// The rewrite reaches only the file read at start-up: one gone is error 2, and one put in its
// place meanwhile (a file renamed over it, or a link to another file) is error 5, left as it is.
TEST(DoorExitHandlerTest, OnlyTheFileReadAtStartUpIsRewritten) {
  const std::string original = PcboardFile("ANN", 30, '1', 128);
  enum class After { kErased, kReplaced, kLinked };
  const struct {
    After after;
    int error;
  } cases[] = {{After::kErased, 2}, {After::kReplaced, 5}, {After::kLinked, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.after));
    SessionDoor door;
    door.Write("PCBoard.Sys", original);
    door.Write("victim.dat", "the victim's own bytes");
    ReadPcboardAtStartUp(door);
    const std::filesystem::path name = std::filesystem::path(door.root) / "PCBoard.Sys";
    // Kept under another name, so that the new file cannot take the old one's inode number.
    std::filesystem::rename(name, std::filesystem::path(door.root) / "Old.Sys");
    if (c.after == After::kErased)
      std::filesystem::remove(std::filesystem::path(door.root) / "Old.Sys");
    if (c.after == After::kReplaced) door.Write("PCBoard.Sys", original);
    if (c.after == After::kLinked) std::filesystem::create_symlink("victim.dat", name);
    EXPECT_EQ(door.Run([&] { DoorExitHandler(door.fake.door); }), c.error);
    EXPECT_EQ(door.Read("victim.dat"), "the victim's own bytes");
    if (c.after == After::kReplaced) {
      EXPECT_EQ(door.Read("PCBoard.Sys"), original);
    }
  }
}

// The kit's own names are looked up in lower case first, as the BBSes on this host write them,
// and a file in another case is still read; the directory the SysOp gave is looked up as given
// first. Which of two files whose names differ only in case is read shows the order. Messages
// keep the kit's spelling.
TEST(DropFileTest, DefaultNamesAreLookedUpInLowerCaseFirst) {
  const auto doorSys = [](const std::string& name) {
    return LineFile({{1, "COM1:"}, {10, name}, {19, "60"}, {21, "24"}}, 21);
  };
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> files;  // each holds its own name as the caller's
    const char* read;                // nullptr: none is found
  };
  const Case cases[] = {
      {"lower case beside the kit's spelling", {"/S"}, {"Door.Sys", "door.sys"}, "door.sys"},
      {"lower case beside upper case", {"/S"}, {"DOOR.SYS", "door.sys"}, "door.sys"},
      {"upper case alone", {"/S"}, {"DOOR.SYS"}, "DOOR.SYS"},
      {"another case alone", {"/S"}, {"dOOR.sYS"}, "dOOR.sYS"},
      {"a directory given in its own case",
       {"/SC:\\Temp1\\"},
       {"Temp1/DOOR.SYS", "temp1/door.sys"},
       "Temp1/DOOR.SYS"},
      {"none there", {"/S"}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SessionDoor door(c.args);
    for (const std::string& file : c.files) door.Write(file, doorSys(file));
    const std::string saved = CurrentDirectory();
    ASSERT_EQ(chdir(door.root.c_str()), 0);
    const std::optional<int> end = door.Run([&] { ProcessCommandLine(door.fake.door); });
    ASSERT_EQ(chdir(saved.c_str()), 0);
    if (c.read == nullptr) {
      EXPECT_EQ(door.FatalNumber(), 4);
      EXPECT_NE(door.fake.console.written.find("Unable to find Door.Sys."), std::string::npos)
          << door.fake.console.written;
      continue;
    }
    ASSERT_EQ(end, std::nullopt) << door.fake.console.written;
    EXPECT_EQ(door.fake.door.session.UserName, c.read);
  }
}

// A PCBoard.Sys rewritten at the end is the one read at the start, of two names in two cases.
TEST(DoorExitHandlerTest, RewritesTheFileReadWhereTwoCasesAreThere) {
  SessionDoor door;
  const std::string original = PcboardFile("ANN", 30, '1', 128);
  door.Write("PCBoard.Sys", original);
  door.Write("pcboard.sys", original);
  ReadPcboardAtStartUp(door);
  EXPECT_EQ(door.Run([&] { DoorExitHandler(door.fake.door); }), std::nullopt);
  EXPECT_EQ(door.Read("pcboard.sys"), original.substr(0, 9) + std::string(128 - 9, ' '));
  EXPECT_EQ(door.Read("PCBoard.Sys"), original);
}

// Past the bound, or not a regular file at all (a device without end, a FIFO nobody writes):
// fatal error 5 at once, without the file held in memory or waited for.
TEST(DropFileTest, HugeAndSpecialDropFilesAreFatalError5) {
  const std::string valid = LineFile({{19, "30"}, {21, "24"}}, 21);
  enum class Kind { kAtTheBound, kPastTheBound, kZeroDevice, kFifo };
  const struct {
    Kind kind;
    int fatal;
  } cases[] = {
      {Kind::kAtTheBound, 0}, {Kind::kPastTheBound, 5}, {Kind::kZeroDevice, 5}, {Kind::kFifo, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    SessionDoor door({"/SC:\\"});
    const std::string name = std::string(door.root) + "/Door.Sys";
    if (c.kind == Kind::kAtTheBound)
      door.Write("Door.Sys", valid + std::string(65536 - valid.size(), '\n'));
    if (c.kind == Kind::kPastTheBound)
      door.Write("Door.Sys", valid + std::string(65537 - valid.size(), '\n'));
    if (c.kind == Kind::kZeroDevice) std::filesystem::create_symlink("/dev/zero", name);
    if (c.kind == Kind::kFifo) {
      ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    }
    std::optional<int> end = door.Run([&] { ProcessCommandLine(door.fake.door); });
    if (c.fatal == 0) {
      EXPECT_EQ(end, std::nullopt) << door.fake.console.written << door.FatalNumber();
      continue;
    }
    EXPECT_EQ(end, 255);
    EXPECT_EQ(door.FatalNumber(), 5);
    EXPECT_NE(door.fake.console.written.find("Error in C:\\Door.Sys.  Check implementation."),
              std::string::npos);
  }
}

}  // namespace
}  // namespace talmo
