// The direct console mode: an 80 x 25 virtual text screen (character and attribute per cell, a
// window, a cursor) that tests read and that is drawn onto the real terminal, changed cells only.
// It behaves as the PC console does: text wraps at the window's right edge and scrolls the
// window at its bottom; CR, LF, BS and BEL are acted on, every other byte is a glyph.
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
    bool operator==(const Cell&) const = default;
  };
  std::array<Cell, kColumns * kRows> cells{};
  // Window and cursor, 1-based absolute screen coordinates.
  int windowLeft = 1, windowTop = 1, windowRight = 80, windowBottom = 25;
  int cursorColumn = 1, cursorRow = 1;
  // The console's text attribute, used for written text and for cleared cells.
  uint8_t attr = 7;
  // Bells written and not yet passed on to the terminal.
  int pendingBells = 0;

  // The characters of one row (1-25), 80 of them.
  std::string RowText(int row) const;
  // The cell at an absolute column and row (1-based).
  const Cell& At(int column, int row) const;

  // Sets the window; a window that does not fit the screen is ignored. Homes the cursor.
  void SetWindow(int left, int top, int right, int bottom);
  // Cursor to (column, row) relative to the window; a position outside it is ignored.
  void GotoXY(int column, int row);
  // Fills the window with blanks in the current attribute and homes the cursor.
  void ClearWindow();
  // Blanks from the cursor to the window's right edge; the cursor stays.
  void ClearEol();
  // Writes text at the cursor.
  void Write(std::string_view text);

 private:
  Cell& CellAt(int column, int row);
  void LineFeed();
  void ScrollWindowUp();
};

}  // namespace talmo
