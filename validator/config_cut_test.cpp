// TALMO.CFG read at every length from nothing to whole: each missing character reads as the
// end of the file, so every cut gives the values its whole lines hold and defaults for the rest.
#include <gtest/gtest.h>

#include <filesystem>

#include "validator/config.h"
#include "validator/test_bbs.h"

namespace talmo {
namespace {

namespace fs = std::filesystem;

TEST(ConfigCutTest, EveryCutGivesTheLinesItHoldsAndDefaults) {
  const std::string whole = "C:\\RG\\\r\nc\r\nd\r\nn\r\n";
  // From the first length at which each reading holds: the directory grows with the cut; the
  // levels and the flag count from their first character on.
  struct Reading {
    size_t from;
    char pass, sysop, flag;
  };
  const Reading readings[] = {
      {0, 'B', 'B', 'Y'}, {9, 'C', 'B', 'Y'}, {12, 'C', 'D', 'Y'}, {15, 'C', 'D', 'N'}};
  testbbs::Bbs bbs;
  const fs::path previous = fs::current_path();
  fs::current_path(bbs.root);
  for (size_t length = 0; length <= whole.size(); ++length) {
    testbbs::WriteFile(bbs.root / "TALMO.CFG", whole.substr(0, length));
    ValidatorConfig config;
    EXPECT_EQ(bbs.Run([&] { config = ReadConfig(bbs.fake.door); }), -1) << length;
    const Reading* expected = &readings[0];
    for (const Reading& reading : readings) {
      if (length >= reading.from) expected = &reading;
    }
    EXPECT_EQ(config.renegadeDir, whole.substr(0, std::min<size_t>(length, 6))) << length;
    EXPECT_EQ(config.passLevel, expected->pass) << length;
    EXPECT_EQ(config.sysopLevel, expected->sysop) << length;
    EXPECT_EQ(config.useSysopValidator, expected->flag) << length;
  }
  fs::current_path(previous);
}

}  // namespace
}  // namespace talmo
