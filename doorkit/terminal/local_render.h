// Draws the virtual local screen onto a real terminal with ANSI sequences, changed cells only,
// and converts code page 437 text for a terminal that speaks UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/terminal/charset.h"
#include "doorkit/terminal/local_screen.h"

namespace talmo {

// What the real terminal shows, as far as the renderer knows.
struct LocalRenderState {
  std::array<LocalScreen::Cell, LocalScreen::kColumns * LocalScreen::kRows> shown{};
  // False until the whole screen has been drawn once (or after something else wrote to it).
  bool shownValid = false;
  // The terminal's cursor and attribute; 0 and -1 mean unknown.
  int cursorColumn = 0, cursorRow = 0;
  int attr = -1;
};

// Text for the terminal: bytes below 80h pass as they are (control codes keep acting), the
// others become the UTF-8 form of their code page 437 character when utf8 is set.
std::string Cp437ToTerminal(std::string_view text, bool utf8);

// The ANSI attribute of a PC text attribute: bright colours as 90-97, blink as 5.
std::string AttributeSequence(uint8_t attr);

// The bytes that bring the terminal from what it shows to the screen, ending with the cursor at
// the screen's cursor and the bells written since the last call; records the new state.
std::string RenderScreenChanges(LocalRenderState& state, LocalScreen& screen, bool utf8);

}  // namespace talmo
