#include "tools/show_text.h"

#include <algorithm>

namespace talmo {

std::string ShownText(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      shown += c;
    } else if (b < 0x20) {
      shown += '^';
      shown += static_cast<char>('@' + b);
    } else if (b == 0x7F) {
      shown += "^?";
    } else {
      shown += "\\x";
      shown += digits[b >> 4];
      shown += digits[b & 15];
    }
  }
  return shown;
}

TextTable::TextTable(std::vector<std::string> header, std::vector<size_t> rightAligned)
    : header_(std::move(header)), rightAligned_(std::move(rightAligned)) {}

void TextTable::Add(std::vector<std::string> row) {
  row.resize(header_.size());
  for (std::string& cell : row) cell = ShownText(cell);
  rows_.push_back(std::move(row));
}

std::string TextTable::Text() const {
  std::vector<size_t> widths(header_.size());
  for (size_t c = 0; c < header_.size(); ++c) {
    widths[c] = header_[c].size();
    for (const auto& row : rows_) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text;
  auto line = [&](const std::vector<std::string>& row) {
    std::string out;
    for (size_t c = 0; c < row.size(); ++c) {
      const bool last = c + 1 == row.size();
      const size_t pad = widths[c] - row[c].size();
      const bool right =
          std::find(rightAligned_.begin(), rightAligned_.end(), c) != rightAligned_.end();
      if (right) out.append(pad, ' ');
      out += row[c];
      if (!right && !last) out.append(pad, ' ');
      if (!last) out += "  ";
    }
    // A last cell that is empty leaves no blanks at the end of the line.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    text += out;
    text += '\n';
  };
  line(header_);
  for (const auto& row : rows_) line(row);
  return text;
}

std::string TextTable::Csv() const {
  std::string text;
  auto line = [&](const std::vector<std::string>& row) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text += ',';
      const std::string& cell = row[c];
      if (cell.find_first_of(",\"") == std::string::npos) {
        text += cell;
        continue;
      }
      text += '"';
      for (char ch : cell) {
        if (ch == '"') text += '"';
        text += ch;
      }
      text += '"';
    }
    text += '\n';
  };
  line(header_);
  for (const auto& row : rows_) line(row);
  return text;
}

}  // namespace talmo
