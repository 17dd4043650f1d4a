/*
 * Turns raw bytes into printable text and lays rows of it out as aligned columns or CSV. Cells are
 * converted in Add and stored in their shown form, so Text measures exactly what it prints. Text
 * goes over the rows twice: first to find the column widths, then to write the lines with them.
 */
#include "tools/show_text.h"

#include <algorithm>

#include "doorkit/terminal/charset.h"

namespace talmo {

std::string ShownText(std::string_view text, bool utf8) {
  static const char* digits = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 128 on are negative and would pass for control bytes below.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      shown += c;
    } else if (b < 0x20) {
      shown += '^';
      // Adding 64 gives the caret character: ESC, 27, becomes 91, shown as ^[, and a zero byte ^@.
      shown += static_cast<char>('@' + b);
    } else if (b == 0x7F) {
      shown += "^?";
    } else if (utf8) {
      AppendUtf8(shown, Cp437Glyph(b));
    } else {
      shown += "\\x";
      shown += digits[b >> 4];
      shown += digits[b & 15];
    }
  }
  return shown;
}

void AppendCsvLine(std::span<const std::string_view> cells, std::string* out) {
  for (size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) *out += ',';
    const std::string cell = ShownText(cells[c]);
    // Line breaks need no quoting: ShownText has already made CR and LF into ^M and ^J.
    if (cell.find_first_of(",\"") == std::string::npos) {
      *out += cell;
      continue;
    }
    *out += '"';
    for (char ch : cell) {
      if (ch == '"') *out += '"';
      *out += ch;
    }
    *out += '"';
  }
  *out += '\n';
}

TextTable::TextTable(std::vector<std::string> header, std::vector<size_t> rightAligned, bool utf8)
    : header_(std::move(header)), rightAligned_(std::move(rightAligned)), utf8_(utf8) {}

namespace {

// The columns a shown cell takes: one per character, a UTF-8 character being several bytes.
size_t Columns(const std::string& cell) {
  // Continuation bytes, 10xxxxxx, are skipped: C3 A9 counts as one column.
  return static_cast<size_t>(std::ranges::count_if(
      cell, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void TextTable::Add(std::span<const std::string_view> row) {
  // Sized by the header, so that Text can index a row by any header column.
  std::vector<std::string> cells(header_.size());
  for (size_t c = 0; c < cells.size() && c < row.size(); ++c) cells[c] = ShownText(row[c], utf8_);
  rows_.push_back(std::move(cells));
}

std::string TextTable::Text() const {
  std::vector<size_t> widths(header_.size());
  for (size_t c = 0; c < header_.size(); ++c) {
    widths[c] = Columns(header_[c]);
    for (const auto& row : rows_) widths[c] = std::max(widths[c], Columns(row[c]));
  }
  std::string text;
  auto line = [&](const std::vector<std::string>& row) {
    std::string out;
    for (size_t c = 0; c < row.size(); ++c) {
      const bool last = c + 1 == row.size();
      // Cannot wrap below zero, as the width is the maximum over these same cells: width 5 and a
      // cell of 2 columns give 3 blanks.
      const size_t pad = widths[c] - Columns(row[c]);
      const bool right = std::ranges::find(rightAligned_, c) != rightAligned_.end();
      if (right) out.append(pad, ' ');
      out += row[c];
      if (!right && !last) out.append(pad, ' ');
      if (!last) out += "  ";
    }
    // A last cell that is empty, or ends in blanks, leaves none at the end of the line.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    text += out;
    text += '\n';
  };
  line(header_);
  for (const auto& row : rows_) line(row);
  return text;
}

std::string TextTable::Csv() const {
  // The cells are shown already, and showing a shown text changes nothing.
  std::string text;
  auto line = [&](const std::vector<std::string>& row) {
    // These views point into the row's strings, which outlive the call.
    const std::vector<std::string_view> cells(row.begin(), row.end());
    AppendCsvLine(cells, &text);
  };
  line(header_);
  for (const auto& row : rows_) line(row);
  return text;
}

}  // namespace talmo
