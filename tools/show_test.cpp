#include "tools/show.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace talmo {
namespace {

namespace fs = std::filesystem;

// Files held in memory by name; a name that is absent cannot be read.
struct Files {
  std::map<std::string, std::vector<uint8_t>> byName;
  ShowOutcome Run(std::vector<std::string> args) const {
    return RunShow(
        args, [this](const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
          auto found = byName.find(path);
          if (found == byName.end()) {
            *error = path + ": No such file or directory";
            return false;
          }
          *bytes = found->second;
          return true;
        });
  }
};

void PutCounted(std::vector<uint8_t>& bytes, size_t offset, const std::string& text) {
  bytes[offset] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

// Two classic user records written by hand from the layout.
std::vector<uint8_t> ClassicUsers() {
  std::vector<uint8_t> file(2 * 1567, 0);
  PutCounted(file, 0, "SYSOP");
  PutCounted(file, 1567 + 0, "JOHN DOE");
  PutCounted(file, 1567 + 95, "612-555-1212");
  PutCounted(file, 1567 + 316, "Validated by TALMO.");
  file[1567 + 451] = 50;
  file[1567 + 452] = 40;
  // 823046400: 31 January 1996.
  file[1567 + 1559] = 0x00;
  file[1567 + 1560] = 0xD3;
  file[1567 + 1561] = 0x0E;
  file[1567 + 1562] = 0x31;
  return file;
}

TEST(ShowToolTest, ClassicUsersListedAndShown) {
  Files files{{{"USERS.DAT", ClassicUsers()}}};
  ShowOutcome list = files.Run({"users", "USERS.DAT"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("classic, 2 records"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("JOHN DOE"), std::string::npos);
  EXPECT_NE(list.out.find("50/40"), std::string::npos);
  EXPECT_NE(list.out.find("1996-01-31"), std::string::npos);
  EXPECT_NE(list.out.find("Validated by TALMO."), std::string::npos);
  ShowOutcome one = files.Run({"user", "USERS.DAT", "1"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_NE(one.out.find("Phone:           612-555-1212"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("Password:        (none)"), std::string::npos);
}

TEST(ShowToolTest, ClearErrorsOnShortForeignAndMissingFiles) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  Files files{{{"short", std::vector<uint8_t>(100)},
               {"odd", std::vector<uint8_t>(1000)},
               {"both", std::vector<uint8_t>(1567 * 562)},
               {"USERS.DAT", ClassicUsers()},
               {"list", std::vector<uint8_t>(146)}}};
  const Case cases[] = {
      {{"users", "short"}, "shorter than one user record"},
      {{"users", "odd"}, "not a whole number of user records"},
      {{"users", "both"}, "fits both layouts"},
      {{"users", "missing"}, "missing: No such file"},
      {{"user", "USERS.DAT", "2"}, "record 2 does not exist"},
      {{"user", "USERS.DAT", "x1"}, "not a record number"},
      {{"config", "short"}, "too short for a RENEGADE.DAT"},
      {{"levels", "odd"}, "neither a classic RENEGADE.DAT nor a VALIDATE.DAT"},
      {{"bbslist", "list"}, "is not a BBS list"},
  };
  for (const Case& c : cases) {
    ShowOutcome outcome = files.Run(c.args);
    EXPECT_EQ(outcome.exitCode, 1) << c.args[1];
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(files.Run({"frobnicate", "x"}).exitCode, 2);
  EXPECT_EQ(files.Run({"users", "both", "--format", "classic"}).exitCode, 0);
}

TEST(ShowToolTest, BbsBaseEntries) {
  std::vector<uint8_t> file(145, 0);
  PutCounted(file, 0, "Eagle's Nest");
  PutCounted(file, 41, "6125551212");
  PutCounted(file, 54, "RENEGADE");
  PutCounted(file, 63, "28800");
  PutCounted(file, 69, "No Comment.");
  ShowOutcome outcome = Files{{{"BBSBASE.DAT", file}}}.Run({"bbslist", "BBSBASE.DAT"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("1. Eagle's Nest"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("Max baud: 28800"), std::string::npos);
}

std::vector<uint8_t> Fixture(const std::string& relative) {
  std::ifstream in(fs::path(TALMO_SHARED_FIXTURES) / "renegade-1.25" / relative, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ShowToolTest, PresentDayFilesOfARealInstall) {
  if (!fs::exists(fs::path(TALMO_SHARED_FIXTURES) / "renegade-1.25" / "RENEGADE.DAT")) {
    GTEST_SKIP() << "no Renegade 1.25 sample files at " TALMO_SHARED_FIXTURES;
  }
  Files files{{{"RENEGADE.DAT", Fixture("RENEGADE.DAT")},
               {"USERS.DAT", Fixture("DATA/USERS.DAT")},
               {"VALIDATE.DAT", Fixture("DATA/VALIDATE.DAT")},
               {"BBSLIST.DAT", Fixture("DATA/BBSLIST.DAT")}}};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{"config", "RENEGADE.DAT"},
       {"present-day", "A Renegade BBS", "1.25/DOS", "MultiNode:       on"}},
      {{"users", "USERS.DAT"},
       {"present-day, 2 records", "USERNAME (new-user template)", "RENEGADE SYSOP", "255/255"}},
      {{"user", "USERS.DAT", "1"}, {"Password:        (set)", "Phone:           000-000-0000"}},
      {{"levels", "VALIDATE.DAT"}, {"New User Validation", "Validated User", "50/50"}},
      {{"levels", "RENEGADE.DAT"}, {}},
      {{"bbslist", "BBSLIST.DAT"}, {"1. Darkrealms", "2. The Titantic BBS Telnet"}},
  };
  for (const Case& c : cases) {
    ShowOutcome outcome = files.Run(c.args);
    if (c.texts.empty()) {
      EXPECT_EQ(outcome.exitCode, 1);
      continue;
    }
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    for (const std::string& text : c.texts) {
      EXPECT_NE(outcome.out.find(text), std::string::npos) << text << "\n" << outcome.out;
    }
  }
}

}  // namespace
}  // namespace talmo
