// The gate: answers telnet callers on its port, starts a BBS node for each with COM1 on a
// pseudo-terminal that the node's emulator makes, relays the caller to it, and lends the caller
// to a door that asks from inside the node. One thread, one poll over every descriptor.
#pragma once

#include <string>

#include "gate/config.h"

namespace talmo::gate {

// How long the gate waits (seconds) before it stops waiting for the parts of a node.
struct GateTimes {
  // For the node's emulator to make its COM1 link.
  int com1Appears = 60;
  // For a node to end by itself once its caller has hung up, and after SIGTERM.
  int nodeEnds = 30;
  int nodeEndsAfterTerm = 5;
  // For what a node or door sent last to reach a caller who is still connected.
  int lastOutput = 5;
  // For the door's program to let go of its line once it has ended.
  int doorLetsGo = 2;
};

// Runs until SIGTERM or SIGINT; returns the exit code. Everything it has to say goes to standard
// error, one line each.
int RunGate(const GateConfig& config, const GateTimes& times);

// The door side: connects to its node's gate, borrows the caller and runs the program on it.
// Returns the exit code for main.
int RunDoor(const GateConfig& config, const DoorCommand& command, const std::string& nodeFromEnv);

}  // namespace talmo::gate
