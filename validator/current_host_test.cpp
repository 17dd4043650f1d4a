// The interview on a present-day Renegade install: the real files of a Renegade 1.25 install
// where they are at hand, and small files written by hand from the layouts everywhere.
#include "validator/current_host.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <set>

#include "doorkit/testing/fixtures.h"
#include "platform/file_lock.h"
#include "validator/hostfiles.h"
#include "validator/interview.h"
#include "validator/test_bbs.h"

namespace talmo {
namespace {

namespace fs = std::filesystem;
using testbbs::Bytes;
using testbbs::Poke;
using testbbs::PokeCounted;

// BBSBASE.DAT goes to the current directory.
using testbbs::InDirectory;

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

void PokeLong(Bytes& bytes, size_t offset, uint32_t value) {
  Poke(bytes, offset,
       {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

// 15 March 1980, 00:00:01, as the BBS stores a birth date.
constexpr uint32_t kBirth1980 = 321926401;

// A 562-byte user record written from the layout; every byte not named is filler.
Bytes Applicant(const std::string& name, const std::string& phone, uint8_t seed) {
  Bytes bytes(562);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 5 + seed);
  PokeCounted(bytes, 0, name);
  PokeCounted(bytes, 74, "12 Main Street");
  PokeCounted(bytes, 157, "12345-6789");
  PokeCounted(bytes, 168, phone);
  PokeCounted(bytes, 330, "");
  Poke(bytes, 406, {25, 25});
  PokeLong(bytes, 418, kBirth1980);
  Poke(bytes, 452, {20, 0});
  Poke(bytes, 560, {0x00, 0x00});
  return bytes;
}

Bytes Level(char key, uint8_t sl, const std::string& description) {
  Bytes bytes(134, 0);
  bytes[0] = static_cast<uint8_t>(key);
  bytes[1] = ' ';
  PokeCounted(bytes, 2, description);
  Poke(bytes, 112, {sl, sl, 3});
  Poke(bytes, 127, {0x04, 0, 0, 0});  // AR flag B
  return bytes;
}

// A present-day BBS written by hand: data and logs under C:\RG\, levels B and C, MultiNode as
// asked, and node 2 holding user 1 "JOE CALLER".
struct CurrentBbs : testbbs::Bbs {
  explicit CurrentBbs(bool multiNode = true) {
    fake.door.session.UserName = "JOE CALLER";
    fake.random = ScriptedRandom({18, 3, 40, 41, 7});  // "B3XY7"
    Bytes config(11392, 0);
    PokeCounted(config, 275, "C:\\RG\\DATA\\");
    PokeCounted(config, 357, "C:\\RG\\LOGS\\");
    PokeCounted(config, 808, "The Hand-Built BBS");
    config[1798] = multiNode ? 1 : 0;
    PokeLong(config, 4224 + 4 * 25, 60);
    PokeLong(config, 4224 + 4 * 50, 90);
    testbbs::WriteFile(renegadeDat(), config);
    Bytes levels = Level('B', 50, "Validated User");
    Bytes sysop = Level('C', 80, "Visiting SysOp");
    levels.insert(levels.end(), sysop.begin(), sysop.end());
    testbbs::WriteFile(dataFile("VALIDATE.DAT"), levels);
    Bytes nodes(2 * 228, 0);
    Poke(nodes, 228, {1, 0});
    PokeCounted(nodes, 228 + 2, "JOE CALLER");
    nodes[228 + 128] = 0x01;
    testbbs::WriteFile(dataFile("MULTNODE.DAT"), nodes);
    records = {Applicant("USERNAME", "212-634-5789", 1), Applicant("JOE CALLER", "212-634-5789", 2),
               Applicant("ANN OTHER", "303-555-1212", 3)};
  }
  fs::path dataFile(const std::string& name) const { return root / "RG" / "DATA" / name; }

  int RunIt() {
    Bytes users;
    for (const Bytes& r : records) users.insert(users.end(), r.begin(), r.end());
    testbbs::WriteFile(usersDat(), users);
    if (int code = Run([&] { LoadHostConfigOrEnd(fake.door, state); }); code != -1) return code;
    return Run([&] { RunInterview(fake.door, state); });
  }
  Bytes Record(size_t n) const {
    Bytes file = testbbs::ReadFile(usersDat());
    return Bytes(file.begin() + static_cast<ptrdiff_t>(562 * n),
                 file.begin() + static_cast<ptrdiff_t>(562 * (n + 1)));
  }
  std::string Log() const { return testbbs::ReadText(sysopLog()); }

  std::vector<Bytes> records;
};

// A caller who claims to be a visiting SysOp and fills the form, on a BBS whose list holds one
// entry; the list as written.
Bytes VisitingSysopWithAList(CurrentBbs& bbs) {
  bbs.state.config.useSysopValidator = 'Y';
  Bytes list(595, 0);
  PokeCounted(list, 8, "Zeta Board");
  testbbs::WriteFile(bbs.dataFile("BBSLIST.DAT"), list);
  bbs.Type("NYY");
  bbs.Type("Eagle's Nest\r6125551212renegade\r28800\rlots of doors\rS");
  return list;
}

TEST(CurrentHostTest, AcceptedCallerGetsTheLevelAsTheBbsGivesIt) {
  CurrentBbs bbs;
  bbs.Type("YY");
  ASSERT_EQ(bbs.RunIt(), -1) << bbs.Screen() << bbs.report;
  EXPECT_EQ(bbs.state.host.format, &CurrentHostFormat());
  EXPECT_EQ(bbs.state.host.bbsName, "The Hand-Built BBS");

  Bytes expected = bbs.records[1];
  Poke(expected, 401, {'B', ' '});
  Poke(expected, 406, {50, 50});
  Poke(expected, 415, {3});
  Poke(expected, 452, {50, 0});  // 90 - (60 - 20)
  PokeLong(expected, 438, 0);
  Poke(expected, 553, {0x04, 0, 0, 0});
  expected[557] &= 0x00;  // AC: restrictions cleared, preferences 10-19 kept, no new flags
  expected[558] &= 0xFC;
  expected[559] &= 0x0F;
  PokeLong(expected, 478, 0xB7E49761);  // CRC-32 of "B3XY7"
  PokeCounted(expected, 330, "Validated by TALMO.");
  const Bytes written = bbs.Record(1);
  for (size_t i = 0; i < 562; ++i) EXPECT_EQ(written[i], expected[i]) << "byte " << i;
  EXPECT_EQ(bbs.Record(0), bbs.records[0]);
  EXPECT_EQ(bbs.Record(2), bbs.records[2]);

  // Node 2 holds the caller: its re-read bit is set and nothing else of the file changes.
  Bytes nodes = testbbs::ReadFile(bbs.dataFile("MULTNODE.DAT"));
  EXPECT_EQ(nodes[228 + 128], 0x05);
  EXPECT_EQ(nodes[128], 0x00);
  EXPECT_TRUE(Contains(bbs.Log(), "User was validated to ^4Validated User ^3status."));
  EXPECT_TRUE(Contains(bbs.Log(), "Node 2 asked to re-read the caller's record"));
  // The template shares the caller's phone but is no account: no duplicate.
  EXPECT_TRUE(Contains(bbs.Screen(), "none detected!"));
}

// With MultiNode off the BBS writes its own copy of the caller's record back at log-off, over
// any verdict: the door tells the SysOp why before it asks anything, changes nothing, and ends
// with code 1.
TEST(CurrentHostTest, MultiNodeOffEndsTheDoorBeforeAnyQuestion) {
  CurrentBbs bbs(/*multiNode=*/false);
  bbs.Type("YY");
  const std::string line =
      "MultiNode is off in RENEGADE.DAT: Renegade rewrites the account at log-off; turn "
      "MultiNode on";
  EXPECT_EQ(bbs.RunIt(), 1) << bbs.Screen();
  const std::string screen = bbs.Screen();
  EXPECT_TRUE(Contains(screen, line + "\r\n")) << screen;
  EXPECT_TRUE(Contains(screen, "The new-user validator is not available.")) << screen;
  EXPECT_FALSE(Contains(screen, "random password")) << screen;
  EXPECT_EQ(bbs.Log(), std::string("Earlier line\r\n ^7\xFE ^3") + line + "\r\n");
  for (size_t n = 0; n < bbs.records.size(); ++n) EXPECT_EQ(bbs.Record(n), bbs.records[n]) << n;
  EXPECT_FALSE(Contains(screen, "[Y/N]")) << screen;
  // A console that is no terminal may never be read: the line goes to standard error as well.
  EXPECT_EQ(bbs.report, line);
}

// Files grown far past what a BBS writes are not read into memory: MULTNODE.DAT is then treated
// as one that cannot be opened, BBSLIST.DAT likewise, and both are left as they are.
TEST(CurrentHostTest, OverlongNodeAndListFilesAreLeftUnread) {
  CurrentBbs bbs;
  VisitingSysopWithAList(bbs);
  // The records the door looks for stay at the front; only the length is past belief.
  fs::resize_file(bbs.dataFile("BBSLIST.DAT"), 4 * 1024 * 1024 + 595);
  fs::resize_file(bbs.dataFile("MULTNODE.DAT"), 1024 * 1024 + 228);
  const Bytes nodes = testbbs::ReadFile(bbs.dataFile("MULTNODE.DAT"));
  const Bytes longList = testbbs::ReadFile(bbs.dataFile("BBSLIST.DAT"));
  InDirectory here(bbs.root);
  ASSERT_EQ(bbs.RunIt(), -1) << bbs.Screen();
  EXPECT_EQ(bbs.Record(1)[406], 80);
  EXPECT_EQ(testbbs::ReadFile(bbs.dataFile("MULTNODE.DAT")), nodes);
  EXPECT_TRUE(Contains(bbs.Log(), "MULTNODE.DAT could not be opened")) << bbs.Log();
  EXPECT_EQ(testbbs::ReadFile(bbs.dataFile("BBSLIST.DAT")), longList);
  EXPECT_TRUE(Contains(bbs.Log(), "BBSLIST.DAT could not be opened (DOS error 100)")) << bbs.Log();
  EXPECT_EQ(testbbs::ReadFile(bbs.root / "BBSBASE.DAT").size(), 145u);
}

TEST(CurrentHostTest, RejectionAndFailuresNeverLookLikeSuccess) {
  {
    CurrentBbs bbs;
    PokeCounted(bbs.records[1], 74, "x");  // a street no one lives in
    bbs.Type("NY");
    ASSERT_EQ(bbs.RunIt(), -1) << bbs.Screen();
    Bytes expected = bbs.records[1];
    Poke(expected, 406, {10, 10});
    PokeCounted(expected, 330, "Rejected by TALMO.");
    EXPECT_EQ(bbs.Record(1), expected);
    EXPECT_TRUE(Contains(bbs.Log(), "Node 2 asked to re-read the caller's record"));
  }
  {
    CurrentBbs bbs;
    bbs.state.config.passLevel = 'D';  // not in VALIDATE.DAT
    bbs.Type("NY");
    ASSERT_EQ(bbs.RunIt(), -1) << bbs.Screen();
    EXPECT_EQ(bbs.Record(1), bbs.records[1]);
    EXPECT_FALSE(Contains(bbs.Screen(), "Application accepted!"));
    EXPECT_TRUE(Contains(bbs.Screen(), "could not be validated"));
    EXPECT_TRUE(Contains(bbs.Log(), "User was NOT validated: level D is not in VALIDATE.DAT"));
  }
}

// The node is asked to re-read the caller's record only when the door changed it: an account
// that is already validated, or a rejection written once before, leaves every file as it was.
TEST(CurrentHostTest, UnchangedRecordsAskNoNodeToReRead) {
  struct Case {
    const char* what;
    uint8_t level;
    const char* logged;
  };
  const Case cases[] = {
      {"at the level of VALIDATE.DAT", 50,
       "User ^4JOE CALLER^3 already has security level 50: left unchanged"},
      {"rejected before", 10, "User was NOT validated!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentBbs bbs;
    Poke(bbs.records[1], 406, {c.level, c.level});
    PokeCounted(bbs.records[1], 74, "x");  // a street no one lives in
    PokeCounted(bbs.records[1], 330, "Rejected by TALMO.");
    const Bytes nodes = testbbs::ReadFile(bbs.dataFile("MULTNODE.DAT"));
    bbs.Type("NY");
    ASSERT_EQ(bbs.RunIt(), -1) << bbs.Screen();
    EXPECT_EQ(bbs.Record(1), bbs.records[1]);
    EXPECT_EQ(testbbs::ReadFile(bbs.dataFile("MULTNODE.DAT")), nodes);
    EXPECT_TRUE(Contains(bbs.Log(), c.logged)) << bbs.Log();
    EXPECT_FALSE(Contains(bbs.Log(), "re-read")) << bbs.Log();
  }
}

// A caller who takes the password and hangs up at the next question keeps it: it was stored and
// logged at the answer, and the caller's node is asked to re-read the record on the way out.
TEST(CurrentHostTest, PasswordTakenBeforeAHangUpIsKeptByTheBbs) {
  CurrentBbs bbs;
  bbs.Type("Y");  // then the local keyboard ends, as a carrier drops
  ASSERT_EQ(bbs.RunIt(), 0) << bbs.Screen();
  Bytes expected = bbs.records[1];
  PokeLong(expected, 478, 0xB7E49761);  // CRC-32 of "B3XY7"
  EXPECT_EQ(bbs.Record(1), expected);
  EXPECT_EQ(testbbs::ReadFile(bbs.dataFile("MULTNODE.DAT"))[228 + 128], 0x05);
  const std::string line = " ^7\xFE ^3";
  EXPECT_TRUE(Contains(bbs.Log(), line + "User selected random password\r\n" + line +
                                      "User dropped carrier during the interview\r\n" + line +
                                      "Node 2 asked to re-read the caller's record\r\n"))
      << bbs.Log();
}

// The same hang-up on a disk that fills after the password's line: the line of the hang-up
// cannot be written, and the password is still kept; the failure is reported after the end,
// which the exit steps run after.
TEST(CurrentHostTest, PasswordIsKeptWhenTheHangUpCannotBeLogged) {
  const std::string line = " ^7\xFE ^3";
  FullDiskSys full;  // outlives the log that writes through it
  CurrentBbs bbs;
  full.room = (line + "User selected random password\r\n").size();
  bbs.state.files.log = DosFile(full);
  bbs.Type("Y");
  ASSERT_EQ(bbs.RunIt(), 0) << bbs.Screen();
  EXPECT_EQ(bbs.fake.exits.StepFailure().exitCode, 101);
  EXPECT_EQ(testbbs::ReadFile(bbs.dataFile("MULTNODE.DAT"))[228 + 128], 0x05);
  EXPECT_TRUE(Contains(bbs.Log(), line + "User selected random password\r\n")) << bbs.Log();
  EXPECT_FALSE(Contains(bbs.Log(), "User dropped carrier")) << bbs.Log();
}

TEST(CurrentHostTest, TemplateAndDeletedRecordsAreNoAccounts) {
  {
    CurrentBbs bbs;
    bbs.fake.door.session.UserName = "USERNAME";
    bbs.Type("NY");
    EXPECT_EQ(bbs.RunIt(), 1);
    EXPECT_TRUE(Contains(bbs.Screen(), "Account Not found!"));
  }
  {
    // A deleted account with the caller's phone is no duplicate; a live one is.
    CurrentBbs bbs;
    bbs.records.push_back(Applicant("GONE USER", "212-634-5789", 4));
    bbs.records.back()[560] = 0x02;
    bbs.Type("NY");
    ASSERT_EQ(bbs.RunIt(), -1);
    EXPECT_TRUE(Contains(bbs.Screen(), "none detected!")) << bbs.Screen();
  }
}

TEST(CurrentHostTest, DamagedOrMissingFilesEndTheRunNamingThem) {
  struct Case {
    const char* file;
    size_t size;  // 0: the file is removed
    const char* text;
  };
  const Case cases[] = {{"USERS.DAT", 563, "USERS.DAT is not a whole number"},
                        {"VALIDATE.DAT", 135, "VALIDATE.DAT is not a whole number"},
                        // Whole levels, but far more than there are letters for.
                        {"VALIDATE.DAT", 490 * 134, "VALIDATE.DAT is not a whole number"},
                        {"VALIDATE.DAT", 0, "Unable to open C:\\RG\\DATA\\VALIDATE.DAT, inform"}};
  for (const Case& c : cases) {
    CurrentBbs bbs;
    Bytes users;
    for (const Bytes& r : bbs.records) users.insert(users.end(), r.begin(), r.end());
    testbbs::WriteFile(bbs.usersDat(), users);
    if (c.size == 0) {
      fs::remove(bbs.dataFile(c.file));
    } else {
      testbbs::WriteFile(bbs.dataFile(c.file), Bytes(c.size, 0x20));
    }
    EXPECT_EQ(bbs.Run([&] { LoadHostConfigOrEnd(bbs.fake.door, bbs.state); }), 1) << c.file;
    EXPECT_TRUE(Contains(bbs.Screen(), c.text)) << bbs.Screen();
  }
}

TEST(CurrentHostTest, VisitingSysopJoinsTheBbsListSorted) {
  CurrentBbs bbs;
  bbs.state.config.useSysopValidator = 'Y';
  Bytes list(595, 0);
  PokeCounted(list, 8, "Zeta Board");
  PokeLong(list, 0, 1);
  testbbs::WriteFile(bbs.dataFile("BBSLIST.DAT"), list);
  InDirectory here(bbs.root);
  bbs.Type("NYY");
  // A name longer than the list keeps: the list and its log line show the same 30 characters.
  bbs.Type("Eagle's Nest of the Northern Lakes\r6125551212renegade\r28800\rlots of doors\rS");
  ASSERT_EQ(bbs.RunIt(), -1) << bbs.Screen();
  Bytes after = testbbs::ReadFile(bbs.dataFile("BBSLIST.DAT"));
  ASSERT_EQ(after.size(), 2 * 595u);
  EXPECT_EQ(std::string(after.begin() + 9, after.begin() + 9 + after[8]),
            "Eagle's Nest of the Northern L");
  EXPECT_TRUE(Contains(bbs.Log(), "Added ^4Eagle's Nest of the Northern L^3 to the BBS list\r\n"))
      << bbs.Log();
  EXPECT_EQ(after[0], 1);
  EXPECT_EQ(std::string(after.begin() + 40, after.begin() + 40 + after[39]), "JOE CALLER");
  EXPECT_EQ(after[4], 1);  // the caller's user number
  EXPECT_EQ(after[595], 2);
  EXPECT_EQ(std::string(after.begin() + 595 + 9, after.begin() + 595 + 19), "Zeta Board");
  EXPECT_EQ(testbbs::ReadFile(bbs.root / "BBSBASE.DAT").size(), 145u);
  EXPECT_EQ(bbs.Record(1)[406], 80);  // the visiting SysOp's level C
}

TEST(CurrentHostTest, ReadOnlyBbsListIsLeftIntact) {
  CurrentBbs bbs;
  const Bytes list = VisitingSysopWithAList(bbs);
  if (!testbbs::MakeReadOnly(bbs.dataFile("BBSLIST.DAT")))
    GTEST_SKIP() << "cannot make a file read-only here";
  InDirectory here(bbs.root);
  ASSERT_EQ(bbs.RunIt(), -1) << bbs.Screen();
  EXPECT_EQ(testbbs::ReadFile(bbs.dataFile("BBSLIST.DAT")), list);
  EXPECT_TRUE(Contains(bbs.Log(), "BBSLIST.DAT could not be opened"));
}

// The hand-built BBS read as the door reads it at start-up, with SYSOP.LOG open for the lines
// of the steps after the verdict.
bool LoadForBbsList(CurrentBbs& bbs) {
  Bytes users;
  for (const Bytes& r : bbs.records) users.insert(users.end(), r.begin(), r.end());
  testbbs::WriteFile(bbs.usersDat(), users);
  return bbs.Run([&] {
    LoadHostConfigOrEnd(bbs.fake.door, bbs.state);
    OpenHostFilesOrEnd(bbs.fake.door, bbs.state);
  }) == -1;
}

std::set<std::string> DataFiles(const CurrentBbs& bbs) {
  std::set<std::string> names;
  for (const auto& file : fs::directory_iterator(bbs.dataFile("")))
    names.insert(file.path().filename().string());
  return names;
}

// A list of one board, entry 1.
Bytes ZetaList() {
  Bytes list(595, 0);
  PokeLong(list, 0, 1);
  PokeCounted(list, 8, "Zeta Board");
  return list;
}

const BbsListEntry kEaglesNest{"Eagle's Nest", "6125551212", "RENEGADE", "28800", "Doors."};
const std::set<std::string> kDataFiles = {"BBSLIST.DAT", "MULTNODE.DAT", "USERS.DAT",
                                          "VALIDATE.DAT"};

// Doors on other nodes change BBSLIST.DAT one at a time, under a lock on the data directory
// that a door finds held here. It waits for it; when the holder keeps it too long, the caller
// leaves or the door is told to stop, it gives up, leaving the list as it was and nothing of
// its own in the directory.
TEST(CurrentHostTest, BbsListHeldByAnotherNodeIsWaitedForWithinBounds) {
  enum class During { kHolderFinishes, kHolderKeepsIt, kCallerLeaves, kDoorIsStopped };
  const struct {
    During during;
    int exitCode;
    const char* log;
  } cases[] = {
      {During::kHolderFinishes, -1, "Added ^4Eagle's Nest^3 to the BBS list"},
      {During::kHolderKeepsIt, -1,
       "Another node kept BBSLIST.DAT busy: the entry is only in BBSBASE.DAT, the list is "
       "unchanged"},
      {During::kCallerLeaves, -1,
       "The caller left while another node was changing BBSLIST.DAT: the entry is only in "
       "BBSBASE.DAT, the list is unchanged"},
      {During::kDoorIsStopped, 128 + SIGTERM, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    CurrentBbs bbs;
    const Bytes list = ZetaList();
    testbbs::WriteFile(bbs.dataFile("BBSLIST.DAT"), list);
    ASSERT_TRUE(LoadForBbsList(bbs)) << bbs.Screen();
    FakeCommDevice& caller = bbs.fake.ConnectCaller();
    auto holder = std::make_unique<FileLock>();
    int error = 0;
    ASSERT_EQ(holder->TryLock(bbs.fake.env, "C:\\RG\\DATA\\BBSLIST.LCK", {}, &error),
              LockOutcome::kTaken);
    bbs.fake.waiter.onWait = [&](const WaitSet&) {
      if (bbs.fake.waiter.waits == 3) {
        if (c.during == During::kHolderFinishes) holder->ReleaseAndErase();
        if (c.during == During::kCallerLeaves) caller.carrier = false;
        if (c.during == During::kDoorIsStopped) bbs.fake.waiter.terminate = true;
      }
      return false;
    };
    EXPECT_EQ(bbs.Run([&] {
      AddToCurrentBbsList(bbs.fake.door, bbs.state, kEaglesNest, 1, "JOE CALLER");
    }),
              c.exitCode);
    CloseHostFiles(bbs.state);
    holder->ReleaseAndErase();
    const std::string log = bbs.Log();
    EXPECT_TRUE(Contains(log, c.log)) << log;
    const Bytes after = testbbs::ReadFile(bbs.dataFile("BBSLIST.DAT"));
    if (c.during == During::kHolderFinishes) {
      EXPECT_EQ(after.size(), 2 * 595u);
    } else {
      EXPECT_EQ(after, list);
      EXPECT_FALSE(Contains(log, "Added")) << log;
    }
    EXPECT_EQ(DataFiles(bbs), kDataFiles);
  }
}

// A lock that cannot be had is no licence to save without it: whatever stands at BBSLIST.LCK
// (a directory, a FIFO, another user's file or link), the door says so and leaves the list as
// it was, the entry staying in BBSBASE.DAT, and the thing in the lock's place as it was.
TEST(CurrentHostTest, BbsListIsLeftAloneWhenItsLockCannotBeHad) {
  enum class Kind { kDirectory, kFifo, kOthersFile, kOthersLink };
  const struct {
    Kind kind;
    const char* trace;
    bool needsRoot;
  } cases[] = {{Kind::kDirectory, "a directory", false},
               {Kind::kFifo, "a FIFO", false},
               {Kind::kOthersFile, "another user's file", true},
               {Kind::kOthersLink, "another user's link", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    if (c.needsRoot && geteuid() != 0) continue;
    CurrentBbs bbs;
    const Bytes list = ZetaList();
    testbbs::WriteFile(bbs.dataFile("BBSLIST.DAT"), list);
    const fs::path lockFile = bbs.dataFile("BBSLIST.LCK");
    switch (c.kind) {
      case Kind::kDirectory:
        fs::create_directory(lockFile);
        break;
      case Kind::kFifo:
        ASSERT_EQ(mkfifo(lockFile.c_str(), 0666), 0);
        break;
      case Kind::kOthersFile:
        testbbs::WriteFile(lockFile, std::string());
        ASSERT_EQ(chown(lockFile.c_str(), 65534, 65534), 0);
        break;
      case Kind::kOthersLink:
        fs::create_symlink(bbs.root / "ELSEWHERE.LCK", lockFile);
        ASSERT_EQ(lchown(lockFile.c_str(), 65534, 65534), 0);
        break;
    }
    ASSERT_TRUE(LoadForBbsList(bbs)) << bbs.Screen();
    EXPECT_EQ(bbs.Run([&] {
      AddToCurrentBbsList(bbs.fake.door, bbs.state, kEaglesNest, 1, "JOE CALLER");
    }),
              -1);
    CloseHostFiles(bbs.state);
    const std::string log = bbs.Log();
    EXPECT_TRUE(Contains(log, "BBSLIST.DAT could not be locked against other nodes (DOS error "))
        << log;
    EXPECT_TRUE(Contains(log, "BBSLIST.LCK")) << log;
    EXPECT_TRUE(Contains(log, "the entry is only in BBSBASE.DAT, the list is unchanged")) << log;
    EXPECT_EQ(testbbs::ReadFile(bbs.dataFile("BBSLIST.DAT")), list);
    EXPECT_TRUE(fs::exists(fs::symlink_status(lockFile)));
    EXPECT_FALSE(fs::exists(bbs.root / "ELSEWHERE.LCK"));
    std::set<std::string> expected = kDataFiles;
    expected.insert("BBSLIST.LCK");
    EXPECT_EQ(DataFiles(bbs), expected);
    // The test BBS's clean-up opens every file it finds, which a FIFO would hold.
    fs::remove(lockFile);
  }
}

// A file of the name the door draws first is another door's, which holds its lock: it is
// neither truncated nor erased, and the door writes its list under a name of its own. One that
// no door holds was left by a door that died while it saved, and goes.
TEST(CurrentHostTest, TemporaryListNeverTakesALivingDoorsFile) {
  CurrentBbs bbs;
  ASSERT_TRUE(LoadForBbsList(bbs)) << bbs.Screen();
  std::minstd_rand draws = bbs.fake.door.rng;
  char name[16];
  std::snprintf(name, sizeof name, "BBS%05X.NEW", static_cast<unsigned>(draws() & 0xFFFFF));
  testbbs::WriteFile(bbs.dataFile(name), std::string("another door's list"));
  testbbs::WriteFile(bbs.dataFile("BBS0DEAD.NEW"), std::string("a dead door's list"));
  DosFile living;
  ASSERT_EQ(living.OpenHost(bbs.dataFile(name).string(), FileAccess::kWrite), 0);
  ASSERT_EQ(living.TryWriteLock(), LockOutcome::kTaken);
  ASSERT_EQ(
      bbs.Run([&] { AddToCurrentBbsList(bbs.fake.door, bbs.state, kEaglesNest, 1, "JOE CALLER"); }),
      -1);
  CloseHostFiles(bbs.state);
  EXPECT_TRUE(Contains(bbs.Log(), "Added ^4Eagle's Nest^3 to the BBS list")) << bbs.Log();
  EXPECT_EQ(testbbs::ReadFile(bbs.dataFile("BBSLIST.DAT")).size(), 595u);
  EXPECT_EQ(testbbs::ReadText(bbs.dataFile(name)), "another door's list");
  std::set<std::string> expected = kDataFiles;
  expected.insert(name);
  EXPECT_EQ(DataFiles(bbs), expected);
}

// The new list keeps what the BBS needs to go on writing it: the old list's owner, group and
// mode (written in place where the door may not give them), and a link to a list shared between
// BBSes stays a link, the shared list taking the entry; so does a second name (a hard link),
// which a rename would leave with the old list. A link that another user planted is not
// followed: the list it names stays as it was.
TEST(CurrentHostTest, ReplacedListKeepsOwnerModeAndLink) {
  constexpr uid_t kBbsUser = 4343, kDoorUser = 4242;
  enum class Kind { kOtherOwner, kOwnerNotSettable, kOwnLink, kHardLink, kForeignLink };
  const struct {
    Kind kind;
    const char* trace;
    bool needsRoot;
  } cases[] = {
      {Kind::kOtherOwner, "list of the BBS's user, replaced by a door that may chown", true},
      {Kind::kOwnerNotSettable, "door of the BBS's group that may not chown", true},
      {Kind::kOwnLink, "SysOp's link to a shared list", false},
      {Kind::kHardLink, "a list of two names", false},
      {Kind::kForeignLink, "another user's link", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    if (c.needsRoot && geteuid() != 0) continue;
    CurrentBbs bbs;
    const Bytes list = ZetaList();
    const fs::path name = bbs.dataFile("BBSLIST.DAT");
    fs::path target = name;
    const bool linked = c.kind == Kind::kOwnLink || c.kind == Kind::kForeignLink;
    if (linked) {
      fs::create_directories(bbs.root / "SHARED");
      target = bbs.root / "SHARED" / "LIST.DAT";
      fs::create_symlink("../../SHARED/LIST.DAT", name);
    }
    if (c.kind == Kind::kForeignLink) {
      ASSERT_EQ(lchown(name.c_str(), kDoorUser, kDoorUser), 0);
    }
    testbbs::WriteFile(target, list);
    if (c.kind == Kind::kHardLink) {
      fs::create_directories(bbs.root / "SHARED");
      target = bbs.root / "SHARED" / "LIST.DAT";
      fs::create_hard_link(name, target);
    }
    chmod(target.c_str(), 0664);
    if (c.needsRoot) {
      ASSERT_EQ(chown(target.c_str(), kBbsUser, kBbsUser), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    ASSERT_TRUE(LoadForBbsList(bbs)) << bbs.Screen();
    if (c.kind == Kind::kOwnerNotSettable) {
      // The door runs as a member of the BBS's group in a group-writable data directory.
      chmod(bbs.root.c_str(), 0755);
      chmod((bbs.root / "RG").c_str(), 0755);
      chmod(bbs.dataFile("").c_str(), 0777);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        gid_t groups[] = {kBbsUser};
        bool ok = setgroups(1, groups) == 0 && setgid(kDoorUser) == 0 && setuid(kDoorUser) == 0;
        if (ok)
          bbs.Run(
              [&] { AddToCurrentBbsList(bbs.fake.door, bbs.state, kEaglesNest, 1, "JOE CALLER"); });
        _exit(ok ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      bbs.Run([&] { AddToCurrentBbsList(bbs.fake.door, bbs.state, kEaglesNest, 1, "JOE CALLER"); });
    }
    CloseHostFiles(bbs.state);
    if (c.kind == Kind::kForeignLink) {
      EXPECT_TRUE(Contains(bbs.Log(), "BBSLIST.DAT could not be opened (DOS error 5)"))
          << bbs.Log();
      EXPECT_EQ(testbbs::ReadFile(target), list);
      EXPECT_TRUE(fs::is_symlink(name));
      EXPECT_EQ(DataFiles(bbs), kDataFiles);
      continue;
    }
    EXPECT_TRUE(Contains(bbs.Log(), "Added ^4Eagle's Nest^3 to the BBS list")) << bbs.Log();
    EXPECT_EQ(testbbs::ReadFile(target).size(), 2 * 595u);
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    // Renamed over the old list only where the door could give the new one all of it.
    EXPECT_EQ(after.st_ino == before.st_ino, c.kind != Kind::kOtherOwner);
    if (linked) {
      EXPECT_TRUE(fs::is_symlink(name));
    }
    if (c.kind == Kind::kHardLink) {
      EXPECT_EQ(fs::hard_link_count(name), 2u);
      EXPECT_EQ(testbbs::ReadFile(name), testbbs::ReadFile(target));
    }
    EXPECT_EQ(DataFiles(bbs), kDataFiles);
  }
  if (geteuid() != 0) GTEST_SKIP() << "lists of another user need root to plant; only the link ran";
}

// The real files of a fresh Renegade 1.25 install, copied, with one applicant added.
TEST(CurrentHostTest, RealInstallValidatesAnApplicant) {
  const fs::path fixtures = fs::path(TALMO_SHARED_FIXTURES) / "renegade-1.25";
  if (!fs::exists(fixtures / "RENEGADE.DAT")) {
    GTEST_SKIP() << TALMO_NO_FIXTURES_REASON;
  }
  testbbs::Bbs bbs;
  bbs.fake.door.session.UserName = "NEW CALLER";
  bbs.fake.random = ScriptedRandom({18, 3, 40, 41, 7});
  bbs.state.config.renegadeDir = "C:\\RENEGADE\\";
  const fs::path home = bbs.root / "RENEGADE";
  fs::create_directories(home / "DATA");
  fs::create_directories(home / "LOGS");
  fs::copy_file(fixtures / "RENEGADE.DAT", home / "RENEGADE.DAT");
  for (const auto& entry : fs::directory_iterator(fixtures / "DATA")) {
    fs::copy_file(entry.path(), home / "DATA" / entry.path().filename());
    fs::permissions(home / "DATA" / entry.path().filename(), fs::perms::owner_write,
                    fs::perm_options::add);
  }
  testbbs::WriteFile(home / "LOGS" / "SYSOP.LOG", std::string());
  // The applicant: the BBS's template with the answers filled in, as the BBS makes a new user.
  Bytes users = testbbs::ReadFile(home / "DATA" / "USERS.DAT");
  Bytes applicant(users.begin(), users.begin() + 562);
  PokeCounted(applicant, 0, "NEW CALLER");
  PokeCounted(applicant, 74, "12 Main Street");
  PokeCounted(applicant, 157, "12345-6789");
  PokeCounted(applicant, 168, "212-634-5789");
  PokeLong(applicant, 418, kBirth1980);
  users.insert(users.end(), applicant.begin(), applicant.end());
  testbbs::WriteFile(home / "DATA" / "USERS.DAT", users);
  Bytes nodes = testbbs::ReadFile(home / "DATA" / "MULTNODE.DAT");
  Poke(nodes, 0, {2, 0});
  PokeCounted(nodes, 2, "NEW CALLER");
  testbbs::WriteFile(home / "DATA" / "MULTNODE.DAT", nodes);

  bbs.Type("YY");
  ASSERT_EQ(bbs.Run([&] { LoadHostConfigOrEnd(bbs.fake.door, bbs.state); }), -1) << bbs.Screen();
  EXPECT_EQ(bbs.state.host.dataDir, "C:\\RENEGADE\\DATA\\");
  ASSERT_EQ(bbs.Run([&] { RunInterview(bbs.fake.door, bbs.state); }), -1) << bbs.Screen();

  Bytes after = testbbs::ReadFile(home / "DATA" / "USERS.DAT");
  ASSERT_EQ(after.size(), 3 * 562u);
  Bytes expected = applicant;
  // Level B "Validated User" as the BBS applies it to a copy of its template.
  Poke(expected, 401, {'B'});
  Poke(expected, 406, {50, 50});
  Poke(expected, 452, {0xFF, 0x7F});  // 32767 - (20 - 20)
  Poke(expected, 553, {0, 0, 0, 0});
  PokeLong(expected, 478, 0xB7E49761);
  PokeCounted(expected, 330, "Validated by TALMO.");
  EXPECT_EQ(Bytes(after.begin() + 1124, after.end()), expected);
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 1124), Bytes(users.begin(), users.begin() + 1124));
  EXPECT_EQ(testbbs::ReadFile(home / "DATA" / "MULTNODE.DAT")[128], nodes[128] | 0x04);
  EXPECT_TRUE(Contains(testbbs::ReadText(home / "LOGS" / "SYSOP.LOG"),
                       "User was validated to ^4Validated User ^3status."));

  // The door run for the SysOp's own account changes nothing in any file.
  bbs.fake.door.session.UserName = "RENEGADE SYSOP";
  const Bytes nodesBefore = testbbs::ReadFile(home / "DATA" / "MULTNODE.DAT");
  const std::string logBefore = testbbs::ReadText(home / "LOGS" / "SYSOP.LOG");
  bbs.Type("YY");
  ASSERT_EQ(bbs.Run([&] { RunInterview(bbs.fake.door, bbs.state); }), -1) << bbs.Screen();
  EXPECT_EQ(testbbs::ReadFile(home / "DATA" / "USERS.DAT"), after);
  EXPECT_EQ(testbbs::ReadFile(home / "DATA" / "MULTNODE.DAT"), nodesBefore);
  EXPECT_EQ(testbbs::ReadText(home / "LOGS" / "SYSOP.LOG"),
            logBefore +
                " ^7\xFE ^3User ^4RENEGADE SYSOP^3 already has security level 255: left "
                "unchanged\r\n");
}

}  // namespace
}  // namespace talmo
