/*
 * Turns the virtual screen into terminal bytes by comparing each cell with the copy in
 * LocalRenderState and emitting only differences. That state is updated while the bytes are built,
 * so the returned string must reach the terminal whole and in order, or later calls will skip
 * cells it never showed.
 */
#include "doorkit/terminal/local_render.h"

#include "doorkit/terminal/terminal_bytes.h"

namespace talmo {
namespace {

bool SameCell(const LocalScreen::Cell& a, const LocalScreen::Cell& b) { return a == b; }

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

std::string Cp437ToTerminal(std::string_view text, bool utf8) {
  return utf8 ? Cp437ToUtf8(text) : std::string(text);
}

std::string AttributeSequence(uint8_t attr) {
  // The leading 0 resets the terminal first, so a blink set by an earlier attribute ends here. Bit
  // 7 is blink, hence the background index keeps three bits: 9Eh gives foreground 14, background 1
  // and blink.
  int foreground = AnsiColour[attr & 0x0F] + ((attr & 0x08) ? 60 : 0);
  int background = AnsiColour[(attr >> 4) & 7] + 10;
  std::string sequence = "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background);
  if (attr & 0x80) sequence += ";5";
  return sequence + "m";
}

std::string RenderScreenChanges(LocalRenderState& state, LocalScreen& screen, bool utf8) {
  std::string out;
  auto putGlyph = [&out, utf8](uint8_t character) {
    if (utf8) {
      AppendUtf8(out, Cp437Glyph(character));
    } else if (character < 0x20 || character == 0x7F) {
      // A terminal without UTF-8 would act on control codes: show them as blanks.
      out += ' ';
    } else {
      out += static_cast<char>(character);
    }
  };
  for (int row = 1; row <= LocalScreen::kRows; ++row) {
    for (int column = 1; column <= LocalScreen::kColumns; ++column) {
      size_t index = static_cast<size_t>((row - 1) * LocalScreen::kColumns + (column - 1));
      const LocalScreen::Cell& cell = screen.cells[index];
      if (state.shownValid && SameCell(state.shown[index], cell)) continue;
      // Changed cells at columns 5, 6 and 9 cost two moves, since writing column 5 already leaves
      // the cursor at 6.
      if (state.cursorRow != row || state.cursorColumn != column) out += CursorTo(row, column);
      // The unknown value -1 equals no cell's attribute, so the first cell drawn sets it.
      if (state.attr != cell.attr) {
        out += AttributeSequence(cell.attr);
        state.attr = cell.attr;
      }
      putGlyph(cell.character);
      state.shown[index] = cell;
      // After the last column the terminal holds its cursor in a pending wrap: treat it as unknown.
      state.cursorRow = column < LocalScreen::kColumns ? row : 0;
      state.cursorColumn = column < LocalScreen::kColumns ? column + 1 : 0;
    }
  }
  state.shownValid = true;
  if (state.cursorRow != screen.cursorRow || state.cursorColumn != screen.cursorColumn) {
    out += CursorTo(screen.cursorRow, screen.cursorColumn);
    state.cursorRow = screen.cursorRow;
    state.cursorColumn = screen.cursorColumn;
  }
  // BEL moves no cursor, so the position just recorded still holds.
  out.append(static_cast<size_t>(screen.pendingBells), '\a');
  screen.pendingBells = 0;
  return out;
}

}  // namespace talmo
