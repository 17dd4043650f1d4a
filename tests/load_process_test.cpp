// Eight nodes of one BBS interviewing eight applicants at the same time, on one USERS.DAT and
// one SYSOP.LOG: each door must judge its own caller, write only that caller's record and add
// its lines to the log without losing another node's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>

#include "tests/harness/harness.h"
#include "tests/nodes_in_step.h"
#include "validator/classic_fixture.h"

namespace talmo::harness {
namespace {

using testbbs::Bytes;
using testbbs::PokeCounted;
using testbbs::User;

constexpr size_t kRecordSize = 1567;
constexpr size_t kDoors = 8;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One applicant: odd ones give a street the scan refuses; 0, 1, 4 and 5 take the password.
struct Applicant {
  explicit Applicant(int n)
      : user{std::string("Caller ") + static_cast<char>('A' + n),
             "212-634-571" + std::to_string(n)},
        accepted(n % 2 == 0),
        takesPassword(n % 4 < 2) {
    if (!accepted) user.street = "Box";
  }
  std::string Switch() const {
    std::string name = user.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return "/N" + name;
  }

  User user;
  bool accepted;
  bool takesPassword;
  size_t record = 0;
  std::string password;
};

// The shared BBS: RENEGADE.DAT, USERS.DAT and SYSOP.LOG under one directory that every door
// reaches as drive C:; each door keeps its own current directory for TALMO.CFG.
class SharedBbs {
 public:
  SharedBbs() {
    char pattern[] = "/tmp/talmo-nodes-XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directories(root_ / "RG" / "DATA");
    std::filesystem::create_directories(root_ / "RG" / "LOGS");
  }
  ~SharedBbs() { std::filesystem::remove_all(root_); }
  void Write(const std::string& relative, const std::string& contents) {
    std::ofstream(root_ / relative, std::ios::binary) << contents;
  }
  std::string Read(const std::string& relative) const { return ReadHostFile(root_ / relative); }
  std::string Root() const { return root_.string(); }

 private:
  std::filesystem::path root_;
};

// Eight doors on the shared BBS, one caller each, driven in step.
struct Nodes {
  // The host files hold these users and a SYSOP.LOG of one earlier line.
  Nodes(const std::vector<User>& users, const std::vector<std::string>& nameSwitches, char askSysop)
      : before(Text(testbbs::UsersDat(users))) {
    bbs.Write("RG/RENEGADE.DAT", Text(testbbs::RenegadeDat()));
    bbs.Write("RG/DATA/USERS.DAT", before);
    bbs.Write("RG/LOGS/SYSOP.LOG", "Earlier line\r\n");
    for (const std::string& name : nameSwitches) {
      group.Add(DoorOptions{.args = {"/C1", name},
                            .link = Link::kSocketPair,
                            .utf8Locale = false,
                            .environment = {{"TALMO_DRIVE_C", bbs.Root()}}});
      group.doors.back()->WriteFile("TALMO.CFG",
                                    std::string("C:\\RG\\\r\nB\r\nC\r\n") + askSysop + "\r\n");
    }
  }

  SharedBbs bbs;
  const std::string before;
  // After the BBS, so that the doors end before its files go.
  NodesInStep group;
};

// The password a door offered its caller, read off the caller's screen.
std::string OfferedPassword(DoorRun& door) {
  const std::string label = "random password: ";
  for (int row = 0; row < 25; ++row) {
    std::string text = door.caller.screen().Row(row);
    if (size_t at = text.find(label); at != std::string::npos)
      return text.substr(at + label.size(), 5);
  }
  return "";
}

TEST(LoadTest, EightDoorsAtOnceEachWriteOnlyTheirCallersRecord) {
  std::vector<Applicant> applicants;
  std::vector<User> users;
  std::vector<std::string> switches;
  for (size_t n = 0; n < kDoors; ++n) {
    // Another member between every two applicants.
    if (n % 2 == 0)
      users.push_back({"Member " + std::to_string(n), "303-421-987" + std::to_string(n)});
    applicants.emplace_back(n);
    applicants.back().record = users.size();
    users.push_back(applicants.back().user);
    switches.push_back(applicants.back().Switch());
  }
  Nodes nodes(users, switches, 'N');
  SharedBbs& bbs = nodes.bbs;
  const std::string& before = nodes.before;
  ASSERT_TRUE(nodes.group.Start());
  std::vector<std::unique_ptr<DoorRun>>& doors = nodes.group.doors;

  ASSERT_TRUE(nodes.group.AllShow("[1] ANSI Color"));
  nodes.group.Send([](size_t) { return "1"; });
  ASSERT_TRUE(nodes.group.AllShow("PAUSE"));
  nodes.group.Send([](size_t) { return "\r"; });
  ASSERT_TRUE(nodes.group.AllShow("use this on the BBS?"));
  nodes.group.Send([&](size_t n) { return applicants[n].takesPassword ? "y" : "n"; });
  ASSERT_TRUE(nodes.group.AllShow("within the USA?"));
  for (size_t n = 0; n < kDoors; ++n) applicants[n].password = OfferedPassword(*doors[n]);
  nodes.group.Send([](size_t) { return "y"; });
  ASSERT_TRUE(nodes.group.AllShow("PAUSE"));
  nodes.group.Send([](size_t) { return " "; });
  for (size_t n = 0; n < kDoors; ++n) {
    EXPECT_EQ(doors[n]->WaitExit(), 0) << doors[n]->Dump();
    const char* verdict = applicants[n].accepted
                              ? "Application accepted! Security level upgraded to Regular User"
                              : "Application has been rejected!";
    // The farewell's clear screen erases the verdict from the screen; it was sent before that.
    EXPECT_NE(doors[n]->caller.Received().find(verdict), std::string::npos) << doors[n]->Dump();
  }

  // Each applicant's record as the verdict leaves it; the members' records as they were.
  const std::string after = bbs.Read("RG/DATA/USERS.DAT");
  ASSERT_EQ(after.size(), before.size());
  std::vector<Bytes> expected;
  for (size_t r = 0; r < users.size(); ++r) {
    const std::string record = before.substr(r * kRecordSize, kRecordSize);
    expected.emplace_back(record.begin(), record.end());
  }
  const uint32_t expiry = testbbs::ExpiryAfter(30);
  for (const Applicant& applicant : applicants) {
    Bytes& record = expected[applicant.record];
    ASSERT_EQ(applicant.password.size(), 5u) << applicant.user.name;
    if (applicant.takesPassword) PokeCounted(record, 74, applicant.password);
    if (applicant.accepted) {
      testbbs::PokeAccepted(record, expiry);
    } else {
      testbbs::PokeRejected(record);
    }
  }
  for (size_t r = 0; r < users.size(); ++r) {
    EXPECT_EQ(after.substr(r * kRecordSize, kRecordSize), Text(expected[r])) << "record " << r;
  }

  // The log holds the earlier line and every door's lines, each whole, in some order.
  const std::string log = bbs.Read("RG/LOGS/SYSOP.LOG");
  std::map<std::string, int> lines;
  size_t start = 0;
  for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
    ++lines[log.substr(start, end - start)];
  EXPECT_EQ(start, log.size()) << "a part line at the end";
  const std::string prefix = " ^7\xFE ^3";
  const std::map<std::string, int> wanted = {
      {"Earlier line", 1},
      {prefix + "User selected random password", 4},
      {prefix + "User failed address scan", 4},
      {prefix + "User was validated to ^4Regular User ^3status.", 4},
      {prefix + "User was NOT validated!", 4},
  };
  EXPECT_EQ(lines, wanted) << log;
}

// Eight visiting SysOps save their boards at the same moment into one BBSBASE.DAT (the nodes
// share the door's directory, here through a link from each door's own): every entry must be
// there, whole, once.
TEST(LoadTest, EightVisitingSysopsSaveTheirBoardsTogether) {
  for (bool listExists : {true, false}) {
    SCOPED_TRACE(listExists ? "list there before" : "no list yet");
    std::vector<User> users;
    std::vector<std::string> switches;
    for (size_t n = 0; n < kDoors; ++n) {
      users.push_back(
          {std::string("Sysop ") + static_cast<char>('A' + n), "212-634-571" + std::to_string(n)});
      switches.push_back(std::string("/NSysop_") + static_cast<char>('A' + n));
    }
    Nodes nodes(users, switches, 'Y');
    SharedBbs& bbs = nodes.bbs;
    if (listExists) bbs.Write("BBSBASE.DAT", "");
    for (auto& door : nodes.group.doors) {
      std::filesystem::create_symlink(bbs.Root() + "/BBSBASE.DAT", door->Path("BBSBASE.DAT"));
    }
    ASSERT_TRUE(nodes.group.Start());
    for (const auto& [shown, key] : VisitingSysopSavesBoard()) {
      ASSERT_TRUE(nodes.group.Step(shown, key));
    }
    for (auto& door : nodes.group.doors) EXPECT_EQ(door->WaitExit(), 0) << door->Dump();

    const std::string list = bbs.Read("BBSBASE.DAT");
    ASSERT_EQ(list.size(), kDoors * 145u);
    std::map<std::string, int> boards;
    for (size_t at = 0; at < list.size(); at += 145) {
      ++boards[list.substr(at + 1, static_cast<uint8_t>(list[at]))];
    }
    for (size_t n = 0; n < kDoors; ++n) EXPECT_EQ(boards["Board " + std::to_string(n)], 1) << n;
    const std::string after = bbs.Read("RG/DATA/USERS.DAT");
    for (size_t r = 0; r < users.size(); ++r) {
      EXPECT_EQ(static_cast<uint8_t>(after[r * kRecordSize + 451]), 80) << r;
    }
  }
}

// Eight doors failing at start-up at the same moment, all logging to one error log that the
// BBS keeps: each of their entries must be there, whole.
TEST(LoadTest, EightFatalErrorsAtOnceEachLeaveAWholeEntry) {
  SharedBbs shared;
  shared.Write("TALMO.LOG", "");
  std::vector<std::unique_ptr<DoorRun>> doors;
  for (size_t n = 0; n < kDoors; ++n) {
    doors.push_back(std::make_unique<DoorRun>(DoorOptions{
        .args = {"/D", "/S"}, .environment = {{"BOILOG", shared.Root() + "/TALMO.LOG"}}}));
  }
  for (auto& door : doors) ASSERT_TRUE(door->Start()) << door->Error();
  for (auto& door : doors) EXPECT_EQ(door->WaitExit(), 255) << door->Dump();
  const std::string log = shared.Read("TALMO.LOG");
  // A missing drop file is fatal error 4; every entry is five whole lines.
  const std::regex entry(
      "TALMO NEW USER VALIDATOR\r\nAbnormal termination of program at [0-9:]+  [0-9/]+\\.\r\n"
      "ERROR 4\r\nUnable to find Door\\.Sys\\.  Check implementation or notify Sysop\\.\r\n\r\n");
  const size_t entries = static_cast<size_t>(
      std::distance(std::sregex_iterator(log.begin(), log.end(), entry), std::sregex_iterator()));
  EXPECT_EQ(std::regex_replace(log, entry, ""), "") << log;
  EXPECT_EQ(entries, static_cast<size_t>(kDoors)) << log;
}

}  // namespace
}  // namespace talmo::harness
