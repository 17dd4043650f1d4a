#include "doorkit/terminal/local_screen.h"

#include <algorithm>

namespace talmo {
namespace {

// The characters the screen acts on instead of showing.
bool IsControl(char c) { return c == '\a' || c == '\b' || c == '\n' || c == '\r'; }

}  // namespace

std::string LocalScreen::RowText(int row) const {
  std::string text;
  if (row < 1 || row > kRows) return text;
  for (int column = 1; column <= kColumns; ++column)
    text += static_cast<char>(At(column, row).character);
  return text;
}

const LocalScreen::Cell& LocalScreen::At(int column, int row) const {
  return cells[static_cast<size_t>((row - 1) * kColumns + (column - 1))];
}

LocalScreen::Cell& LocalScreen::CellAt(int column, int row) {
  return cells[static_cast<size_t>((row - 1) * kColumns + (column - 1))];
}

void LocalScreen::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom)
    return;
  windowLeft = left;
  windowTop = top;
  windowRight = right;
  windowBottom = bottom;
  cursorColumn = left;
  cursorRow = top;
}

void LocalScreen::GotoXY(int column, int row) {
  int absoluteColumn = windowLeft + column - 1;
  int absoluteRow = windowTop + row - 1;
  if (column < 1 || row < 1 || absoluteColumn > windowRight || absoluteRow > windowBottom) return;
  cursorColumn = absoluteColumn;
  cursorRow = absoluteRow;
}

void LocalScreen::ClearWindow() {
  const Cell blank{' ', attr};
  const size_t width = static_cast<size_t>(windowRight - windowLeft + 1);
  for (int row = windowTop; row <= windowBottom; ++row)
    std::fill_n(&CellAt(windowLeft, row), width, blank);
  cursorColumn = windowLeft;
  cursorRow = windowTop;
}

void LocalScreen::ClearEol() {
  for (int column = cursorColumn; column <= windowRight; ++column)
    CellAt(column, cursorRow) = {' ', attr};
}

void LocalScreen::ScrollWindowUp() {
  for (int row = windowTop; row < windowBottom; ++row)
    for (int column = windowLeft; column <= windowRight; ++column)
      CellAt(column, row) = CellAt(column, row + 1);
  for (int column = windowLeft; column <= windowRight; ++column)
    CellAt(column, windowBottom) = {' ', attr};
}

void LocalScreen::LineFeed() {
  if (cursorRow < windowBottom) {
    ++cursorRow;
  } else {
    ScrollWindowUp();
  }
}

void LocalScreen::Write(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    switch (text[at]) {
      case '\a':
        ++pendingBells;
        break;
      case '\b':
        if (cursorColumn > windowLeft) --cursorColumn;
        break;
      case '\n':
        LineFeed();
        break;
      case '\r':
        cursorColumn = windowLeft;
        break;
      default: {
        // Ordinary characters go in as a run, up to a control character or the window's edge.
        const size_t room = static_cast<size_t>(std::max(windowRight - cursorColumn + 1, 1));
        const size_t end = std::min(text.size(), at + room);
        size_t stop = at + 1;
        while (stop < end && !IsControl(text[stop])) ++stop;
        const size_t count = stop - at;
        Cell* cell = &CellAt(cursorColumn, cursorRow);
        const uint8_t cellAttr = attr;
        for (size_t i = 0; i < count; ++i) cell[i] = {static_cast<uint8_t>(text[at + i]), cellAttr};
        at = stop;
        cursorColumn += static_cast<int>(count);
        if (cursorColumn > windowRight) {
          cursorColumn = windowLeft;
          LineFeed();
        }
        continue;
      }
    }
    ++at;
  }
}

}  // namespace talmo
