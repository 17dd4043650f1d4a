// The command line: drop-file switches, port, interrupt line, local mode, caller name, limits.
#pragma once

#include <string>

namespace talmo {

struct Door;

// Reads the arguments in order, fills the session, ends with CompleteSession; a fault in an
// argument is a fatal error.
void ProcessCommandLine(Door& door);

// The value of a switch: the argument without "/" and its letter, and without a ":" after them.
std::string SwitchValue(const std::string& argument);

}  // namespace talmo
