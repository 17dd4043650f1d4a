// A caller validated end to end on the real files of a fresh Renegade 1.25 install, copied into
// the test's own BBS directory with one applicant added the way the BBS adds a new user.
#include <gtest/gtest.h>

#include <cstdint>

#include "doorkit/testing/fixtures.h"
#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

constexpr size_t kUser = 562;

struct RealInstall {
  explicit RealInstall(char passLevel = 'B',
                       DoorOptions options = {.args = {"/L", "/NNEW_CALLER"}, .utf8Locale = false},
                       const std::string& handle = "NEW CALLER", const std::string& realName = "")
      : door(std::move(options)) {
    present = door.InstallSampleBbs();
    if (!present) return;
    door.WriteFile("TALMO.CFG", std::string("C:\\RENEGADE\\\r\n") + passLevel + "\r\nB\r\nN\r\n");
    door.WriteFile("RENEGADE/LOGS/SYSOP.LOG", "");
    std::string users = door.ReadFile("RENEGADE/DATA/USERS.DAT");
    // The BBS makes a new user from its template (record 0) and the caller's answers.
    applicant = users.substr(0, kUser);
    PutCounted(applicant, 0, handle);
    if (!realName.empty()) PutCounted(applicant, 37, realName);
    PutCounted(applicant, 74, "12 Main Street");
    PutCounted(applicant, 157, "12345-6789");
    PutCounted(applicant, 168, "212-634-5789");
    PutLong(applicant, 418, 321926401);  // 15 March 1980
    before = users + applicant;
    door.WriteFile("RENEGADE/DATA/USERS.DAT", before);
    // The caller is online on node 1.
    nodes = door.ReadFile("RENEGADE/DATA/MULTNODE.DAT");
    nodes[0] = 2;
    nodes[1] = 0;
    PutCounted(nodes, 2, handle);
    door.WriteFile("RENEGADE/DATA/MULTNODE.DAT", nodes);
  }

  // Runs the interview: no random password, within the USA; returns the exit code.
  int Interview() {
    if (!door.Start()) return -1;
    if (!door.local.WaitFor("[C] Direct Video Color")) return -2;
    door.local.Send("c");
    if (!door.local.WaitFor("PAUSE")) return -3;
    door.local.Send("\r");
    if (!door.local.WaitFor("Would you like to use this on the BBS? [Y/N]: ")) return -4;
    door.local.Send("n");
    if (!door.local.WaitFor("Are you calling from within the USA? [Y/N]: ")) return -5;
    const size_t from = door.local.Received().size();
    door.local.Send("y");
    if (!door.local.WaitForBytes("PAUSE", from)) return -7;
    door.local.Send(" ");
    if (!door.local.WaitFor("Returning to A Renegade BBS...")) return -8;
    return door.WaitExit();
  }

  DoorRun door;
  bool present = false;
  std::string applicant, before, nodes;
};

#define SKIP_WITHOUT_FIXTURES(install) \
  if (!(install).present) GTEST_SKIP() << TALMO_NO_FIXTURES_REASON

TEST(CurrentProcessTest, ApplicantOfARealInstallIsValidated) {
  RealInstall bbs;
  SKIP_WITHOUT_FIXTURES(bbs);
  ASSERT_EQ(bbs.Interview(), 0) << bbs.door.Dump();
  EXPECT_NE(bbs.door.local.Received().find("upgraded to Validated User status."), std::string::npos)
      << bbs.door.Dump();

  std::string expected = bbs.applicant;
  expected[401] = 'B';
  expected[406] = 50;
  expected[407] = 50;
  expected[452] = '\xFF';  // 32767 minutes less the 0 the caller used
  expected[453] = '\x7F';
  PutLong(expected, 553, 0);
  PutCounted(expected, 330, "Validated by TALMO.");
  const std::string after = bbs.door.ReadFile("RENEGADE/DATA/USERS.DAT");
  ASSERT_EQ(after.size(), bbs.before.size());
  EXPECT_EQ(after.substr(0, 2 * kUser), bbs.before.substr(0, 2 * kUser));
  EXPECT_EQ(after.substr(2 * kUser), expected);

  std::string nodes = bbs.door.ReadFile("RENEGADE/DATA/MULTNODE.DAT");
  EXPECT_EQ(static_cast<uint8_t>(nodes[128]), static_cast<uint8_t>(bbs.nodes[128]) | 0x04);
  EXPECT_EQ(nodes.substr(228), bbs.nodes.substr(228));
  const std::string log = bbs.door.ReadFile("RENEGADE/LOGS/SYSOP.LOG");
  EXPECT_NE(log.find("User was validated to ^4Validated User ^3status."), std::string::npos) << log;
  EXPECT_NE(log.find("Node 1 asked to re-read"), std::string::npos) << log;
}

// Renegade 1.25 keeps the handle in upper case and writes the caller's name into its drop files
// in a case of its own; the lines below are those it wrote for a new caller "Carol Nguyen" (its
// DOOR.SYS whole, as a DG door command wrote it). Each finds the caller's account.
TEST(CurrentProcessTest, CallerOfEachDropFileTheBbsWritesIsFound) {
  const char* const doorSysLines[] = {"COM1:",
                                      "38400",
                                      "8",
                                      "1",
                                      "57600",
                                      "Y",
                                      "N",
                                      "Y",
                                      "N",
                                      "Carol Nguyen",
                                      "Springfield, IL",
                                      "217 634-5789",
                                      "217 634-5789",
                                      "PASSWORD",
                                      "25",
                                      "0",
                                      "01/03/27",
                                      "1150",
                                      "19",
                                      "GR",
                                      "24",
                                      "Y",
                                      "@,A",
                                      "@",
                                      "01/01/70",
                                      "2",
                                      "Z",
                                      "0",
                                      "0",
                                      "0",
                                      "150",
                                      "03/15/80",
                                      "C:\\RENEGADE\\DATA\\",
                                      "C:\\RENEGADE\\DATA\\",
                                      "Renegade SysOp",
                                      "Carol Nguyen",
                                      "00:00",
                                      "N",
                                      "N",
                                      "Y",
                                      "3",
                                      "0",
                                      "01/03/27",
                                      "03:28",
                                      "03:28",
                                      "5",
                                      "0",
                                      "0",
                                      "0",
                                      "",
                                      "0",
                                      "0",
                                      ""};
  std::string doorSys;
  for (const char* line : doorSysLines) doorSys += std::string(line) + "\r\n";
  struct Case {
    const char* what;
    DoorOptions options;
    const char* file;
    std::string contents;
  };
  const Case cases[] = {
      {"DOOR.SYS (DG, /S): line 10 in proper case",
       {.args = {"/S"}, .link = Link::kPty},
       "RENEGADE/TEMP1/door.sys",
       doorSys},
      {"DORINFO1.DEF (DD, /R1): first and last name in upper case",
       {.args = {"/R1"}, .link = Link::kPty},
       "RENEGADE/TEMP1/dorinfo1.def",
       "A RENEGADE BBS\r\nRENEGADE\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nCAROL\r\n"
       "NGUYEN\r\nSPRINGFIELD, IL\r\n1\r\n25\r\n19\r\n"},
      {"DOOR32.SYS (/T): real name and handle in proper case",
       {.args = {"/T"},
        .link = Link::kSocketPair,
        .linkOnStdio = false,
        .environment = {{"TALMO_LINK_FD", ""}}},
       "RENEGADE/TEMP1/door32.sys",
       "2\r\n3\r\n38400\r\nRenegade 1.25/DOS\r\n2\r\nCarol Nguyen\r\nCarol Nguyen\r\n25\r\n19\r\n"
       "1\r\n1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorOptions options = c.options;
    options.utf8Locale = false;
    // The drop file is read where the BBS wrote it, the node's own directory.
    options.args[0] += "C:\\RENEGADE\\TEMP1\\";
    RealInstall bbs('B', options, "CAROL NGUYEN", "Carol Nguyen");
    SKIP_WITHOUT_FIXTURES(bbs);
    bbs.door.WriteFile(c.file, c.contents);
    ASSERT_TRUE(bbs.door.Start()) << bbs.door.Error();
    Endpoint& caller = bbs.door.caller;
    size_t from = 0;
    for (auto [question, key] : {std::pair{"[1] ANSI Color", "1"},
                                 {"PAUSE", "\r"},
                                 {"use this on the BBS? [Y/N]: ", "n"},
                                 {"within the USA? [Y/N]: ", "y"}}) {
      ASSERT_TRUE(caller.WaitFor(question)) << bbs.door.Dump();
      from = caller.Received().size();
      caller.Send(key);
    }
    ASSERT_TRUE(caller.WaitForBytes("PAUSE", from)) << bbs.door.Dump();
    EXPECT_TRUE(caller.screen().Contains("upgraded to Validated User status.")) << bbs.door.Dump();
    caller.Send(" ");
    EXPECT_EQ(bbs.door.WaitExit(), 0) << bbs.door.Dump();
    const std::string record = bbs.door.ReadFile("RENEGADE/DATA/USERS.DAT").substr(2 * kUser);
    EXPECT_EQ(static_cast<uint8_t>(record[406]), 50);
    EXPECT_EQ(record.substr(331, 19), "Validated by TALMO.");
    // The node that holds the account by its own name is asked to read it again.
    EXPECT_EQ(bbs.door.ReadFile("RENEGADE/DATA/MULTNODE.DAT")[128] & 0x04, 0x04);
  }
}

// With MultiNode off the BBS would put its own copy of the account back at log-off: the SysOp
// is told why, the caller only that the validator is not there, and nothing is asked or changed.
TEST(CurrentProcessTest, MultiNodeOffIsToldBeforeAnyQuestionAndChangesNothing) {
  RealInstall bbs(
      'B', {.args = {"/C1", "/NNEW_CALLER"}, .link = Link::kSocketPair, .utf8Locale = false});
  SKIP_WITHOUT_FIXTURES(bbs);
  std::string config = bbs.door.ReadFile("RENEGADE/RENEGADE.DAT");
  config[1798] = 0;
  bbs.door.WriteFile("RENEGADE/RENEGADE.DAT", config);
  const std::string line =
      "MultiNode is off in RENEGADE.DAT: Renegade rewrites the account at log-off; turn "
      "MultiNode on";
  ASSERT_TRUE(bbs.door.Start()) << bbs.door.Error();
  EXPECT_EQ(bbs.door.WaitExit(), 1) << bbs.door.Dump();
  // Wider than the screen: the rest of it on the next row.
  EXPECT_TRUE(bbs.door.local.screen().Contains(line.substr(0, 80))) << bbs.door.Dump();
  EXPECT_TRUE(bbs.door.local.screen().Contains(line.substr(80))) << bbs.door.Dump();
  const std::string told = bbs.door.caller.Received();
  EXPECT_NE(told.find("The new-user validator is not available."), std::string::npos) << told;
  EXPECT_EQ(told.find("MultiNode"), std::string::npos) << told;
  EXPECT_EQ(told.find("[Y/N]"), std::string::npos) << told;
  EXPECT_EQ(bbs.door.ReadFile("RENEGADE/DATA/USERS.DAT"), bbs.before);
  EXPECT_EQ(bbs.door.ReadFile("RENEGADE/DATA/MULTNODE.DAT"), bbs.nodes);
  EXPECT_EQ(bbs.door.ReadFile("RENEGADE/LOGS/SYSOP.LOG"), " ^7\xFE ^3" + line + "\r\n");
}

TEST(CurrentProcessTest, LevelKeyMissingFromTheBbsIsNoSuccess) {
  RealInstall bbs('D');
  SKIP_WITHOUT_FIXTURES(bbs);
  ASSERT_EQ(bbs.Interview(), 0) << bbs.door.Dump();
  EXPECT_EQ(bbs.door.local.Received().find("Application accepted!"), std::string::npos);
  EXPECT_NE(bbs.door.local.Received().find("could not be validated"), std::string::npos);
  EXPECT_EQ(bbs.door.ReadFile("RENEGADE/DATA/USERS.DAT"), bbs.before);
  const std::string log = bbs.door.ReadFile("RENEGADE/LOGS/SYSOP.LOG");
  EXPECT_NE(log.find("User was NOT validated: level D is not in VALIDATE.DAT"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace talmo::harness
