#include "platform/program_end.h"

#include <gtest/gtest.h>

namespace talmo {
namespace {

std::vector<std::string> Installed(ExitChain& chain, std::vector<std::string>& order) {
  for (const char* name : {"tasker", "terminal", "door", "comm"})
    chain.Install(name, [&order, name] { order.push_back(name); });
  return {"comm", "door", "terminal", "tasker"};
}

TEST(ExitChainTest, RunsNewestFirstAtEveryKindOfEnd) {
  struct Case {
    std::function<int()> body;
    int exitCode;
    std::string report;
  };
  const Case cases[] = {
      {[] { return 0; }, 0, ""},
      {[]() -> int { EndProgram(1); }, 1, ""},
      {[]() -> int { RunTimeError(101, "writing SYSOP.LOG: No space left on device"); }, 101,
       "Runtime error 101: writing SYSOP.LOG: No space left on device"},
  };
  for (const Case& c : cases) {
    ExitChain chain;
    std::vector<std::string> order;
    std::vector<std::string> expected = Installed(chain, order);
    testing::internal::CaptureStderr();
    int code = RunWithExitChain(chain, c.body);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.exitCode);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(err, c.report.empty() ? "" : c.report + "\n");
  }
}

TEST(ExitChainTest, AStepThatEndsTheProgramDoesNotStopTheOthers) {
  ExitChain chain;
  std::vector<std::string> order;
  chain.Install("first", [&] { order.push_back("first"); });
  chain.Install("failing", [&]() { EndProgram(7); });
  chain.Install("last", [&] { order.push_back("last"); });
  EXPECT_EQ(RunWithExitChain(chain, [] { return 3; }), 3);
  EXPECT_EQ(order, (std::vector<std::string>{"last", "first"}));
}

// A step that fails with a run-time error (a file it could not rewrite at the end) is told: its
// report goes to standard error after the body's, and its number is the exit code unless the
// body ended with one of its own.
TEST(ExitChainTest, AStepsRunTimeErrorIsReportedAndEndsWithItsNumber) {
  struct Case {
    std::function<int()> body;
    int exitCode;
    std::string err;
  };
  const std::string stepReport = "Runtime error 5: rewriting PCBoard.Sys: another file";
  const Case cases[] = {
      {[] { return 0; }, 5, stepReport + "\n"},
      {[] { return 3; }, 3, stepReport + "\n"},
      {[]() -> int { RunTimeError(101, "writing SYSOP.LOG"); }, 101,
       "Runtime error 101: writing SYSOP.LOG\n" + stepReport + "\n"},
  };
  for (const Case& c : cases) {
    ExitChain chain;
    std::vector<std::string> order;
    chain.Install("first", [&] { order.push_back("first"); });
    chain.Install("also failing", [] { RunTimeError(2, "a later failure is not told"); });
    chain.Install("failing", [] { RunTimeError(5, "rewriting PCBoard.Sys: another file"); });
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunWithExitChain(chain, c.body), c.exitCode);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(order, std::vector<std::string>{"first"});
  }
}

}  // namespace
}  // namespace talmo
