// talmo: the new-user validator door.
#include <cstdio>
#include <cstring>

#include "doorkit/terminal/door.h"
#include "platform/console_posix.h"
#include "validator/flow.h"

namespace {

class PosixCommFactory : public talmo::CommDeviceFactory {
 public:
  std::unique_ptr<talmo::CommDevice> OpenLink() override { return nullptr; }
  std::unique_ptr<talmo::CommDevice> OpenSerial(int, std::string* error) override {
    *error = "serial driver not built";
    return nullptr;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
    std::printf("talmo 0.03 - new-user validator door\n");
    return 0;
  }
  talmo::PosixClock clock;
  talmo::PosixEnvironment env;
  talmo::PosixWaiter waiter(clock);
  talmo::SystemRandom random;
  talmo::PosixConsoleDevice console;
  console.Attach(0, 1);
  PosixCommFactory comm;
  talmo::ExitChain exits;
  talmo::Platform platform{
      clock, env, waiter, random, console, comm, talmo::ProgramPathFromHost(argv[0])};
  talmo::Door door(platform, exits, std::move(args));
  console.EnterRawMode();
  return talmo::RunWithExitChain(exits, [&door] { return talmo::TalmoMain(door); });
}
