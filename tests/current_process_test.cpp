// A caller validated end to end on the real files of a fresh Renegade 1.25 install, copied into
// the test's own BBS directory with one applicant added the way the BBS adds a new user.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

constexpr size_t kUser = 562;

struct RealInstall {
  explicit RealInstall(char passLevel = 'B')
      : door({.args = {"/L", "/NNEW_CALLER"}, .utf8Locale = false}) {
    present = door.InstallSampleBbs();
    if (!present) return;
    door.WriteFile("TALMO.CFG", std::string("C:\\RENEGADE\\\r\n") + passLevel + "\r\nB\r\nN\r\n");
    door.WriteFile("RENEGADE/LOGS/SYSOP.LOG", "");
    std::string users = door.ReadFile("RENEGADE/DATA/USERS.DAT");
    // The BBS makes a new user from its template (record 0) and the caller's answers.
    applicant = users.substr(0, kUser);
    PutCounted(applicant, 0, "NEW CALLER");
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
    PutCounted(nodes, 2, "NEW CALLER");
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
  if (!(install).present) GTEST_SKIP() << "no Renegade 1.25 sample files beside the project"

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
