// For tests: an independent terminal emulator (libvterm, when installed) that reads what the
// local renderer wrote, 80 x 25, UTF-8.
#pragma once

#ifdef TALMO_HAVE_VTERM
#include <vterm.h>

#include <string>

#include "doorkit/terminal/local_render.h"
#include "doorkit/terminal/local_screen.h"

namespace talmo {

// What an independent terminal emulator makes of the renderer's bytes.
class Emulator {
 public:
  Emulator() : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  VTermScreenCell Cell(int column, int row) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  VTermPos Cursor() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  // The first cell whose character, colours or blink differ from the screen's, or "".
  std::string Mismatch(const LocalScreen& screen) {
    // ANSI colour index of each PC colour: PC counts blue-green-red, ANSI red-green-blue.
    static constexpr int kAnsiIndexOfPc[16] = {0, 4,  2,  6,  1, 5,  3,  7,
                                               8, 12, 10, 14, 9, 13, 11, 15};
    for (int row = 1; row <= LocalScreen::kRows; ++row) {
      for (int column = 1; column <= LocalScreen::kColumns; ++column) {
        const LocalScreen::Cell& want = screen.At(column, row);
        VTermScreenCell got = Cell(column, row);
        bool same = got.chars[0] == Cp437Glyph(want.character) && VTERM_COLOR_IS_INDEXED(&got.fg) &&
                    VTERM_COLOR_IS_INDEXED(&got.bg) &&
                    got.fg.indexed.idx == kAnsiIndexOfPc[want.attr & 0x0F] &&
                    got.bg.indexed.idx == kAnsiIndexOfPc[(want.attr >> 4) & 7] &&
                    (got.attrs.blink != 0) == ((want.attr & 0x80) != 0);
        if (!same) return "column " + std::to_string(column) + " row " + std::to_string(row);
      }
    }
    return "";
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace talmo
#endif
