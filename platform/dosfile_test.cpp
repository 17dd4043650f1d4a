#include "platform/dosfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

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

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A host without the open that follows no link: an old kernel (ENOSYS), or a filter that
// refuses the calls it does not know (EPERM).
class NoLinkFreeOpenSys : public Sys {
 public:
  explicit NoLinkFreeOpenSys(int error) : error_(error) {}
  int OpenFollowingNoLinks(const char*, int, mode_t) override {
    errno = error_;
    return -1;
  }

 private:
  int error_;
};

// The rules on links hold on every host, with the open that follows no link and without it.
struct Host {
  const char* trace;
  Sys* sys;
};
std::vector<Host> Hosts() {
  static NoLinkFreeOpenSys oldKernel(ENOSYS), filtered(EPERM);
  return {{"host", &RealSys()}, {"old kernel", &oldKernel}, {"filter", &filtered}};
}

// A link planted in place of a file that is written is followed only when it is this user's
// or root's. Reading follows any link.
// A link among the directories on the way is checked as the last name is: another user's
// LOGS, planted where the BBS's log directory should be, leads no write to the directory it
// names (reading may follow it); the SysOp's own links, one after another, are followed.
TEST_F(DosFileTest, WritesFollowOnlyDirectoryLinksOfThisUserOrRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  constexpr uid_t kOtherUser = 65534;
  namespace fs = std::filesystem;
  fs::create_directories(root + "/ELSEWHERE/DEEP");
  std::ofstream(root + "/ELSEWHERE/SYSOP.LOG") << "theirs";
  std::ofstream(root + "/ELSEWHERE/DEEP/SYSOP.LOG") << "deep";
  const struct {
    const char* trace;
    std::vector<std::pair<const char*, const char*>> links;  // name, target
    const char* foreign;  // the link given to another user, or nullptr
    const char* open;
  } cases[] = {
      {"another user's directory link", {{"LOGS", "ELSEWHERE"}}, "LOGS", "C:\\LOGS\\SYSOP.LOG"},
      {"another user's link behind an own one",
       {{"LOGS", "HOP/DEEP"}, {"HOP", "ELSEWHERE"}},
       "HOP",
       "C:\\LOGS\\SYSOP.LOG"},
      {"own links one after another",
       {{"LOGS", "HOP/DEEP"}, {"HOP", "ELSEWHERE"}},
       nullptr,
       "C:\\LOGS\\SYSOP.LOG"},
      {"own link", {{"LOGS", "ELSEWHERE/."}}, nullptr, "C:\\LOGS\\..\\LOGS\\SYSOP.LOG"},
  };
  for (const Host& host : Hosts()) {
    SCOPED_TRACE(host.trace);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.trace);
      for (const char* name : {"LOGS", "HOP"}) fs::remove(root + "/" + name);
      for (const auto& [name, target] : c.links) fs::create_symlink(target, root + "/" + name);
      if (c.foreign) {
        ASSERT_EQ(lchown((root + "/" + c.foreign).c_str(), kOtherUser, kOtherUser), 0);
      }
      DosFile file(*host.sys);
      const int error = file.Open(env, c.open, FileAccess::kReadWrite, FileCreation::kOpenOrCreate);
      if (c.foreign) {
        EXPECT_EQ(error, 5);
        EXPECT_NE(file.Describe().find(root + "/" + c.foreign +
                                       " is a symbolic link owned by another user"),
                  std::string::npos)
            << file.Describe();
        DosFile reader;
        EXPECT_EQ(reader.Open(env, c.open, FileAccess::kRead), 0);
      } else {
        ASSERT_EQ(error, 0) << file.Describe();
        ASSERT_EQ(file.Write("mine"), 0);
      }
    }
  }
  EXPECT_EQ(Contents(root + "/ELSEWHERE/SYSOP.LOG"), "miners");
  EXPECT_EQ(Contents(root + "/ELSEWHERE/DEEP/SYSOP.LOG"), "mine");
}

TEST_F(DosFileTest, WritesFollowOnlyLinksOfThisUserOrRoot) {
  constexpr uid_t kOtherUser = 4242;
  const bool root_ = geteuid() == 0;
  const struct {
    FileAccess access;
    FileCreation creation;
  } opens[] = {{FileAccess::kWrite, FileCreation::kCreateOrTruncate},
               {FileAccess::kReadWrite, FileCreation::kOpenExisting},
               {FileAccess::kWrite, FileCreation::kOpenOrCreate}};
  const std::string victim = root + "/victim.dat", link = root + "/LOG.TXT";
  for (const Host& host : Hosts()) {
    for (bool foreign : {false, true}) {
      if (foreign && !root_) continue;
      for (const auto& open : opens) {
        SCOPED_TRACE(std::string(host.trace) +
                     (foreign ? ", another user's link, " : ", own link, ") +
                     std::to_string(static_cast<int>(open.creation)));
        std::ofstream(victim) << "victim";
        std::filesystem::remove(link);
        std::filesystem::create_symlink("victim.dat", link);
        if (foreign) {
          ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
        }
        DosFile file(*host.sys);
        int error = file.Open(env, "C:\\LOG.TXT", open.access, open.creation);
        if (foreign) {
          EXPECT_EQ(error, 5);
          EXPECT_FALSE(file.IsOpen());
          EXPECT_EQ(file.Describe(),
                    link + ": a symbolic link owned by another user is not followed for writing");
          EXPECT_EQ(Contents(victim), "victim");
          DosFile reader;
          EXPECT_EQ(reader.Open(env, "C:\\LOG.TXT", FileAccess::kRead), 0);
        } else {
          ASSERT_EQ(error, 0);
          ASSERT_EQ(file.Write("new"), 0);
          file.Close();
          EXPECT_EQ(Contents(victim).substr(0, 3), "new");
          EXPECT_TRUE(std::filesystem::is_symlink(link));
        }
      }
    }
  }
  // Own links are followed one after another, each checked, and may name a file yet to make.
  std::filesystem::remove(link);
  std::filesystem::remove(victim);
  std::filesystem::create_symlink(root + "/hop", link);
  std::filesystem::create_symlink("victim.dat", root + "/hop");
  DosFile created;
  ASSERT_EQ(created.Open(env, "C:\\LOG.TXT", FileAccess::kWrite, FileCreation::kOpenOrCreate), 0);
  EXPECT_EQ(created.OpenedPath(), root + "/victim.dat");
  EXPECT_TRUE(std::filesystem::exists(victim));
  if (!root_) GTEST_SKIP() << "links of another user can only be planted as root";
  ASSERT_EQ(lchown((root + "/hop").c_str(), kOtherUser, kOtherUser), 0);
  DosFile refused;
  EXPECT_EQ(refused.Open(env, "C:\\LOG.TXT", FileAccess::kWrite, FileCreation::kOpenOrCreate), 5);
}

// Swaps a directory for a link just before the second open of a write, the one after the
// checks of the links on the way.
class SwappingSys : public Sys {
 public:
  std::function<void()> swap;
  int Open(const char* path, int flags, mode_t mode) override {
    Before();
    return Sys::Open(path, flags, mode);
  }
  int OpenFollowingNoLinks(const char* path, int flags, mode_t mode) override {
    Before();
    return Sys::OpenFollowingNoLinks(path, flags, mode);
  }

 private:
  void Before() {
    if (++opens_ == 2) swap();
  }
  int opens_ = 0;
};

// A directory that was no link when it was checked and is one at the open is not followed:
// nothing is written where the link leads.
TEST_F(DosFileTest, DirectorySwappedForALinkAfterItsCheckIsNotFollowed) {
  namespace fs = std::filesystem;
  const int probe = RealSys().OpenFollowingNoLinks(root.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (probe < 0) GTEST_SKIP() << "the host has no open that follows no link";
  close(probe);
  fs::create_directories(root + "/REAL");
  fs::create_directories(root + "/VICTIM");
  fs::create_symlink("REAL", root + "/LOGS");  // the SysOp's own link, followed to REAL
  SwappingSys sys;
  sys.swap = [this] {
    fs::rename(root + "/REAL", root + "/MOVED");
    fs::create_symlink("VICTIM", root + "/REAL");
    if (geteuid() == 0) {
      EXPECT_EQ(lchown((root + "/REAL").c_str(), 65534, 65534), 0);
    }
  };
  DosFile file(sys);
  EXPECT_NE(file.Open(env, "C:\\LOGS\\SYSOP.LOG", FileAccess::kWrite, FileCreation::kOpenOrCreate),
            0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(fs::exists(root + "/VICTIM/SYSOP.LOG"));
  EXPECT_FALSE(fs::exists(root + "/MOVED/SYSOP.LOG"));
}

// Opens through the seam, counted.
class CountingSys : public Sys {
 public:
  int opens = 0;
  int Open(const char* path, int flags, mode_t mode) override {
    ++opens;
    return Sys::Open(path, flags, mode);
  }
};

// A read finds its name by opening it, as given, then in lower and in upper case, then as a
// listing finds it; the open that finds the name is the one read. A name that is there but
// does not open is not passed over for one in another case.
TEST_F(DosFileTest, ReadsOpenTheNameTheyFindOnce) {
  namespace fs = std::filesystem;
  fs::create_directories(root + "/rg/Data");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"rg/renegade.dat", "lower"}, {"UPPER.DAT", "upper"},    {"Mixed.Dat", "mixed"},
      {"BOTH.DAT", "exact"},        {"both.dat", "not exact"}, {"rg/Data/USERS.DAT", "deep"},
      {"loop.dat", "beside a loop"}};
  for (const auto& [name, text] : files) std::ofstream(root + "/" + name) << text;
  fs::create_symlink("LOOP.DAT", root + "/LOOP.DAT");
  const struct {
    const char* dos;
    int error;
    const char* host;  // under root
    const char* text;
    int opens;  // through the seam, the failed ones included
  } cases[] = {
      {"C:\\RG\\RENEGADE.DAT", 0, "rg/renegade.dat", "lower", 2},
      {"C:\\upper.dat", 0, "UPPER.DAT", "upper", 2},
      {"C:\\Upper.Dat", 0, "UPPER.DAT", "upper", 3},
      {"C:\\MIXED.DAT", 0, "Mixed.Dat", "mixed", 3},
      {"C:\\BOTH.DAT", 0, "BOTH.DAT", "exact", 1},
      {"c:\\rg\\data\\users.dat", 0, "rg/Data/USERS.DAT", "deep", 2},
      {"C:\\LOOP.DAT", 3, "LOOP.DAT", "", 1},
      {"C:\\MISSING.DAT", 2, "MISSING.DAT", "", 2},
      {"C:\\RG", 5, "rg", "", 2},
      {"C:\\RG\\RENEGADE.DAT\\", 3, "rg/renegade.dat/", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    CountingSys sys;
    DosFile file(sys);
    ASSERT_EQ(file.Open(env, c.dos, FileAccess::kRead), c.error) << file.Describe();
    EXPECT_EQ(file.HostPath(), root + "/" + c.host);
    EXPECT_EQ(sys.opens, c.opens);
    if (c.error != 0) continue;
    char buffer[32];
    size_t got = 0;
    ASSERT_EQ(file.Read(buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(std::string(buffer, got), c.text);
    EXPECT_EQ(file.SizeAtOpen(), static_cast<int64_t>(got));
  }
}

// A read-only open of a FIFO that nobody writes returns at once instead of waiting.
TEST_F(DosFileTest, ReadingAFifoWithoutWriterDoesNotWait) {
  ASSERT_EQ(mkfifo((root + "/door.sys").c_str(), 0600), 0);
  DosFile file;
  ASSERT_EQ(file.Open(env, "C:\\DOOR.SYS", FileAccess::kRead), 0);
  char buffer[8];
  size_t got = 1;
  EXPECT_EQ(file.Read(buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(got, 0u);
}

// A disk that takes only part of a line: the part is taken back, the line is whole or absent.
TEST_F(DosFileTest, LineCutShortByAFullDiskIsTakenBack) {
  std::ofstream(root + "/sysop.log") << "first\r\n";
  FullDiskSys sys;
  DosFile log(sys);
  ASSERT_EQ(log.Open(env, "C:\\SYSOP.LOG", FileAccess::kReadWrite), 0);
  ASSERT_EQ(log.AppendAtEnd(), 0);
  for (size_t room : {size_t{0}, size_t{4}, size_t{9}}) {
    sys.room = room;
    EXPECT_EQ(log.WriteWhole("second line\r\n"), 101) << room;
    EXPECT_EQ(Contents(root + "/sysop.log"), "first\r\n") << room;
  }
  sys.room = 100;
  EXPECT_EQ(log.WriteWhole("third\r\n"), 0);
  EXPECT_EQ(Contents(root + "/sysop.log"), "first\r\nthird\r\n");
}

TEST_F(DosFileTest, IdentityTellsTheSameFileFromOneInItsPlace) {
  std::ofstream(root + "/pcboard.sys") << "record";
  DosFile first, again, other;
  ASSERT_EQ(first.Open(env, "C:\\PCBOARD.SYS", FileAccess::kRead), 0);
  ASSERT_EQ(again.Open(env, "C:\\PCBOARD.SYS", FileAccess::kRead), 0);
  std::filesystem::rename(root + "/pcboard.sys", root + "/old.sys");
  std::ofstream(root + "/pcboard.sys") << "planted";
  ASSERT_EQ(other.Open(env, "C:\\PCBOARD.SYS", FileAccess::kRead), 0);
  FileIdentity a, b, c;
  ASSERT_TRUE(first.Identity(&a) && again.Identity(&b) && other.Identity(&c));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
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
