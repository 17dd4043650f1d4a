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

}  // namespace
}  // namespace talmo
