#include "doorkit/terminal/helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "doorkit/testing/fake_door.h"

namespace talmo {
namespace {

class HelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talmo-helpers-XXXXXX";
    root = mkdtemp(pattern);
    fake.env.values["TALMO_DRIVE_C"] = root;
    fake.door.session.Display.LocalDisplay = 1;
    fake.waiter.onWait = [this](const WaitSet& set) {
      deadlines.push_back(set.deadlineMicros);
      return false;
    };
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  void Put(const std::string& name, const std::string& contents) {
    std::ofstream(root + "/" + name, std::ios::binary) << contents;
  }
  std::string Get(const std::string& name) {
    std::ifstream in(root + "/" + name, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
  }

  std::string root;
  FakeDoor fake;
  std::vector<int64_t> deadlines;
};

// Opens that another task refuses a number of times before it lets go.
class DenyingSys : public Sys {
 public:
  explicit DenyingSys(int denials) : denials_(denials) {}
  int Open(const char* path, int flags, mode_t mode) override {
    ++opens;
    if (denials_ > 0) {
      --denials_;
      errno = EACCES;
      return -1;
    }
    return Sys::Open(path, flags, mode);
  }
  int opens = 0;

 private:
  int denials_;
};

TEST_F(HelpersTest, SharedOpenRetriesWhileAccessIsDenied) {
  struct Case {
    int denials;
    const char* name;
    int result;
    int attempts;
    int opens;  // a missing name is also looked for in lower case
  };
  const Case cases[] = {
      {100, "C:\\HELD.DAT", 5, 10, 10},  // held for good: ten attempts, then access denied
      {3, "C:\\HELD.DAT", 0, 4, 4},
      {0, "C:\\HELD.DAT", 0, 1, 1},
      {0, "C:\\NONE.DAT", 2, 1, 2},  // any other failure is not retried
  };
  Put("HELD.DAT", "data");
  for (const Case& c : cases) {
    deadlines.clear();
    DenyingSys sys(c.denials);
    DosFile file(sys);
    EXPECT_EQ(OpenFileShared(fake.door, file, c.name, kModeReadDenyNone, 0), c.result);
    EXPECT_EQ(sys.opens, c.opens);
    // One time slice between attempts, each ending at the next tick rather than on input.
    ASSERT_EQ(deadlines.size(), static_cast<size_t>(c.attempts - 1));
    for (int64_t deadline : deadlines) EXPECT_GE(deadline, 0);
    EXPECT_EQ(file.IsOpen(), c.result == 0);
  }
}

// The time between attempts is a sleep of one tick and nothing else: what waits for the caller
// or the console stays where it is, and the sleep ends on no key or line.
TEST_F(HelpersTest, SharedOpenRetrySleepsWithoutDrawingOrSending) {
  FakeCommDevice& caller = fake.ConnectCaller();
  caller.readDescriptor = 7;
  fake.door.session.Display.LocalDisplay = kModeDirect;
  fake.console.terminal = true;
  DoorWrite(fake.door, "not yet written", true);
  const int consoleWrites = fake.console.writes;
  std::vector<WaitSet> sets;
  fake.waiter.onWait = [&sets](const WaitSet& set) {
    sets.push_back(set);
    return false;
  };
  Put("HELD.DAT", "data");
  DenyingSys sys(2);
  DosFile file(sys);
  EXPECT_EQ(OpenFileShared(fake.door, file, "C:\\HELD.DAT", kModeReadDenyNone, 0), 0);
  ASSERT_EQ(sets.size(), 2u);
  for (const WaitSet& set : sets) {
    EXPECT_EQ(set.readDescriptors[0], -1);
    EXPECT_EQ(set.writeDescriptor, -1);
    EXPECT_GE(set.deadlineMicros, 0);
  }
  EXPECT_EQ(caller.writes, 0);
  EXPECT_EQ(fake.console.writes, consoleWrites);
}

TEST_F(HelpersTest, CreateActionTruncatesAndReopensWithTheModeAskedFor) {
  Put("OLD.DAT", "old contents");
  DosFile file;
  ASSERT_EQ(OpenFileShared(fake.door, file, "C:\\old.dat", kModeReadDenyNone, 1), 0);
  EXPECT_EQ(Get("OLD.DAT"), "");
  EXPECT_NE(file.Write("x"), 0);  // open for reading only
  DosFile missingDirectory;
  EXPECT_EQ(OpenFileShared(fake.door, missingDirectory, "C:\\NO\\NEW.DAT", 0x42, 1), 3);
}

TEST_F(HelpersTest, TextOpensReadCreateAndAppendAfterTheLastLine) {
  struct Case {
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"one\r\n", "one\r\ntwo\r\n"},
      {"one\r\n\x1a", "one\r\ntwo\r\n"},  // the end-of-file mark is written over
      {"", "two\r\n"},
  };
  for (const Case& c : cases) {
    Put("LOG.TXT", c.before);
    DosFile file;
    ASSERT_EQ(OpenTextShared(fake.door, file, "C:\\LOG.TXT", kModeReadWriteDenyNone, 2), 0);
    ASSERT_EQ(file.Write("two\r\n"), 0);
    file.Close();
    EXPECT_EQ(Get("LOG.TXT"), c.after);
  }
  DosFile created;
  ASSERT_EQ(OpenTextShared(fake.door, created, "C:\\LOG.TXT", kModeReadWriteDenyNone, 1), 0);
  created.Close();
  EXPECT_EQ(Get("LOG.TXT"), "");
  DosFile missing;
  EXPECT_EQ(OpenTextShared(fake.door, missing, "C:\\NONE.TXT", kModeReadDenyNone, 2), 2);
}

TEST_F(HelpersTest, ExistsAndCreatableLeaveNothingBehind) {
  Put("HERE.DAT", "kept");
  EXPECT_TRUE(FileExists(fake.door, "C:\\here.dat"));
  EXPECT_FALSE(FileExists(fake.door, "C:\\GONE.DAT"));
  EXPECT_TRUE(FileCreatable(fake.door, "C:\\HERE.DAT"));
  EXPECT_EQ(Get("HERE.DAT"), "kept");
  EXPECT_TRUE(FileCreatable(fake.door, "C:\\NEW.LOG"));
  EXPECT_FALSE(FileCreatable(fake.door, "C:\\NODIR\\NEW.LOG"));
  EXPECT_FALSE(FileCreatable(fake.door, "Q:\\NEW.LOG"));  // a drive with no mapping
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 1);
  // Only the first 79 characters name the file.
  std::string name = "C:\\" + std::string(72, 'A') + ".DAT";  // exactly 79
  Put(name.substr(3), "x");
  EXPECT_TRUE(FileExists(fake.door, name + "IGNORED"));
}

TEST_F(HelpersTest, CreatableProbesUnderItsOwnNameAndSparesAnotherTasksProbe) {
  // The probe's first name is taken by another task's file: it is left alone, another name is
  // tried, and neither the asked file nor a probe remains.
  std::minstd_rand next = fake.door.rng;
  char taken[16];
  std::snprintf(taken, sizeof taken, "TLM%05X.$$$", static_cast<unsigned>(next() & 0xFFFFF));
  Put(taken, "another task's");
  EXPECT_TRUE(FileCreatable(fake.door, "C:\\ERRORS.LOG"));
  EXPECT_EQ(Get(taken), "another task's");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 1);
}

TEST_F(HelpersTest, MissingFileScreenNamesTheFileAndWaitsForAFreshKey) {
  fake.console.pendingKeys = "typed ahead";
  fake.waiter.onWait = [this](const WaitSet&) {
    fake.console.pendingKeys = "k";
    return true;
  };
  DoorMissingFile(fake.door, "C:\\RG\\USERS.DAT");
  const std::string& screen = fake.console.written;
  size_t name = screen.find("Unable to find the file : ");
  size_t file = screen.find("C:\\RG\\USERS.DAT\r\n", name);
  size_t notice = screen.find("Please notify SysOp.  Press almost any key to continue.", file);
  EXPECT_NE(name, std::string::npos) << screen;
  EXPECT_NE(file, std::string::npos) << screen;
  EXPECT_NE(notice, std::string::npos) << screen;
  EXPECT_EQ(fake.waiter.waits, 1);  // the keys typed before did not answer it
  EXPECT_TRUE(fake.door.input.localKeys.empty());
}

TEST(TextHelpersTest, TrimSpaces) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"}, {"   ", ""}, {"", ""}, {"x", "x"}, {"\tx ", "\tx"}};
  for (const auto& [before, after] : cases) {
    std::string s = before;
    TrimSpaces(s);
    EXPECT_EQ(s, after) << '"' << before << '"';
  }
}

}  // namespace
}  // namespace talmo
