// The screen-size check and the display-mode menu, shown before the main program's own work.
#pragma once

#include <cstdint>
#include <string>

namespace talmo {

struct Door;

// Tells a caller whose screen has fewer than minLines lines, waits for a key and ends the run
// with 0.
[[noreturn]] void ScreenTooSmall(Door& door, int minLines);

// Lets the caller choose how output is rendered from the offered keys (upper case, any of
// "Q01234CM"); a local session is offered "C" and "M" as well. Q ends the run with 0.
void DisplayModeMenu(Door& door, const std::string& keys);

// Colour or monochrome in ANSI (mode 2) or AVATAR (mode 3): the local screen's mode in a local
// session, the caller's emulation otherwise.
void ChooseEmulation(Door& door, bool colour, uint8_t mode);

}  // namespace talmo
