#include "platform/dosfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace talmo {
namespace {

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talmo-dosfile-XXXXXX";
    root = mkdtemp(pattern);
    env.values["TALMO_DRIVE_C"] = root;
  }
  void TearDown() override {
    chmod(root.c_str(), 0755);
    std::filesystem::remove_all(root);
  }
  std::string root;
  MapEnvironment env;
};

TEST_F(DosFileTest, HostErrorsBecomeDosNumbers) {
  std::filesystem::create_directories(root + "/dir");
  std::ofstream(root + "/ro.dat") << "x";
  chmod((root + "/ro.dat").c_str(), 0444);
  DosFile file;
  EXPECT_EQ(file.Open(env, "C:\\MISSING.DAT", FileAccess::kRead), 2);
  EXPECT_EQ(file.Open(env, "C:\\NODIR\\MISSING.DAT", FileAccess::kRead), 3);
  EXPECT_EQ(file.Open(env, "Q:\\X.DAT", FileAccess::kRead), 3);
  EXPECT_EQ(file.Open(env, "C:\\DIR", FileAccess::kRead), 5);
  if (geteuid() != 0) {
    EXPECT_EQ(file.Open(env, "C:\\RO.DAT", FileAccess::kReadWrite), 5);
  }
  char byte;
  DosFile closed;
  EXPECT_EQ(closed.ReadExact(&byte, 1), 103);
}

TEST_F(DosFileTest, CreateReusesAnEntryThatMatchesWithoutCase) {
  std::ofstream(root + "/bbsbase.dat") << "old";
  DosFile file;
  ASSERT_EQ(file.Open(env, "C:\\BBSBASE.DAT", FileAccess::kReadWrite, FileCreation::kOpenOrCreate),
            0);
  EXPECT_EQ(file.HostPath(), root + "/bbsbase.dat");
  EXPECT_EQ(file.Size(), 3);
  EXPECT_FALSE(std::filesystem::exists(root + "/BBSBASE.DAT"));
}

TEST_F(DosFileTest, ShortReadIs100AndFullDiskIs101) {
  std::ofstream(root + "/short.dat") << "ab";
  DosFile file;
  ASSERT_EQ(file.Open(env, "C:\\SHORT.DAT", FileAccess::kRead), 0);
  char buffer[4];
  EXPECT_EQ(file.ReadExact(buffer, 4), 100);
  DosFile full;
  ASSERT_EQ(full.OpenHost("/dev/full", FileAccess::kWrite), 0);
  EXPECT_EQ(full.Write("line\r\n"), 101);
  EXPECT_NE(full.Describe().find("/dev/full"), std::string::npos);
}

class FlakySys : public Sys {
 public:
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    // Short writes of one byte: the file must still receive everything.
    return Sys::Write(fd, buffer, count > 0 ? 1 : 0);
  }
};

TEST_F(DosFileTest, ShortWritesAreCompleted) {
  FlakySys sys;
  DosFile file(sys);
  ASSERT_EQ(file.Open(env, "C:\\OUT.DAT", FileAccess::kWrite, FileCreation::kCreateOrTruncate), 0);
  ASSERT_EQ(file.Write("hello"), 0);
  file.Close();
  std::string contents;
  ASSERT_EQ(ReadWholeFile(env, "C:\\out.dat", &contents), 0);
  EXPECT_EQ(contents, "hello");
}

// Positioned reads of one byte at a time: the file must still give the whole block.
class TrickleSys : public Sys {
 public:
  ssize_t ReadAt(int fd, void* buffer, size_t count, off_t offset) override {
    return Sys::ReadAt(fd, buffer, count > 0 ? 1 : 0, offset);
  }
};

TEST_F(DosFileTest, ReadAtReadsTheBlockAtItsPlaceAndLeavesThePosition) {
  std::ofstream(root + "/digits.dat") << "0123456789";
  TrickleSys sys;
  DosFile file(sys);
  ASSERT_EQ(file.Open(env, "C:\\DIGITS.DAT", FileAccess::kRead), 0);
  char block[4];
  size_t got = 0;
  ASSERT_EQ(file.ReadAt(3, block, sizeof block, &got), 0);
  EXPECT_EQ(std::string(block, got), "3456");
  ASSERT_EQ(file.ReadAt(8, block, sizeof block, &got), 0);
  EXPECT_EQ(std::string(block, got), "89");  // the end of the file cuts it short
  ASSERT_EQ(file.ReadExact(block, 2), 0);
  EXPECT_EQ(std::string(block, 2), "01");
  DosFile closed;
  EXPECT_EQ(closed.ReadAt(0, block, 1, &got), 103);
}

}  // namespace
}  // namespace talmo
