// The host BBS files read at every length from nothing to whole: no cut may crash the door or
// be taken for a good file, and a file that is long enough reads as it always does.
#include <gtest/gtest.h>

#include <map>

#include "doorkit/testing/fixtures.h"
#include "validator/hostfiles.h"
#include "validator/test_bbs.h"

namespace talmo {
namespace {

namespace fs = std::filesystem;
using testbbs::Bbs;
using testbbs::Bytes;
using testbbs::User;

constexpr size_t kClassicConfigSize = 9471;
constexpr size_t kClassicUserSize = 1567;

Bytes Cut(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Loads RENEGADE.DAT afresh; the exit code, or -1 when it was read. screen gets what the door
// wrote meanwhile.
int Load(Bbs& bbs, std::string* screen) {
  bbs.fake.console.written.clear();
  bbs.state.host = HostConfig{};
  const int code = bbs.Run([&] { LoadHostConfigOrEnd(bbs.fake.door, bbs.state); });
  *screen = bbs.Screen();
  return code;
}

TEST(HostFilesCutTest, ClassicRenegadeDatIsReadWholeOrNotAtAll) {
  Bbs bbs;
  const Bytes whole = testbbs::RenegadeDat();
  for (size_t length = 0; length <= whole.size(); ++length) {
    testbbs::WriteFile(bbs.renegadeDat(), Cut(whole, length));
    std::string screen;
    const int code = Load(bbs, &screen);
    if (length < kClassicConfigSize) {
      ASSERT_EQ(code, 1) << length;
      ASSERT_TRUE(Contains(screen, "Error: Could not open C:\\RG\\RENEGADE.DAT file!")) << length;
    } else {
      ASSERT_EQ(code, -1) << screen;
      EXPECT_EQ(bbs.state.host.dataDir, "C:\\RG\\DATA");
      EXPECT_EQ(bbs.state.host.logDir, "C:\\RG\\LOGS\\");
      EXPECT_EQ(LevelOf(bbs.state.host, 'B').description, "Regular User");
    }
  }
}

// The real files of a present-day install, under C:\RENEGADE\ of the test's own drive.
struct RealInstall {
  RealInstall() {
    const fs::path fixtures = fs::path(TALMO_SHARED_FIXTURES) / "renegade-1.25";
    present = fs::exists(fixtures / "RENEGADE.DAT");
    if (!present) return;
    for (const char* name : {"RENEGADE.DAT", "DATA/USERS.DAT", "DATA/VALIDATE.DAT"}) {
      originals[name] = testbbs::ReadFile(fixtures / name);
      testbbs::WriteFile(Path(name), originals[name]);
    }
    bbs.state.config.renegadeDir = "C:\\RENEGADE\\";
  }
  fs::path Path(const std::string& name) const { return bbs.root / "RENEGADE" / name; }

  Bbs bbs;
  bool present = false;
  std::map<std::string, Bytes> originals;
};

// RENEGADE.DAT tells the layout by its size: shorter than a classic block it is unreadable,
// shorter than a present-day one it is a classic file, and whole it is the present-day one.
TEST(HostFilesCutTest, PresentDayRenegadeDatAtEveryLength) {
  RealInstall install;
  if (!install.present) GTEST_SKIP() << TALMO_NO_FIXTURES_REASON;
  Bbs& bbs = install.bbs;
  const Bytes& whole = install.originals["RENEGADE.DAT"];
  for (size_t length = 0; length <= whole.size(); ++length) {
    testbbs::WriteFile(install.Path("RENEGADE.DAT"), Cut(whole, length));
    std::string screen;
    const int code = Load(bbs, &screen);
    if (length < kClassicConfigSize) {
      ASSERT_EQ(code, 1) << length;
      ASSERT_TRUE(Contains(screen, "Error: Could not open C:\\RENEGADE\\RENEGADE.DAT file!"));
    } else if (length < whole.size()) {
      ASSERT_EQ(code, -1) << length << screen;
      ASSERT_EQ(bbs.state.host.format, &ClassicHostFormat()) << length;
    } else {
      ASSERT_EQ(code, -1) << screen;
      EXPECT_NE(bbs.state.host.format, &ClassicHostFormat());
      EXPECT_EQ(bbs.state.host.dataDir, "C:\\RENEGADE\\DATA\\");
      EXPECT_EQ(LevelOf(bbs.state.host, 'B').description, "Validated User");
    }
  }
}

// VALIDATE.DAT and USERS.DAT of a present-day install are checked at start-up: only whole
// records will do, and any other length ends the run naming the file.
TEST(HostFilesCutTest, PresentDayRecordFilesMustHoldWholeRecords) {
  RealInstall install;
  if (!install.present) GTEST_SKIP() << TALMO_NO_FIXTURES_REASON;
  Bbs& bbs = install.bbs;
  const struct {
    const char* name;
    size_t recordSize;
  } files[] = {{"DATA/VALIDATE.DAT", 134}, {"DATA/USERS.DAT", 562}};
  for (const auto& file : files) {
    const Bytes& whole = install.originals[file.name];
    for (size_t length = 0; length <= whole.size(); ++length) {
      testbbs::WriteFile(install.Path(file.name), Cut(whole, length));
      std::string screen;
      const int code = Load(bbs, &screen);
      if (length % file.recordSize == 0) {
        ASSERT_EQ(code, -1) << file.name << " " << length << screen;
      } else {
        ASSERT_EQ(code, 1) << file.name << " " << length;
        ASSERT_TRUE(Contains(screen, fs::path(file.name).filename().string())) << screen;
      }
    }
    testbbs::WriteFile(install.Path(file.name), whole);
  }
}

// A classic USERS.DAT cut anywhere holds as many records as are whole; the part record at
// the end is never read, so a caller whose record is cut off is not found.
TEST(HostFilesCutTest, ClassicUserFileReadsItsWholeRecordsOnly) {
  Bbs bbs;
  const std::vector<User> users = {User{"Ann Other"}, User{"Joe Caller"}};
  const Bytes whole = testbbs::UsersDat(users);
  std::string screen;
  ASSERT_EQ(Load(bbs, &screen), -1) << screen;
  for (size_t length = 0; length <= whole.size(); ++length) {
    testbbs::WriteFile(bbs.usersDat(), Cut(whole, length));
    const int code = bbs.Run([&] {
      OpenHostFilesOrEnd(bbs.fake.door, bbs.state);
      HostFiles& files = bbs.state.files;
      const size_t records = length / kClassicUserSize;
      ASSERT_EQ(UserRecordCount(files), static_cast<int64_t>(records)) << length;
      SeekUserRecord(files, 0);
      for (size_t n = 0; n < records; ++n) {
        ASSERT_FALSE(UserFileAtEnd(files)) << length;
        ASSERT_EQ(ReadUserRecord(files).name, users[n].name) << length;
      }
      ASSERT_TRUE(UserFileAtEnd(files)) << length;
      int64_t index = -1;
      const bool found = FindUserByName(files, "Joe Caller", &index).has_value();
      ASSERT_EQ(found, records == 2) << length;
      if (found) {
        ASSERT_EQ(index, 1);
      }
      CloseHostFiles(bbs.state);
    });
    ASSERT_EQ(code, -1) << length;
  }
  EXPECT_EQ(testbbs::ReadFile(bbs.usersDat()), whole);
}

}  // namespace
}  // namespace talmo
