// The screen side of the harness: libvterm reads the bytes, iconv decodes code page 437.
#include <iconv.h>
#include <vterm.h>

#include <cstring>
#include <stdexcept>

#include "tests/harness/harness.h"

namespace talmo::harness {

namespace {

void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

std::string CellText(const VTermScreenCell& cell) {
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    AppendUtf8(cell.chars[i], &text);
  }
  return text;
}

std::string LineText(const VTermScreenCell* cells, int columns) {
  std::string line;
  for (int column = 0; column < columns; ++column) {
    std::string text = CellText(cells[column]);
    line += text.empty() ? " " : text;
    if (cells[column].width > 1) column += cells[column].width - 1;
  }
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

int ColourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -1;
}

// ANSI colour order (red first) to PC order (blue first).
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

int Cell::PcForeground() const {
  int colour = foreground < 0 ? 7 : kAnsiToPc[foreground & 7] + (foreground & 8);
  if (bold) colour |= 8;
  return colour;
}

int Cell::PcBackground() const { return background < 0 ? 0 : kAnsiToPc[background & 7]; }

struct Screen::Vt {
  VTerm* term = nullptr;
  VTermScreen* screen = nullptr;
  iconv_t cp437 = reinterpret_cast<iconv_t>(-1);
  VTermScreenCallbacks callbacks{};

  static int PushLine(int columns, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<Screen*>(user);
    self->scrollback_.push_back(LineText(cells, columns));
    return 1;
  }
  static void Output(const char* bytes, size_t length, void* user) {
    static_cast<Screen*>(user)->answers_.append(bytes, length);
  }
};

Screen::Screen(int rows, int columns, Charset charset)
    : vt_(std::make_unique<Vt>()), charset_(charset), rows_(rows), columns_(columns) {
  vt_->term = vterm_new(rows, columns);
  vterm_set_utf8(vt_->term, 1);
  vterm_output_set_callback(vt_->term, &Vt::Output, this);
  vt_->screen = vterm_obtain_screen(vt_->term);
  vt_->callbacks.sb_pushline = &Vt::PushLine;
  vterm_screen_set_callbacks(vt_->screen, &vt_->callbacks, this);
  vterm_screen_reset(vt_->screen, 1);
  if (charset_ == Charset::kCp437) {
    vt_->cp437 = iconv_open("UTF-8", "IBM437");
    if (vt_->cp437 == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error("iconv has no IBM437 (code page 437) table");
    }
  }
}

Screen::~Screen() {
  if (vt_->cp437 != reinterpret_cast<iconv_t>(-1)) iconv_close(vt_->cp437);
  vterm_free(vt_->term);
}

void Screen::Feed(std::string_view bytes) {
  if (charset_ == Charset::kUtf8) {
    // Hold back a character split between two writes until its last byte comes.
    std::string text = pendingUtf8_ + std::string(bytes);
    pendingUtf8_.clear();
    size_t lead = text.size();
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
      uint8_t b = static_cast<uint8_t>(text[text.size() - back]);
      if ((b & 0xC0) == 0x80) continue;
      size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (need > back) lead = text.size() - back;
      break;
    }
    pendingUtf8_ = text.substr(lead);
    vterm_input_write(vt_->term, text.data(), lead);
    return;
  }
  // One byte is one character in code page 437, so a chunk never splits a character.
  std::string decoded(bytes.size() * 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* out = decoded.data();
  size_t outLeft = decoded.size();
  iconv(vt_->cp437, &in, &inLeft, &out, &outLeft);
  decoded.resize(decoded.size() - outLeft);
  vterm_input_write(vt_->term, decoded.data(), decoded.size());
}

std::string Screen::Row(int row) const {
  std::vector<VTermScreenCell> cells(static_cast<size_t>(columns_));
  for (int column = 0; column < columns_; ++column) {
    vterm_screen_get_cell(vt_->screen, VTermPos{row, column}, &cells[static_cast<size_t>(column)]);
  }
  return LineText(cells.data(), columns_);
}

std::string Screen::Text() const {
  std::string text;
  for (int row = 0; row < rows_; ++row) text += Row(row) + "\n";
  return text;
}

bool Screen::Contains(std::string_view text) const {
  if (Find(text)) return true;
  for (const std::string& line : scrollback_) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::pair<int, int>> Screen::Find(std::string_view text) const {
  for (int row = 0; row < rows_; ++row) {
    // Columns count cells, so walk the row cell by cell to turn a byte offset into a column.
    std::string line;
    std::vector<int> columnOfByte;
    for (int column = 0; column < columns_; ++column) {
      VTermScreenCell cell;
      vterm_screen_get_cell(vt_->screen, VTermPos{row, column}, &cell);
      std::string part = CellText(cell);
      if (part.empty()) part = " ";
      for (size_t i = 0; i < part.size(); ++i) columnOfByte.push_back(column);
      line += part;
      if (cell.width > 1) column += cell.width - 1;
    }
    size_t at = line.find(text);
    if (at != std::string::npos) return std::make_pair(row, columnOfByte[at]);
  }
  return std::nullopt;
}

Cell Screen::At(int row, int column) const {
  VTermScreenCell raw;
  vterm_screen_get_cell(vt_->screen, VTermPos{row, column}, &raw);
  Cell cell;
  cell.text = CellText(raw);
  cell.foreground = ColourIndex(raw.fg, true);
  cell.background = ColourIndex(raw.bg, false);
  cell.bold = raw.attrs.bold != 0;
  cell.blink = raw.attrs.blink != 0;
  cell.reverse = raw.attrs.reverse != 0;
  return cell;
}

std::pair<int, int> Screen::Cursor() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_->term), &position);
  return {position.row, position.col};
}

std::string Screen::TakeAnswers() {
  std::string answers;
  answers.swap(answers_);
  return answers;
}

}  // namespace talmo::harness
