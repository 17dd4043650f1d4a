#include "platform/dospath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace talmo
