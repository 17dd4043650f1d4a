// The direct console mode: an 80 x 25 virtual text screen (character and attribute per cell, a
// window, a cursor) that tests read and that is drawn onto the real terminal, changed cells only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace talmo {

struct LocalScreen {
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  struct Cell {
    uint8_t character = ' ';
    uint8_t attr = 7;
  };
  std::array<Cell, kColumns * kRows> cells{};
  // Window and cursor, 1-based absolute screen coordinates.
  int windowLeft = 1, windowTop = 1, windowRight = 80, windowBottom = 25;
  int cursorColumn = 1, cursorRow = 1;
  uint8_t attr = 7;

  // The characters of one row (1-25), 80 of them.
  std::string RowText(int row) const;
};

}  // namespace talmo
