// talmocfg: writes TALMO.CFG.
#include <cstdio>
#include <string>

#include "configtool/configtool.h"
#include "platform/console_posix.h"
#include "platform/platform.h"
#include "platform/program_end.h"

int main(int argc, char** argv) {
  // The utility reads no arguments; these two words are a courtesy of the host and nothing else.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "--version")) {
    std::fputs(std::string(argv[1]) == "--help" ? talmo::ConfigToolHelp().c_str()
                                                : talmo::ConfigToolVersion().c_str(),
               stdout);
    return 0;
  }
  talmo::OpenMissingStandardDescriptors();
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
