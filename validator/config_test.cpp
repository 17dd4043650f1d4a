#include "validator/config.h"

#include <gtest/gtest.h>

namespace talmo {
namespace {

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
      {"C:\\RG\\\nA\nC\nN\n", "C:\\RG\\\nA\nC\nN\n", 'B', 'B', 'Y'},
      {"C:\\R\x1AG\r\nA\r\nC\r\nN\r\n", "C:\\R", 'A', 'C', 'N'},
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
  std::string bytes = std::string(300, 'D') + "\r\nE\r\nF\r\nN\r\n";
  ValidatorConfig config = ParseConfig(bytes);
  EXPECT_EQ(config.renegadeDir, std::string(255, 'D'));
  EXPECT_EQ(config.passLevel, 'E');
  EXPECT_EQ(config.sysopLevel, 'F');
  EXPECT_EQ(config.useSysopValidator, 'N');
}

}  // namespace
}  // namespace talmo
