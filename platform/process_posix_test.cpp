#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace talmo {

// This test program, started again with the variable set, prints the path it finds for itself
// and ends before any test runs: the path is only ever found at a program's own start.
[[maybe_unused]] const bool kAnsweredOwnPath = [] {
  if (std::getenv("TALMO_TEST_PRINT_PROGRAM_PATH") == nullptr) return false;
  std::fputs(ProgramPathFromHost("argv0").c_str(), stdout);
  std::fflush(stdout);
  _exit(0);
}();

namespace {

namespace fs = std::filesystem;

// What a shell command prints.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 512> buffer{};
  for (size_t got = 0; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    out.append(buffer.data(), got);
  pclose(pipe);
  return out;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Started by an absolute name, a program is that name, its link not resolved (the link's
// directory is where the SysOp put it); started by a relative one, it still gets an absolute
// path that reaches it.
TEST(ProgramPathTest, IsTheNameExecutedWhenAbsoluteAndAlwaysAbsolute) {
  char pattern[] = "/tmp/talmo-process-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string linked = dir + "/linked-program";
  fs::create_symlink(self, linked);
  struct Case {
    const char* trace;
    std::string command;
    std::string expected;  // empty: any absolute path of the same file
  };
  const Case cases[] = {
      {"absolute", "'" + linked + "'", linked},
      {"found on PATH", "PATH='" + dir + "' linked-program", linked},
      {"relative", "cd '" + dir + "' && ./linked-program", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    const std::string path = Output("export TALMO_TEST_PRINT_PROGRAM_PATH=1; " + c.command);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/') << path;
    if (!c.expected.empty()) {
      EXPECT_EQ(path, c.expected);
    }
    EXPECT_TRUE(SameFile(path, self)) << path;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace talmo
