#include "platform/directory_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace talmo {
namespace {

namespace fs = std::filesystem;

class DirectoryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talmo-dirlock-XXXXXX";
    root = mkdtemp(pattern);
    env.values["TALMO_DRIVE_C"] = root.string();
    fs::create_directories(root / "DATA");
    std::ofstream(root / "DATA" / "LIST.DAT") << "old";
    std::ofstream(root / "DATA" / "LIST.NEW") << "new";
    std::ofstream(root / "PLAIN.DAT") << "x";
  }
  void TearDown() override { fs::remove_all(root); }
  std::set<std::string> DataFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "DATA"))
      names.insert(entry.path().filename().string());
    return names;
  }

  fs::path root;
  MapEnvironment env;
};

// The lock outlives a rename inside the directory, leaves no file there, and passes to the
// next open once given up or gone, however that one spells the directory.
TEST_F(DirectoryLockTest, OneOpenAtATimeHoldsItAcrossARename) {
  int error = 0;
  auto first = std::make_unique<DirectoryLock>();
  ASSERT_EQ(first->TryLock(env, "C:\\DATA", &error), LockOutcome::kTaken);
  DirectoryLock second;
  EXPECT_EQ(second.TryLock(env, "c:\\data\\", &error), LockOutcome::kBusy);
  ASSERT_EQ(std::rename((root / "DATA" / "LIST.NEW").c_str(), (root / "DATA" / "LIST.DAT").c_str()),
            0);
  EXPECT_EQ(second.TryLock(env, "c:\\data\\", &error), LockOutcome::kBusy);
  EXPECT_EQ(DataFiles(), std::set<std::string>{"LIST.DAT"});
  first->Release();
  EXPECT_FALSE(first->Held());
  ASSERT_EQ(second.TryLock(env, "c:\\data\\", &error), LockOutcome::kTaken);
  EXPECT_TRUE(second.Held());
  EXPECT_EQ(first->TryLock(env, "C:\\DATA", &error), LockOutcome::kBusy);
  second.Release();
  EXPECT_EQ(first->TryLock(env, "C:\\DATA", &error), LockOutcome::kTaken);
  first.reset();
  EXPECT_EQ(second.TryLock(env, "C:\\DATA", &error), LockOutcome::kTaken);
}

struct NoLocksSys : Sys {
  int Flock(int, int) override {
    errno = ENOLCK;
    return -1;
  }
};

TEST_F(DirectoryLockTest, NoDirectoryOrNoLockingIsUnavailable) {
  NoLocksSys noLocks;
  struct Case {
    const char* directory;
    Sys* sys;
  } cases[] = {
      {"C:\\MISSING", &RealSys()},   {"C:\\MISSING\\DEEPER", &RealSys()},
      {"C:\\PLAIN.DAT", &RealSys()}, {"Q:\\DATA", &RealSys()},
      {"C:\\DATA", &noLocks},
  };
  for (const Case& c : cases) {
    DirectoryLock lock(*c.sys);
    int error = 0;
    EXPECT_EQ(lock.TryLock(env, c.directory, &error), LockOutcome::kUnavailable) << c.directory;
    EXPECT_NE(error, 0) << c.directory;
    EXPECT_FALSE(lock.Held()) << c.directory;
  }
}

}  // namespace
}  // namespace talmo
