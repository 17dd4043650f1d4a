// Placeholder command line: no switch is handled yet.
#include "doorkit/session/cmdline.h"

#include "doorkit/session/session.h"
#include "doorkit/terminal/door.h"

namespace talmo {

void ProcessCommandLine(Door& door) {
  door.session.TimeKnown = false;
  door.session.UserNameKnown = false;
  door.session.UserDetailKnown = false;
  door.session.ScreenLines = 24;
  CompleteSession(door);
}

}  // namespace talmo
