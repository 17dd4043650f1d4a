// The screen-size check and the display-mode menu.
#pragma once

#include <string>

namespace talmo {

struct Door;

// Tells a caller whose screen has fewer than minLines lines and ends the run with 0.
[[noreturn]] void ScreenTooSmall(Door& door, int minLines);
// Lets the caller choose how output is rendered; keys is "12" or "1234".
void DisplayModeMenu(Door& door, const std::string& keys);

}  // namespace talmo
