// The demo's sample BBS through the real door: its applicant is validated, and the applicant who
// gave a member's phone number is rejected.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "tests/harness/harness.h"
#include "tools/samplebbs.h"

namespace talmo::harness {
namespace {

void WriteSample(DoorRun& door) {
  for (const SampleFile& file : SampleBbsFiles())
    door.WriteFile(file.path, std::string(file.bytes.begin(), file.bytes.end()));
}

// The counted text at an offset of a record, read by hand from the classic layout.
std::string Counted(const std::string& record, size_t offset) {
  return record.substr(offset + 1, static_cast<uint8_t>(record[offset]));
}

// Answers the display-mode menu with its key and the interview's questions on one side, up to
// the pause after the verdict; false when a question or that pause does not come.
bool PlayApplicant(Endpoint& side, const char* menuEntry, const char* menuKey,
                   const char* takePassword) {
  size_t from = 0;
  for (auto [question, key] : {std::pair{menuEntry, menuKey},
                               {"PAUSE", "\r"},
                               {"use this on the BBS? [Y/N]: ", takePassword},
                               {"within the USA? [Y/N]: ", "y"},
                               {"Are you a Visiting SysOp? [Y/N]: ", "n"}}) {
    if (!side.WaitFor(question)) return false;
    // The pause after the verdict is looked for among what comes after the last answer.
    from = side.Received().size();
    side.Send(key);
  }
  return side.WaitForBytes("PAUSE", from);
}

TEST(DemoProcessTest, SampleApplicantsJudgedByTheRealDoor) {
  struct Case {
    std::string user;
    const char* name;
    size_t record;
    const char* verdict;
    int primary, secondary;
    const char* note;
    std::string logged;
  };
  const Case cases[] = {
      {"Carol_Nguyen", kSampleApplicant, kSampleApplicantRecord,
       "Application accepted! Security level upgraded to Regular User status.", 50, 40,
       "Validated by TALMO.", "User was validated to ^4Regular User ^3status."},
      {"Dave_Mercer", kSampleDuplicateApplicant, 4,
       "Searching for duplicate phone number...detected 1 dupe!", 10, 10, "Rejected by TALMO.",
       std::string("User has same phone number with ^4") + kSampleSharedPhoneMember + "^3!"},
  };
  for (const Case& c : cases) {
    DoorRun door({.args = {"/L", "/N" + c.user}, .utf8Locale = false});
    WriteSample(door);
    const std::string before = door.ReadFile("RG/DATA/USERS.DAT");
    const std::string logBefore = door.ReadFile("RG/LOGS/SYSOP.LOG");
    ASSERT_TRUE(door.Start()) << door.Error();
    ASSERT_TRUE(PlayApplicant(door.local, "[C] Direct Video Color", "c", "n"))
        << c.user << door.Dump();
    ASSERT_TRUE(door.local.screen().Contains(c.verdict)) << c.user << door.Dump();
    door.local.Send(" ");
    EXPECT_EQ(door.WaitExit(), 0) << c.user << door.Dump();

    const std::string after = door.ReadFile("RG/DATA/USERS.DAT");
    ASSERT_EQ(after.size(), before.size());
    const std::string record = after.substr(1567 * c.record, 1567);
    EXPECT_EQ(Counted(record, 0), c.name);
    EXPECT_EQ(static_cast<uint8_t>(record[451]), c.primary) << c.user;
    EXPECT_EQ(static_cast<uint8_t>(record[452]), c.secondary) << c.user;
    EXPECT_EQ(Counted(record, 316), c.note) << c.user;
    // Every other record is as the sample wrote it.
    for (size_t n = 0; n < before.size() / 1567; ++n) {
      if (n != c.record) {
        EXPECT_EQ(after.substr(1567 * n, 1567), before.substr(1567 * n, 1567)) << n;
      }
    }
    const std::string log = door.ReadFile("RG/LOGS/SYSOP.LOG");
    ASSERT_EQ(log.substr(0, logBefore.size()), logBefore);
    EXPECT_NE(log.find(c.logged, logBefore.size()), std::string::npos) << log;
  }
}

// The applicant on each kind of link a BBS hands the door, as the SysOp guide sets them up,
// choosing ANSI colour at the menu. With TALMO_CALLER_CAPTURE set, the bytes the caller received
// on the socket pair, from the last screen clear on, are kept in that file (the README's
// picture is rendered from them).
TEST(DemoProcessTest, RemoteApplicantValidatedOnEveryKindOfLink) {
  struct Case {
    const char* what;
    Link link;
    std::vector<std::string> args;
    bool linkOnStdio = true;
    std::map<std::string, std::string> environment = {};
    // A drop file written into the BBS directory: its name and its lines.
    std::pair<std::string, std::string> dropFile = {};
  };
  // DOOR.SYS as a BBS on Linux writes it (lower case, LF only): port on line 1, name on 10,
  // minutes on 19, screen lines on 21.
  std::string doorSys;
  for (int line = 1; line <= 21; ++line) {
    doorSys += line == 1    ? std::string("COM1:")
               : line == 10 ? std::string(kSampleApplicant)
               : line == 19 ? std::string("60")
               : line == 21 ? std::string("24")
                            : std::string("0");
    doorSys += "\n";
  }
  const std::string name = "/N:Carol_Nguyen";
  const Case cases[] = {
      {"socket pair on stdio", Link::kSocketPair, {"/C1", name}},
      {"DOOR.SYS, pseudo-terminal on stdio", Link::kPty, {"/S"}, true, {}, {"door.sys", doorSys}},
      {"telnet on stdio", Link::kTcp, {"/C1", name}},
      {"DOOR32.SYS descriptor",
       Link::kSocketPair,
       {"/T"},
       false,
       {{"TALMO_LINK_FD", ""}},
       {"door32.sys",
        std::string("2\n3\n38400\nRenegade\n4\n") + kSampleApplicant + "\n\n20\n45\n1\n1\n"}},
      {"DOOR.SYS, serial line", Link::kSerialPty, {"/S", "F-"}, true, {}, {"door.sys", doorSys}},
  };
  for (const Case& c : cases) {
    DoorRun door({.args = c.args,
                  .link = c.link,
                  .linkOnStdio = c.linkOnStdio,
                  .environment = c.environment});
    WriteSample(door);
    if (!c.dropFile.first.empty()) door.WriteFile(c.dropFile.first, c.dropFile.second);
    ASSERT_TRUE(door.Start()) << c.what << door.Error();
    ASSERT_TRUE(PlayApplicant(door.caller, "[1] ANSI Color", "1", "y")) << c.what << door.Dump();
    for (const char* text :
         {"■ Scanning Street Address...passed!",
          "■ Searching for duplicate phone number...none detected!",
          "■ Application accepted! Security level upgraded to Regular User status."})
      EXPECT_TRUE(door.caller.screen().Contains(text)) << c.what << text << door.Dump();
    const char* capture = std::getenv("TALMO_CALLER_CAPTURE");
    if (capture && &c == &cases[0]) {
      const std::string& bytes = door.caller.Received();
      size_t clear = bytes.rfind("\x1b[2J");
      std::ofstream(capture, std::ios::binary)
          << bytes.substr(clear == std::string::npos ? 0 : clear);
    }
    door.caller.Send(" ");
    EXPECT_EQ(door.WaitExit(), 0) << c.what << door.Dump();
    const std::string record =
        door.ReadFile("RG/DATA/USERS.DAT").substr(1567 * kSampleApplicantRecord, 1567);
    EXPECT_EQ(static_cast<uint8_t>(record[451]), 50) << c.what;
    EXPECT_EQ(Counted(record, 316), "Validated by TALMO.") << c.what;
  }
}

}  // namespace
}  // namespace talmo::harness
