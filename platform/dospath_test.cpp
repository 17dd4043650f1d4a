#include "platform/dospath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/dosfile.h"

namespace talmo {
namespace {

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talmo-dospath-XXXXXX";
    root = mkdtemp(pattern);
    std::filesystem::create_directories(root + "/RG/Data");
    std::ofstream(root + "/RG/renegade.dat") << "x";
    std::ofstream(root + "/RG/Data/USERS.DAT") << "x";
    std::ofstream(root + "/door.sys") << "x";
    env.values["TALMO_DRIVE_C"] = root;
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::string root;
  MapEnvironment env;
};

TEST_F(DosPathTest, ResolvesSeparatorsDrivesAndCase) {
  struct Case {
    std::string dos;
    std::string host;
  };
  const std::vector<Case> cases = {
      {"C:\\RG\\RENEGADE.DAT", root + "/RG/renegade.dat"},
      {"C:\\RG\\\\renegade.dat", root + "/RG/renegade.dat"},
      {"c:/rg\\DATA\\users.dat", root + "/RG/Data/USERS.DAT"},
      {"C:\\DOOR.SYS", root + "/door.sys"},
      {root + "/rg\\RENEGADE.DAT", root + "/RG/renegade.dat"},
      // A name that does not exist keeps the case it was given (it is what a create makes).
      {"C:\\RG\\BBSBASE.DAT", root + "/RG/BBSBASE.DAT"},
      {"C:\\RG\\", root + "/RG/"},
  };
  for (const Case& c : cases) {
    ResolvedPath resolved = ResolveDosPath(env, c.dos);
    EXPECT_EQ(resolved.dosError, 0) << c.dos;
    EXPECT_EQ(resolved.hostPath, c.host) << c.dos;
  }
}

TEST_F(DosPathTest, UnmappedDriveIsPathNotFound) {
  EXPECT_EQ(ResolveDosPath(env, "D:\\RG\\USERS.DAT").dosError, 3);
}

TEST_F(DosPathTest, RelativeNamesResolveInTheCurrentDirectory) {
  std::string saved = CurrentDirectory();
  ASSERT_EQ(chdir((root + "/RG").c_str()), 0);
  EXPECT_EQ(ResolveDosPath(env, "RENEGADE.DAT").hostPath, "renegade.dat");
  EXPECT_EQ(ResolveDosPath(env, "data\\users.dat").hostPath, "Data/USERS.DAT");
  ASSERT_EQ(chdir(saved.c_str()), 0);
}

// In a directory that other users may write, a name planted in another case beside the BBS's
// own file (owned by another user) takes nothing: neither its lines nor a lookup by chance.
// Where only the owner (or the owner's own group) may write, the exact name stands as before.
TEST_F(DosPathTest, NamesOfOtherOwnersThatDifferInCaseClashInSharedDirectories) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* trace;
    mode_t mode;
    gid_t group;
    std::vector<std::pair<const char*, uid_t>> files;  // the second: the owner
    const char* asked;
    const char* found;  // nullptr: a clash
  };
  const std::vector<Case> cases = {
      {"world-writable, planted exact name",
       0777,
       0,
       {{"SYSOP.LOG", kOther}, {"sysop.log", 0}},
       "SYSOP.LOG",
       nullptr},
      {"world-writable, two other cases",
       01777,
       0,
       {{"Sysop.log", kOther}, {"sysop.log", 0}},
       "SYSOP.LOG",
       nullptr},
      {"group-writable by a shared group",
       0775,
       kOther,
       {{"SYSOP.LOG", kOther}, {"sysop.log", 0}},
       "SYSOP.LOG",
       nullptr},
      {"world-writable, one owner",
       0777,
       0,
       {{"SYSOP.LOG", 0}, {"sysop.log", 0}},
       "SYSOP.LOG",
       "SYSOP.LOG"},
      {"world-writable, one name", 0777, 0, {{"sysop.log", kOther}}, "SYSOP.LOG", "sysop.log"},
      {"owner only", 0755, 0, {{"SYSOP.LOG", kOther}, {"sysop.log", 0}}, "SYSOP.LOG", "SYSOP.LOG"},
      {"group-writable by the owner's own group",
       0775,
       0,
       {{"SYSOP.LOG", kOther}, {"sysop.log", 0}},
       "SYSOP.LOG",
       "SYSOP.LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    const std::string dir = root + "/LOGS";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    ASSERT_EQ(chown(dir.c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    for (const auto& [name, owner] : c.files) {
      std::ofstream(dir + "/" + name) << name;
      ASSERT_EQ(chown((dir + "/" + name).c_str(), owner, owner), 0);
    }
    const std::string asked = std::string("C:\\LOGS\\") + c.asked;
    ResolvedPath resolved = ResolveDosPath(env, asked);
    if (c.found == nullptr) {
      EXPECT_EQ(resolved.dosError, 5);
    } else {
      EXPECT_EQ(resolved.dosError, 0);
      EXPECT_EQ(resolved.hostPath, dir + "/" + c.found);
    }
    // A read, which looks its last name up by opening it, keeps to the same rule.
    for (FileAccess access : {FileAccess::kReadWrite, FileAccess::kRead}) {
      DosFile file;
      const int error = file.Open(
          env, asked, access,
          access == FileAccess::kRead ? FileCreation::kOpenExisting : FileCreation::kOpenOrCreate);
      if (c.found == nullptr) {
        EXPECT_EQ(error, 5);
        for (const auto& [name, owner] : c.files)
          EXPECT_NE(file.Describe().find(dir + "/" + name), std::string::npos) << file.Describe();
      } else {
        EXPECT_EQ(error, 0) << file.Describe();
        EXPECT_EQ(file.HostPath(), dir + "/" + c.found);
      }
    }
  }
}

// A start asks the host once whether others may write where its paths start: the later look-ups
// take what the first found, here even after the owner opened the directory to others (which
// only the owner or root can do), while a new start sees the change and keeps the clash rule,
// also when it looks there again. A directory further down a path is asked each time.
TEST_F(DosPathTest, WhereAPathStartsIsAskedAboutOncePerStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  constexpr uid_t kOther = 65534;
  const std::string dir = root + "/LOGS";
  std::filesystem::create_directory(dir);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  for (const auto& [name, owner] : {std::pair{"SYSOP.LOG", kOther}, {"sysop.log", 0u}}) {
    std::ofstream(dir + "/" + name) << name;
    ASSERT_EQ(chown((dir + "/" + name).c_str(), owner, owner), 0);
  }
  const std::string saved = CurrentDirectory();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const auto resolve = [this](const char* path, DirectoryFacts* facts) {
    return ResolveDosPath(env, path, LastNameOpener(), facts);
  };

  DirectoryFacts start;
  EXPECT_EQ(resolve("SYSOP.LOG", &start).hostPath, "SYSOP.LOG");
  EXPECT_EQ(resolve("C:\\LOGS\\SYSOP.LOG", &start).hostPath, dir + "/SYSOP.LOG");
  ASSERT_EQ(start.known.size(), 2u);  // the current directory and drive C:, not LOGS in it
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  EXPECT_EQ(resolve("SYSOP.LOG", &start).dosError, 0);
  EXPECT_EQ(resolve("C:\\LOGS\\SYSOP.LOG", &start).dosError, 5);

  DirectoryFacts next;
  EXPECT_EQ(resolve("SYSOP.LOG", &next).dosError, 5);
  EXPECT_EQ(resolve("SYSOP.LOG", &next).dosError, 5);
  DosFile file;
  EXPECT_EQ(file.Open(env, "sysop.log", FileAccess::kRead, FileCreation::kOpenExisting, &next), 5);
  EXPECT_EQ(resolve("SYSOP.LOG", nullptr).dosError, 5);
  ASSERT_EQ(chdir(saved.c_str()), 0);
}

}  // namespace
}  // namespace talmo
