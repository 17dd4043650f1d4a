// talmo-gate: a telnet front end for a DOS BBS under an emulator that lends its callers to
// native doors. See UsageText() and the SysOp guide.
#include <cstdio>
#include <string>
#include <vector>

#include "gate/config.h"
#include "gate/gate.h"
#include "platform/environment.h"
#include "platform/gate_host.h"

int main(int argc, char** argv) {
  using namespace talmo::gate;
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandResult parsed = ParseCommandLine(args);
  if (!parsed.command) {
    std::fprintf(stderr, "talmo-gate: %s\n%s", parsed.error.c_str(), UsageText().c_str());
    return 2;
  }
  const GateCommand& command = *parsed.command;
  if (command.kind == GateCommand::Kind::kHelp) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (command.kind == GateCommand::Kind::kVersion) {
    std::printf("talmo-gate %s\n", TALMO_VERSION);
    return 0;
  }
  std::string text, error;
  const char* who = command.kind == GateCommand::Kind::kDoor ? "talmo-gate door" : "talmo-gate";
  if (!talmo::ReadWholeFile(command.configPath, &text, &error)) {
    std::fprintf(stderr, "%s: configuration %s\n", who, error.c_str());
    return 2;
  }
  ConfigResult config = ParseConfig(text);
  if (!config.config) {
    std::fprintf(stderr, "%s: %s: %s\n", who, command.configPath.c_str(), config.error.c_str());
    return 2;
  }
  if (command.kind == GateCommand::Kind::kDoor) {
    talmo::PosixEnvironment env;
    return RunDoor(*config.config, command.door, env.Get("TALMO_GATE_NODE").value_or(""));
  }
  return RunGate(*config.config, GateTimes{});
}
