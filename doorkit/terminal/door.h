// The door's context: every state record of the kit, one instance each, owned here and passed
// down to every operation. Nothing of the door's state is global. The layers (timer, comm,
// output, status, input) call only downward; what a lower one reports goes through the events
// that ConnectLayers installs here.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "console/charclasses.h"
#include "doorkit/terminal/comm.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/local_screen.h"
#include "doorkit/terminal/output.h"
#include "doorkit/terminal/session_record.h"
#include "doorkit/terminal/status.h"
#include "doorkit/terminal/tasker.h"
#include "platform/platform.h"
#include "platform/program_end.h"

namespace talmo {

struct Door;

// Installs the events through which the timer and comm layers report to the layers above.
void ConnectLayers(Door& door);

struct Door {
  Door(Platform& host, ExitChain& exitChain, std::vector<std::string> arguments)
      : platform(host), exits(exitChain), args(std::move(arguments)) {
    ConnectLayers(*this);
  }
  // The installed events point at this door.
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  Platform& platform;
  ExitChain& exits;
  // Command-line arguments 1 to N.
  std::vector<std::string> args;

  DoorSession session;
  ProgramInfo info;
  TaskerState tasker;
  OutputState output;
  LocalScreen screen;
  StatusState status;
  InputState input;
  CommState comm;
  ConsoleUnits console;
  // The run time's pseudo-random generator (line noise of F9); not for passwords.
  std::minstd_rand rng;
  // Set when the terminal unit's exit step has run.
  bool terminalRestored = false;
};

}  // namespace talmo
