// talmocfg: writes TALMO.CFG.
#include <cstdio>
#include <string>

#include "configtool/configtool.h"
#include "platform/console_posix.h"
#include "platform/link_posix.h"
#include "platform/platform.h"
#include "platform/program_end.h"

int main(int argc, char** argv) {
  // The utility takes no settings from its arguments. A word it does not know is told at once
  // rather than ignored, so that "talmocfg help" never starts the questions by surprise.
  switch (talmo::ConfigToolRequestFrom(argc, argv)) {
    case talmo::ConfigToolRequest::kRun:
      break;
    case talmo::ConfigToolRequest::kHelp:
      std::fputs(talmo::ConfigToolHelp().c_str(), stdout);
      return 0;
    case talmo::ConfigToolRequest::kVersion:
      std::fputs(talmo::ConfigToolVersion().c_str(), stdout);
      return 0;
    case talmo::ConfigToolRequest::kUsageError:
      std::fputs(talmo::ConfigToolUsageError(argc, argv).c_str(), stderr);
      return 2;
  }
  talmo::GuardStandardDescriptors(talmo::RealSys());
  talmo::PosixClock clock;
  talmo::PosixEnvironment env;
  talmo::PosixWaiter waiter(clock);
  talmo::PosixConsoleDevice console;
  console.Attach(0, 1);
  talmo::ConfigConsoleMode mode{talmo::DescriptorIsTerminal(0), talmo::DescriptorIsTerminal(1),
                                console.Utf8()};
  talmo::ConfigToolServices services{console, waiter, clock, env, mode};
  talmo::ExitChain exits;
  exits.Install("console", [&console, mode] {
    // The shell after us gets its own colours back.
    if (mode.screenIsTerminal) console.Write("\x1b[0m");
    console.Restore();
  });
  console.EnterRawMode();
  return talmo::RunWithExitChain(exits, [&services] { return talmo::RunConfigTool(services); });
}
