// talmo-gate door: run by a door batch inside a node (through the emulator's `unix`, whose
// standard input and output are the DOS console, not the caller), it borrows the caller from
// the node's gate and runs the door's program on the caller's line.
#include <cstdio>

#include "gate/gate.h"
#include "platform/gate_host.h"

namespace talmo::gate {

namespace {

// How long the gate may take to answer a door (milliseconds).
constexpr int kGateAnswers = 30'000;

int Refuse(const std::string& why) {
  std::fprintf(stderr, "talmo-gate door: %s\n", why.c_str());
  return 1;
}

}  // namespace

int RunDoor(const GateConfig& config, const DoorCommand& command, const std::string& nodeFromEnv) {
  std::optional<int> node = command.node;
  if (!node && !nodeFromEnv.empty()) node = ParseNode(nodeFromEnv);
  if (!node) return Refuse("no node number: give --node N (the batch's %1)");
  std::string path = ControlSocketPath(config, *node);
  std::string error;
  int gate = ConnectUnix(path, &error);
  if (gate < 0) return Refuse("no gate for node " + std::to_string(*node) + ": " + error);
  std::string answer;
  int line = -1;
  if (!ReceiveMessage(gate, kGateAnswers, &answer, &line)) {
    CloseDescriptor(&gate);
    return Refuse("the gate of node " + std::to_string(*node) + " did not answer");
  }
  std::string refusal;
  std::optional<DoorGrant> grant = DecodeGrant(answer, &refusal);
  if (!grant || line < 0) {
    CloseDescriptor(&line);
    CloseDescriptor(&gate);
    return Refuse("the gate refused: " + (grant ? "it sent no line" : refusal));
  }
  if (!grant->dir.empty() && !ChangeDirectory(grant->dir, &error)) {
    CloseDescriptor(&line);
    CloseDescriptor(&gate);
    return Refuse("door-dir " + error);
  }
  std::vector<std::string> set = grant->env;
  set.push_back("TALMO_GATE_NODE=" + std::to_string(*node));
  // The emulator's own libraries are no business of the door's program.
  int status = RunOnLine(command.program, set, {"LD_LIBRARY_PATH"}, line, &error);
  CloseDescriptor(&line);
  // Closing the connection gives the caller back to the BBS.
  CloseDescriptor(&gate);
  if (status < 0) return Refuse("cannot run " + error);
  return ExitCodeOf(status);
}

}  // namespace talmo::gate
