#include "validator/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "validator/test_bbs.h"

namespace talmo {
namespace {

namespace fs = std::filesystem;

TEST(ParseConfigTest, ReadingRulesTable) {
  struct Case {
    std::string bytes;
    std::string dir;
    char pass, sysop, flag;
  };
  const Case cases[] = {
      {"C:\\RG\\\r\nb\r\nc\r\nn\r\n", "C:\\RG\\", 'B', 'C', 'N'},
      {"C:\\RG\\\r\n7\r\n?\r\nbq\r\n", "C:\\RG\\", 'B', 'B', 'Y'},
      {"C:\\RG\\\r\nbq\r\nD\r\ny\r\n", "C:\\RG\\", 'B', 'D', 'Y'},
      // The utility's empty answer: CR as content, then CR LF.
      {"X\\\r\n\r\r\nC\r\nN\r\n", "X\\", 'B', 'C', 'N'},
      {"X\\\r\nA\r\nC\r\nx\r\n", "X\\", 'A', 'C', 'Y'},
      {"X\\\r\nA\r\nC\r\n\r\n", "X\\", 'A', 'C', 'Y'},
      {"X\\\r\nA\r\nC\r\n", "X\\", 'A', 'C', 'Y'},
      // A hand-made empty line 2 swallows line 3; line 4's letter becomes the SysOp level.
      {"X\\\r\n\r\nC\r\nN\r\n", "X\\", 'B', 'N', 'Y'},
      {"C:\\RG\\\r\n", "C:\\RG\\", 'B', 'B', 'Y'},
      {"", "", 'B', 'B', 'Y'},
      {"C:\\RG", "C:\\RG", 'B', 'B', 'Y'},
      {"C:\\R\x1AG\r\nA\r\nC\r\nN\r\n", "C:\\R", 'A', 'C', 'N'},
      // A file written or edited on Linux ends its lines with LF alone, or mixes both ends,
      // with or without a final line end; every other rule reads as in a CR LF file.
      {"C:\\RG\\\nb\nc\nn\n", "C:\\RG\\", 'B', 'C', 'N'},
      {"C:\\RG\\\r\nb\nc\nn\n", "C:\\RG\\", 'B', 'C', 'N'},
      {"C:\\RG\\\nb\r\nc\r\nn\r\n", "C:\\RG\\", 'B', 'C', 'N'},
      {"C:\\RG\\\nb\nc\nn", "C:\\RG\\", 'B', 'C', 'N'},
      {"C:\\RG\\\r\nb\r\nc\r\nn", "C:\\RG\\", 'B', 'C', 'N'},
      {"X\\\n\nC\nN\n", "X\\", 'B', 'N', 'Y'},
      {"\nA\nC\nN\n", "", 'A', 'C', 'N'},
      // The utility's empty answer keeps its meaning among LF lines: CR as the value, then CR LF.
      {"C:\\RG\\\n\r\r\nc\nn\n", "C:\\RG\\", 'B', 'C', 'N'},
      // Behind text, CR CR LF is a line end and then the empty answer's form, which the next
      // value takes: a file double-spaced this way keeps its directory and defaults the rest.
      {"C:\\RG\\\r\r\nb\r\r\nc\r\r\nn\r\r\n", "C:\\RG\\", 'B', 'B', 'Y'},
  };
  for (const Case& c : cases) {
    ValidatorConfig config = ParseConfig(c.bytes);
    EXPECT_EQ(config.renegadeDir, c.dir) << c.bytes;
    EXPECT_EQ(config.passLevel, c.pass) << c.bytes;
    EXPECT_EQ(config.sysopLevel, c.sysop) << c.bytes;
    EXPECT_EQ(config.useSysopValidator, c.flag) << c.bytes;
  }
}

TEST(ParseConfigTest, LongFirstLineKeeps255AndSkipsTheRest) {
  for (const char* end : {"\r\n", "\n"}) {
    const std::string e = end;
    ValidatorConfig config = ParseConfig(std::string(300, 'D') + e + "E" + e + "F" + e + "N" + e);
    EXPECT_EQ(config.renegadeDir, std::string(255, 'D'));
    EXPECT_EQ(config.passLevel, 'E');
    EXPECT_EQ(config.sysopLevel, 'F');
    EXPECT_EQ(config.useSysopValidator, 'N');
  }
}

// Whatever stands in the place of TALMO.CFG is read to a bound and never waited for. Each read
// runs in a child process under an alarm, so that a reader that hangs fails the case instead
// of the whole run; the child prints what it read.
TEST(ReadConfigTest, LargeAndSpecialFilesAreReadWithinTheBound) {
  testbbs::Bbs bbs;
  const fs::path file = bbs.root / "TALMO.CFG";
  const std::string lines = "C:\\RG\\\r\nA\r\nC\r\nN\r\n";
  struct Case {
    const char* name;
    std::function<void()> setUp;
    const char* expected;  // the levels and the flag
  };
  int writer = -1;
  const Case cases[] = {
      // Past the bound nothing is read: a first line that runs past it leaves the values unread.
      {"large file",
       [&] { testbbs::WriteFile(file, lines + std::string(4 * kConfigReadLimit, 'x')); },
       "read A C N"},
      {"first line past the bound",
       [&] {
         testbbs::WriteFile(file, std::string(kConfigReadLimit, 'D') + "\r\nA\r\nC\r\nN\r\n");
       },
       "read B B Y"},
      {"/dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, "read B B Y"},
      // A writer that keeps the FIFO open after the lines, and a FIFO nobody writes.
      {"FIFO with a writer",
       [&] {
         ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
         writer = open(file.c_str(), O_RDWR | O_NONBLOCK);
         ASSERT_GE(writer, 0);
         ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
       },
       "read A C N"},
      {"FIFO without a writer", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, "read B B Y"},
  };
  const fs::path previous = fs::current_path();
  fs::current_path(bbs.root);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    c.setUp();
    EXPECT_EXIT(
        {
          alarm(10);
          ValidatorConfig config;
          const int code = bbs.Run([&] { config = ReadConfig(bbs.fake.door); });
          std::fprintf(stderr, "read %c %c %c\n", config.passLevel, config.sysopLevel,
                       config.useSysopValidator);
          std::exit(code == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), c.expected);
    if (writer >= 0) close(writer);
    writer = -1;
  }
  fs::remove(file);
  fs::current_path(previous);
}

}  // namespace
}  // namespace talmo
