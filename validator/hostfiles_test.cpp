#include "validator/hostfiles.h"

#include <gtest/gtest.h>

#include "validator/test_bbs.h"

namespace talmo {
namespace {

using testbbs::Bbs;
using testbbs::Bytes;
using testbbs::User;

TEST(LoadHostConfigTest, ReadsTheFirstBlockOfAnyFileLongEnough) {
  for (size_t size : {size_t{9471}, size_t{9600}}) {
    Bbs bbs;
    Bytes bytes = testbbs::RenegadeDat();
    bytes.resize(size, 0x55);
    testbbs::WriteFile(bbs.renegadeDat(), bytes);
    EXPECT_EQ(bbs.Run([&] { LoadHostConfig(bbs.fake.door, bbs.state); }), -1) << size;
    EXPECT_EQ(bbs.state.host.dataDir, "C:\\RG\\DATA");
    EXPECT_EQ(bbs.state.host.logDir, "C:\\RG\\LOGS\\");
    EXPECT_EQ(LevelOf(bbs.state.host, 'C').description, "Visiting SysOp");
    EXPECT_EQ(bbs.state.host.format, &ClassicHostFormat());
  }
}

TEST(LoadHostConfigTest, ShortOrMissingFileIsToldOnTheLocalConsoleOnly) {
  for (bool missing : {false, true}) {
    Bbs bbs;
    FakeCommDevice& caller = bbs.fake.ConnectCaller();
    if (missing) {
      std::filesystem::remove(bbs.renegadeDat());
    } else {
      Bytes bytes = testbbs::RenegadeDat();
      bytes.resize(9470);
      testbbs::WriteFile(bbs.renegadeDat(), bytes);
    }
    EXPECT_EQ(bbs.Run([&] { LoadHostConfig(bbs.fake.door, bbs.state); }), 1);
    EXPECT_NE(bbs.Screen().find("\aError: Could not open C:\\RG\\RENEGADE.DAT file!\r\n"),
              std::string::npos);
    EXPECT_NE(bbs.Screen().find("Check path in TALMO.CFG file.\r\n"), std::string::npos);
    EXPECT_EQ(caller.sent, "");
    EXPECT_FALSE(bbs.fake.door.session.Local);
  }
}

TEST(OpenHostFilesTest, FilesThatCannotBeOpenedEndTheRun) {
  struct Case {
    const char* what;
    bool usersMissing, usersReadOnly, logMissing, logReadOnly;
    const char* missingScreen;  // the file the missing-file screen names, if any
    const char* message;
  };
  const Case cases[] = {
      {"users missing", true, false, false, false, "C:\\RG\\DATA\\USERS.DAT", "USERS.DAT"},
      {"users read-only", false, true, false, false, nullptr, "USERS.DAT"},
      {"log missing", false, false, true, false, "C:\\RG\\LOGS\\\\SYSOP.LOG", "SYSOP.LOG"},
      {"log read-only", false, false, false, true, nullptr, "SYSOP.LOG"},
      // Both are tested before either is opened; the user file's failure is the one told.
      {"both missing", true, false, true, false, "C:\\RG\\LOGS\\\\SYSOP.LOG", "USERS.DAT"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.state.host.dataDir = "C:\\RG\\DATA";
    bbs.state.host.logDir = "C:\\RG\\LOGS\\";
    bbs.WriteUsers({User{"Joe Caller"}});
    if (c.usersMissing) std::filesystem::remove(bbs.usersDat());
    if (c.logMissing) std::filesystem::remove(bbs.sysopLog());
    if ((c.usersReadOnly && !testbbs::MakeReadOnly(bbs.usersDat())) ||
        (c.logReadOnly && !testbbs::MakeReadOnly(bbs.sysopLog())))
      GTEST_SKIP() << "files cannot be made read-only here";
    bbs.Type("xx");
    EXPECT_EQ(bbs.Run([&] { OpenHostFiles(bbs.fake.door, bbs.state); }), 1) << c.what;
    const std::string screen = bbs.Screen();
    if (c.missingScreen)
      EXPECT_NE(screen.find(std::string("Unable to find the file : ") + c.missingScreen),
                std::string::npos)
          << c.what << screen;
    else
      EXPECT_EQ(screen.find("Unable to find the file"), std::string::npos) << c.what;
    EXPECT_NE(
        screen.find(std::string("Error! Unable to open ") + c.message + ", inform SysOp!\r\n"),
        std::string::npos)
        << c.what << screen;
  }
}

// Opens the fixture's files as an interview does.
void Open(Bbs& bbs) {
  bbs.state.host.dataDir = "C:\\RG\\DATA";
  bbs.state.host.logDir = "C:\\RG\\LOGS\\";
  ASSERT_EQ(bbs.Run([&] { OpenHostFiles(bbs.fake.door, bbs.state); }), -1) << bbs.Screen();
}

TEST(SysopLogTest, LinesGoWhereAnEndOfFileMarkStoodAndAreWrittenAtOnce) {
  struct Case {
    std::string before;
    std::string kept;
  };
  const Case cases[] = {
      {"Old line\r\n\x1A", "Old line\r\n"},
      {"Old line\r\n\x1A\x1A junk", "Old line\r\n"},
      // A mark further back than the last 128 bytes is data, not an end.
      {"A\x1A" + std::string(200, 'b'), "A\x1A" + std::string(200, 'b')},
      {"", ""},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.WriteUsers({User{"Joe Caller"}});
    testbbs::WriteFile(bbs.sysopLog(), c.before);
    Open(bbs);
    AppendLogLine(bbs.state, "User was NOT validated!");
    // On disk before the file is closed: nothing logged waits in a buffer.
    EXPECT_EQ(testbbs::ReadText(bbs.sysopLog()), c.kept + " ^7\xFE ^3User was NOT validated!\r\n");
    CloseHostFiles(bbs.state);
  }
}

TEST(SysopLogTest, FullDiskIsRunTimeError101) {
  Bbs bbs;
  bbs.WriteUsers({User{"Joe Caller"}});
  std::filesystem::remove(bbs.sysopLog());
  std::filesystem::create_symlink("/dev/full", bbs.sysopLog());
  Open(bbs);
  EXPECT_EQ(bbs.Run([&] { AppendLogLine(bbs.state, "User was NOT validated!"); }), 101);
  EXPECT_NE(bbs.report.find("Runtime error 101"), std::string::npos) << bbs.report;
}

TEST(UserFileTest, WholeRecordsOnlyAndNamesMatchExactly) {
  Bbs bbs;
  bbs.WriteUsers({User{"Ann Other"}, User{"Joe Caller"}});
  Bytes bytes = testbbs::ReadFile(bbs.usersDat());
  bytes.resize(bytes.size() + 1000, 0);  // a partial third record named "" is never read
  testbbs::WriteFile(bbs.usersDat(), bytes);
  Open(bbs);
  HostFiles& files = bbs.state.files;
  EXPECT_EQ(UserRecordCount(files), 2);
  int64_t index = -1;
  EXPECT_FALSE(FindUserByName(files, "joe caller", &index));
  EXPECT_FALSE(FindUserByName(files, "", &index));
  std::optional<UserRecord> found = FindUserByName(files, "Joe Caller", &index);
  ASSERT_TRUE(found);
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(UserFileAtEnd(files));
  // Writing back an unchanged record leaves the file as it was.
  SeekUserRecord(files, 1);
  WriteUserRecord(files, *found);
  CloseHostFiles(bbs.state);
  EXPECT_EQ(testbbs::ReadFile(bbs.usersDat()), bytes);
}

TEST(UserFileTest, EmptyFileHoldsNoOne) {
  Bbs bbs;
  testbbs::WriteFile(bbs.usersDat(), Bytes{});
  Open(bbs);
  int64_t index = -1;
  EXPECT_EQ(UserRecordCount(bbs.state.files), 0);
  EXPECT_TRUE(UserFileAtEnd(bbs.state.files));
  EXPECT_FALSE(FindUserByName(bbs.state.files, "Joe Caller", &index));
}

TEST(WaitMillisecondsTest, SendsPendingOutputThenWaitsForTheDeadline) {
  FakeDoor fake;
  FakeCommDevice& caller = fake.ConnectCaller();
  const int64_t start = fake.clock.MonotonicMicros();
  int flushesAtFirstWait = -1;
  int64_t deadline = -1;
  fake.waiter.onWait = [&](const WaitSet& set) {
    if (flushesAtFirstWait < 0) flushesAtFirstWait = caller.flushes;
    deadline = set.deadlineMicros;
    return false;
  };
  WaitMilliseconds(fake.door, 400);
  EXPECT_GE(flushesAtFirstWait, 1);
  EXPECT_EQ(deadline, start + 400'000);
}

}  // namespace
}  // namespace talmo
