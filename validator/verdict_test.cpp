#include "validator/verdict.h"

#include <gtest/gtest.h>

namespace talmo {
namespace {

TEST(AdmitCallerTest, OnlyAccountsBelowTheAcceptanceLevelAreInterviewed) {
  struct Case {
    int level;  // -1: no record
    std::optional<uint8_t> acceptance;
    Admission admission;
  };
  const Case cases[] = {
      {-1, 50, Admission::kUnknownCaller},
      {10, 50, Admission::kApplicant},
      {49, 50, Admission::kApplicant},
      {50, 50, Admission::kAlreadyValidated},
      {200, 50, Admission::kAlreadyValidated},
      // Without a level to compare with, only the SysOp's own is known to be validated.
      {200, std::nullopt, Admission::kApplicant},
      {255, std::nullopt, Admission::kAlreadyValidated},
  };
  for (const Case& c : cases) {
    UserRecord record;
    record.primaryLevel = static_cast<uint8_t>(c.level);
    EXPECT_EQ(AdmitCaller(c.level < 0 ? nullptr : &record, c.acceptance), c.admission) << c.level;
  }
}

TEST(DecideApplicationTest, FailedScanOrAnotherAccountRejects) {
  ValidatorConfig config;
  config.passLevel = 'B';
  config.sysopLevel = 'C';
  struct Case {
    bool scanFailed, visitingSysop;
    unsigned duplicates;
    bool accepted;
    char level;
  };
  const Case cases[] = {
      {false, false, 0, true, 'B'}, {false, false, 1, true, 'B'}, {false, false, 2, false, 'B'},
      {true, false, 1, false, 'B'}, {false, true, 1, true, 'C'},
  };
  for (const Case& c : cases) {
    Application application;
    application.scanFailed = c.scanFailed;
    application.visitingSysop = c.visitingSysop;
    const Verdict verdict = DecideApplication(application, c.duplicates, config);
    EXPECT_EQ(verdict.accepted, c.accepted) << c.duplicates;
    EXPECT_EQ(verdict.level, c.level);
  }
}

}  // namespace
}  // namespace talmo
