// Placeholder fatal errors.
#include "doorkit/session/fatal.h"

#include "doorkit/terminal/door.h"

namespace talmo {

std::string FatalErrorMessage(int, const std::string&) { return {}; }

void FatalError(Door& door, int number, const std::string& text) {
  LocalWrite(door, "Fatal error " + std::to_string(number) + " " + FatalErrorMessage(number, text) +
                       "\r\n");
  EndProgram(255);
}

}  // namespace talmo
