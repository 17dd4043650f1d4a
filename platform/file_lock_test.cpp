#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace talmo {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talmo-filelock-XXXXXX";
    root = mkdtemp(pattern);
    env.values["TALMO_DRIVE_C"] = root.string();
    fs::create_directories(root / "DATA");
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

// One open at a time holds it, in this process or another, however the name is spelt; an
// erased lock file is not held by the open that still has it.
TEST_F(FileLockTest, OneOpenAtATimeHoldsIt) {
  int error = 0;
  auto first = std::make_unique<FileLock>();
  ASSERT_EQ(first->TryLock(env, "C:\\DATA\\LIST.LCK", {}, &error), LockOutcome::kTaken);
  FileLock second;
  EXPECT_EQ(second.TryLock(env, "c:\\data\\list.lck", {}, &error), LockOutcome::kBusy);
  first->Release();
  EXPECT_FALSE(first->Held());
  ASSERT_EQ(second.TryLock(env, "c:\\data\\list.lck", {}, &error), LockOutcome::kTaken);
  EXPECT_EQ(first->TryLock(env, "C:\\DATA\\LIST.LCK", {}, &error), LockOutcome::kBusy);
  second.Release();
  ASSERT_EQ(first->TryLock(env, "C:\\DATA\\LIST.LCK", {}, &error), LockOutcome::kTaken);
  EXPECT_EQ(DataFiles(), std::set<std::string>{"LIST.LCK"});

  // The holder erases the file before giving it up: the waiting open finds the name no longer
  // holds its file, and a third that made the file anew meanwhile keeps it out.
  EXPECT_EQ(second.TryLock(env, "C:\\DATA\\LIST.LCK", {}, &error), LockOutcome::kBusy);
  first->ReleaseAndErase();
  EXPECT_EQ(DataFiles(), std::set<std::string>{});
  FileLock third;
  ASSERT_EQ(third.TryLock(env, "C:\\DATA\\LIST.LCK", {}, &error), LockOutcome::kTaken);
  EXPECT_EQ(second.TryLock(env, "C:\\DATA\\LIST.LCK", {}, &error), LockOutcome::kBusy);
  third.ReleaseAndErase();
  EXPECT_EQ(second.TryLock(env, "C:\\DATA\\LIST.LCK", {}, &error), LockOutcome::kTaken);
}

// Only those who may write the shared file may open its lock file, whatever the umask.
TEST_F(FileLockTest, LockFileOpensOnlyToWritersOfTheSharedFile) {
  const struct {
    mode_t shared;
    mode_t lock;
  } cases[] = {{0664, 0660}, {0644, 0600}, {0666, 0666}, {0600, 0600}, {0640, 0600}};
  mode_t previous = umask(022);
  for (const auto& c : cases) {
    fs::remove(root / "DATA" / "LIST.LCK");
    FileLock lock;
    int error = 0;
    ASSERT_EQ(lock.TryLock(env, "C:\\DATA\\LIST.LCK", WritersOnly(c.shared, getegid()), &error),
              LockOutcome::kTaken);
    struct stat st {};
    ASSERT_EQ(stat((root / "DATA" / "LIST.LCK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.lock) << std::oct << c.shared;
  }
  umask(previous);
}

// A lock file that is there already is used only when it is a regular file of one name, of this
// user, root or the shared file's owner: anything another user put in its place is refused,
// and nothing of it (nor of a file it is a second name of) is changed.
TEST_F(FileLockTest, LockFileNotOfTheWritersIsRefusedAndLeftAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  constexpr uid_t kOther = 65534, kListOwner = 4343;
  const fs::path lockFile = root / "DATA" / "LIST.LCK", victim = root / "victim";
  enum class Kind { kFifo, kOthersFile, kHardLink, kOthersLink, kListOwnersFile, kOwnFile };
  const struct {
    Kind kind;
    const char* trace;
    LockOutcome outcome;
  } cases[] = {
      {Kind::kFifo, "a FIFO", LockOutcome::kCannotOpen},
      {Kind::kOthersFile, "another user's file", LockOutcome::kCannotOpen},
      {Kind::kHardLink, "a second name of this user's file", LockOutcome::kCannotOpen},
      {Kind::kOthersLink, "another user's link to this user's file", LockOutcome::kCannotOpen},
      {Kind::kListOwnersFile, "the shared file's owner's", LockOutcome::kTaken},
      {Kind::kOwnFile, "this user's, of another mode", LockOutcome::kTaken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    fs::remove(lockFile);
    std::ofstream(victim) << "x";
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    switch (c.kind) {
      case Kind::kFifo:
        ASSERT_EQ(mkfifo(lockFile.c_str(), 0666), 0);
        break;
      case Kind::kHardLink:
        fs::create_hard_link(victim, lockFile);
        break;
      case Kind::kOthersLink:
        fs::create_symlink(victim, lockFile);
        ASSERT_EQ(lchown(lockFile.c_str(), kOther, kOther), 0);
        break;
      default:
        std::ofstream(lockFile) << "";
        ASSERT_EQ(chmod(lockFile.c_str(), 0600), 0);
        const uid_t owner = c.kind == Kind::kOthersFile       ? kOther
                            : c.kind == Kind::kListOwnersFile ? kListOwner
                                                              : geteuid();
        ASSERT_EQ(chown(lockFile.c_str(), owner, owner), 0);
    }
    struct stat before {};
    ASSERT_EQ(lstat(lockFile.c_str(), &before), 0);
    FileLock lock;
    int error = 0;
    EXPECT_EQ(lock.TryLock(env, "C:\\DATA\\LIST.LCK", WritersOnly(0666, 4343, kListOwner), &error),
              c.outcome);
    struct stat after {
    }, victimAfter{};
    ASSERT_EQ(lstat(lockFile.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_gid, before.st_gid);
    ASSERT_EQ(stat(victim.c_str(), &victimAfter), 0);
    EXPECT_EQ(victimAfter.st_mode & 07777, 0600u);
    EXPECT_EQ(victimAfter.st_gid, 0u);
    if (c.outcome == LockOutcome::kCannotOpen) {
      EXPECT_EQ(error, 5);
      EXPECT_NE(lock.Reason().find(lockFile.string()), std::string::npos) << lock.Reason();
    }
  }
}

// A read-only open cannot take the lock that writers wait for.
TEST_F(FileLockTest, ReadOnlyOpenCannotHoldWritersOff) {
  std::ofstream(root / "DATA" / "LIST.LCK") << "";
  int fd = open((root / "DATA" / "LIST.LCK").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_NE(RealSys().TryWriteLock(fd), 0);
  FileLock lock;
  int error = 0;
  EXPECT_EQ(lock.TryLock(env, "C:\\DATA\\LIST.LCK", {}, &error), LockOutcome::kTaken);
  close(fd);
}

// The holder erases the lock file just after another door opened the name, before that door
// looks at what it opened: the name is made anew and taken, not refused as a second name.
struct ErasedWhileOpeningSys : Sys {
  explicit ErasedWhileOpeningSys(std::string lockPath) : path(std::move(lockPath)) {}
  int Fstat(int fd, struct stat* info) override {
    if (!erased) {
      erased = true;
      unlink(path.c_str());
    }
    return Sys::Fstat(fd, info);
  }
  std::string path;
  bool erased = false;
};

TEST_F(FileLockTest, LockFileErasedByItsHolderWhileOpenedIsMadeAnew) {
  std::ofstream(root / "DATA" / "LIST.LCK") << "";
  ErasedWhileOpeningSys sys((root / "DATA" / "LIST.LCK").string());
  FileLock lock(sys);
  int error = 0;
  EXPECT_EQ(lock.TryLock(env, "C:\\DATA\\LIST.LCK", {}, &error), LockOutcome::kTaken) << error;
  EXPECT_TRUE(sys.erased);
  EXPECT_EQ(DataFiles(), std::set<std::string>{"LIST.LCK"});
}

struct NoLocksSys : Sys {
  int TryWriteLock(int) override {
    errno = ENOLCK;
    return -1;
  }
};

TEST_F(FileLockTest, NoDirectoryOrNoLockingIsRefused) {
  NoLocksSys noLocks;
  fs::create_directories(root / "DATA" / "DIR.LCK");
  struct Case {
    const char* path;
    Sys* sys;
    LockOutcome outcome;
  } cases[] = {
      {"C:\\MISSING\\LIST.LCK", &RealSys(), LockOutcome::kCannotOpen},
      {"C:\\DATA\\DIR.LCK", &RealSys(), LockOutcome::kCannotOpen},
      {"Q:\\DATA\\LIST.LCK", &RealSys(), LockOutcome::kCannotOpen},
      {"C:\\DATA\\LIST.LCK", &noLocks, LockOutcome::kUnavailable},
  };
  for (const Case& c : cases) {
    FileLock lock(*c.sys);
    int error = 0;
    EXPECT_EQ(lock.TryLock(env, c.path, {}, &error), c.outcome) << c.path;
    EXPECT_NE(error, 0) << c.path;
    EXPECT_FALSE(lock.Held()) << c.path;
  }
}

// Files of the door's own names that a living writer locks stay; those nobody locks go; links
// and every other name stay, however like the door's (the SysOp's BBSNEWS.NEW, say).
TEST_F(FileLockTest, AbandonedFilesAreErasedAndLivingOnesKept) {
  const fs::path data = root / "DATA";
  for (const char* name :
       {"BBS00001.NEW", "BBS0AF2E.NEW", "BBS00003.NEW", "BBSLIST.DAT", "XBS00004.NEW",
        "BBS00005.OLD", "BBSNEWS.NEW", "BBS.NEW", "bbslist.new", "bbs00002.new", "BBS0000G.NEW",
        "BBS000001.NEW", "BBS0000.NEW", "BBS00007.NEWS"})
    std::ofstream(data / name) << "x";
  std::ofstream(root / "TARGET") << "keep";
  fs::create_symlink(root / "TARGET", data / "BBS00006.NEW");
  DosFile living;
  ASSERT_EQ(living.OpenHost((data / "BBS00003.NEW").string(), FileAccess::kWrite), 0);
  ASSERT_EQ(living.TryWriteLock(), LockOutcome::kTaken);
  EraseAbandonedFiles(data.string(), "BBS", "NEW");
  EXPECT_EQ(DataFiles(),
            (std::set<std::string>{"BBS00003.NEW", "BBSLIST.DAT", "XBS00004.NEW", "BBS00005.OLD",
                                   "BBS00006.NEW", "BBSNEWS.NEW", "BBS.NEW", "bbslist.new",
                                   "bbs00002.new", "BBS0000G.NEW", "BBS000001.NEW", "BBS0000.NEW",
                                   "BBS00007.NEWS"}));
  EXPECT_TRUE(fs::exists(root / "TARGET"));
}

}  // namespace
}  // namespace talmo
