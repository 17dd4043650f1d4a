// Placeholder menu.
#include "doorkit/session/menu.h"

#include "doorkit/terminal/door.h"

namespace talmo {

void ScreenTooSmall(Door&, int) { EndProgram(0); }
void DisplayModeMenu(Door&, const std::string&) {}

}  // namespace talmo
