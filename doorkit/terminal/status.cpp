// Placeholder status line.
#include "doorkit/terminal/status.h"

#include "doorkit/terminal/door.h"

namespace talmo {

std::string BuildStatusText(Door&) { return std::string(79, ' '); }
void DrawStatusLine(Door&) {}

}  // namespace talmo
