#include "doorkit/terminal/local_screen.h"

namespace talmo {

std::string LocalScreen::RowText(int row) const {
  std::string text;
  if (row < 1 || row > kRows) return text;
  for (int col = 0; col < kColumns; ++col)
    text += static_cast<char>(cells[static_cast<size_t>((row - 1) * kColumns + col)].character);
  return text;
}

}  // namespace talmo
