#include "doorkit/session/session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "doorkit/testing/fake_door.h"
#include "platform/dospath.h"

namespace talmo {
namespace {

TEST(ApplyTimeLimitTest, TimeRuleTable) {
  struct Case {
    int16_t minutes;
    bool maxGiven;
    uint8_t maxMinutes;
    int16_t expected;
  };
  const Case cases[] = {
      {5, false, 0, 8},   {10, false, 0, 8}, {11, false, 0, 9}, {200, false, 0, 90},
      {60, true, 30, 28}, {60, true, 1, 58}, {60, true, 0, 58}, {-5, false, 0, 8},
  };
  for (const Case& c : cases) {
    FakeDoor fake;
    fake.door.session.MaxMinutesGiven = c.maxGiven;
    fake.door.session.MaxMinutes = c.maxMinutes;
    ApplyTimeLimit(fake.door, c.minutes);
    EXPECT_TRUE(fake.door.session.TimeKnown);
    EXPECT_EQ(fake.door.session.TimeLeft, c.expected) << c.minutes << " /Z" << int(c.maxMinutes);
  }
}

TEST(InitLogPathTest, BoilogRules) {
  char pattern[] = "/tmp/talmo-boilog-XXXXXX";
  std::string root = mkdtemp(pattern);
  std::filesystem::create_directories(root + "/LOGS");
  std::filesystem::create_directories(root + "/BBS.OLD/LOGS");
  struct Case {
    std::string value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"C:\\LOGS", "C:\\LOGS\\TALMO.LOG"},
      {"  C:\\LOGS\\  ", "C:\\LOGS\\TALMO.LOG"},
      {"C:\\BBS.OLD\\LOGS", "TALMO.LOG"},  // a "." makes it a file name: a directory, unusable
      {"C:\\NOWHERE", "TALMO.LOG"},
      {"", "TALMO.LOG"},
      {"ERR.TXT", CurrentDirectory() + "ERR.TXT"},
      // A drive alone is its current directory: the root of its mapping.
      {"C:", "C:\\TALMO.LOG"},
      {"c:err.txt", "c:\\err.txt"},
  };
  for (const Case& c : cases) {
    FakeDoor fake;
    fake.env.values["TALMO_DRIVE_C"] = root;
    fake.env.values["BOILOG"] = c.value;
    InitLogPath(fake.door);
    EXPECT_EQ(LogFile(fake.door.info), c.expected) << c.value;
  }
  std::filesystem::remove_all(root);
}

TEST(CompleteSessionTest, LocalWithoutDropFileOpensNothing) {
  FakeDoor fake;
  fake.door.session.LocalGiven = true;
  CompleteSession(fake.door);
  EXPECT_TRUE(fake.door.session.Local);
  EXPECT_FALSE(fake.door.session.LocalEcho);
  EXPECT_EQ(fake.door.comm.Description, " No Comm");
  EXPECT_EQ(TimeLeftTicks(fake.door), 1572480);
}

}  // namespace
}  // namespace talmo
