// Placeholder drop files.
#include "doorkit/session/dropfile.h"

#include "doorkit/terminal/door.h"

namespace talmo {

void DoorExitHandler(Door&) {}

}  // namespace talmo
