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

#include "tests/harness/harness.h"
#include "validator/classic_fixture.h"

namespace talmo::harness {
namespace {

using testbbs::Bytes;
using testbbs::PokeCounted;
using testbbs::User;

constexpr size_t kRecordSize = 1567;
constexpr int kDoors = 8;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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

// Every door waits at the same step before any of them is given its key, so that all eight
// scan and write the user file together.
TEST(LoadTest, EightDoorsAtOnceEachWriteOnlyTheirCallersRecord) {
  SharedBbs bbs;
  std::vector<Applicant> applicants;
  std::vector<User> users;
  for (int n = 0; n < kDoors; ++n) {
    // Another member between every two applicants.
    if (n % 2 == 0)
      users.push_back({"Member " + std::to_string(n), "303-421-987" + std::to_string(n)});
    applicants.emplace_back(n);
    applicants.back().record = users.size();
    users.push_back(applicants.back().user);
  }
  const std::string before = Text(testbbs::UsersDat(users));
  bbs.Write("RG/RENEGADE.DAT", Text(testbbs::RenegadeDat()));
  bbs.Write("RG/DATA/USERS.DAT", before);
  bbs.Write("RG/LOGS/SYSOP.LOG", "Earlier line\r\n");

  std::vector<std::unique_ptr<DoorRun>> doors;
  for (const Applicant& applicant : applicants) {
    doors.push_back(
        std::make_unique<DoorRun>(DoorOptions{.args = {"/C1", applicant.Switch()},
                                              .link = Link::kSocketPair,
                                              .utf8Locale = false,
                                              .environment = {{"TALMO_DRIVE_C", bbs.Root()}}}));
    doors.back()->WriteFile("TALMO.CFG", "C:\\RG\\\r\nB\r\nC\r\nN\r\n");
  }
  for (auto& door : doors) ASSERT_TRUE(door->Start()) << door->Error();

  struct Step {
    const char* shown;
    const char* yes;
    const char* no;  // the key when the applicant declines the password
  };
  const Step steps[] = {
      {"[1] ANSI Color", "1", "1"},  {"PAUSE", "\r", "\r"}, {"use this on the BBS?", "y", "n"},
      {"within the USA?", "y", "y"}, {"PAUSE", " ", " "},
  };
  std::vector<size_t> from(kDoors, 0);
  for (const Step& step : steps) {
    for (int n = 0; n < kDoors; ++n) {
      Endpoint& caller = doors[n]->caller;
      ASSERT_TRUE(caller.WaitForBytes(step.shown, from[n])) << step.shown << doors[n]->Dump();
    }
    for (int n = 0; n < kDoors; ++n) {
      Endpoint& caller = doors[n]->caller;
      if (std::string_view(step.shown) == "within the USA?") {
        const std::string label = "random password: ";
        for (int row = 0; row < 25; ++row) {
          std::string text = caller.screen().Row(row);
          if (size_t at = text.find(label); at != std::string::npos)
            applicants[n].password = text.substr(at + label.size(), 5);
        }
      }
      from[n] = caller.Received().size();
      caller.Send(applicants[n].takesPassword ? step.yes : step.no);
    }
  }
  for (int n = 0; n < kDoors; ++n) {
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

}  // namespace
}  // namespace talmo::harness
