// The host services the door uses, gathered so that one reference reaches them all.
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/comm_device.h"
#include "platform/console_device.h"
#include "platform/environment.h"
#include "platform/random.h"
#include "platform/waiter.h"

namespace talmo {

struct Platform {
  Clock& clock;
  Environment& env;
  Waiter& waiter;
  RandomSource& random;
  ConsoleDevice& console;
  CommDeviceFactory& comm;
  // Full host path of the running program: the name it was started by, with its links not
  // resolved (a link in /usr/games names its own directory), absolute.
  std::string programPath;
};

// The running program's path as it was executed when that is absolute; else the host's record of
// the program's file (/proc/self/exe, links resolved); else argv0 made absolute.
std::string ProgramPathFromHost(const char* argv0);

}  // namespace talmo
