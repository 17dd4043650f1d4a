// The command line: drop-file switches, port, interrupt line, local mode, caller name, limits.
#pragma once

namespace talmo {

struct Door;

// Reads the arguments in order, fills the session, ends with CompleteSession; a fault in an
// argument is a fatal error.
void ProcessCommandLine(Door& door);

}  // namespace talmo
