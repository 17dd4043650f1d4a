#include "tools/show_text.h"

#include <algorithm>

namespace talmo {

void AppendShownText(std::string_view text, std::string* out) {
  static const char* digits = "0123456789ABCDEF";
  const auto printable = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x7F;
  };
  // Nearly every text is printable throughout, and goes across whole after one look at it.
  // (A byte below 0x20 wraps around past 0x5E in the subtraction, as DEL and above lie past it.)
  uint8_t outside = 0;
  for (char c : text) outside |= static_cast<uint8_t>(static_cast<uint8_t>(c) - 0x20) >= 0x5F;
  if (outside == 0) {
    out->append(text);
    return;
  }
  for (size_t at = 0; at < text.size();) {
    // Printable runs, nearly all of any text, go across whole.
    const size_t end = static_cast<size_t>(
        std::find_if_not(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), printable) -
        text.begin());
    out->append(text.substr(at, end - at));
    if (end == text.size()) break;
    const auto b = static_cast<unsigned char>(text[end]);
    if (b < 0x20) {
      *out += '^';
      *out += static_cast<char>('@' + b);
    } else if (b == 0x7F) {
      *out += "^?";
    } else {
      *out += "\\x";
      *out += digits[b >> 4];
      *out += digits[b & 15];
    }
    at = end + 1;
  }
}

std::string ShownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  AppendShownText(text, &shown);
  return shown;
}

TextTable::TextTable(std::vector<std::string> header, std::vector<size_t> rightAligned)
    : columns_(header.size()), rightAligned_(header.size()), widths_(header.size()) {
  for (size_t c : rightAligned)
    if (c < columns_) rightAligned_[c] = true;
  for (size_t c = 0; c < columns_; ++c) {
    cells_ += header[c];
    ends_.push_back(cells_.size());
    widths_[c] = header[c].size();
  }
}

void TextTable::Reserve(size_t rows, size_t cellBytes) {
  cells_.reserve(cells_.size() + cellBytes);
  ends_.reserve(ends_.size() + rows * columns_);
}

void TextTable::Add(std::span<const std::string_view> row) {
  auto cell = row.begin();
  for (size_t c = 0; c < columns_; ++c) {
    const size_t start = cells_.size();
    if (cell != row.end()) AppendShownText(*cell++, &cells_);
    ends_.push_back(cells_.size());
    widths_[c] = std::max(widths_[c], cells_.size() - start);
  }
}

std::string_view TextTable::Cell(size_t i) const {
  const size_t start = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(cells_).substr(start, ends_[i] - start);
}

std::string TextTable::Text() const {
  std::string text;
  AppendText(&text);
  return text;
}

void TextTable::AppendText(std::string* out) const {
  if (columns_ == 0) return;
  // Every line as long as it can be, laid out on blanks, and cut to what was written at the
  // end: each cell goes straight into place, and padding is a step over blanks already there.
  // Everything from the next character to be written on stays blank throughout.
  size_t lineWidth = 1;
  for (size_t width : widths_) lineWidth += width + 2;
  const size_t start = out->size();
  out->resize(start + lineWidth * (ends_.size() / columns_), ' ');
  char* const begin = out->data();
  char* to = begin + start;
  for (size_t i = 0; i < ends_.size(); i += columns_) {
    char* const line = to;
    for (size_t c = 0; c < columns_; ++c) {
      const std::string_view cell = Cell(i + c);
      const bool last = c + 1 == columns_;
      const size_t pad = widths_[c] - cell.size();
      if (rightAligned_[c]) to += pad;
      to = std::copy(cell.begin(), cell.end(), to);
      if (!last) to += (rightAligned_[c] ? 0 : pad) + 2;
    }
    // A last cell that is empty, or ends in blanks, leaves none at the end of the line.
    while (to > line && to[-1] == ' ') --to;
    *to++ = '\n';
  }
  out->resize(static_cast<size_t>(to - begin));
}

std::string TextTable::Csv() const {
  std::string text;
  text.reserve(cells_.size() + ends_.size() + 64);
  for (size_t i = 0; i < ends_.size(); ++i) {
    const size_t c = i % columns_;
    if (c > 0) text += ',';
    const std::string_view cell = Cell(i);
    if (cell.find_first_of(",\"") == std::string_view::npos) {
      text += cell;
    } else {
      text += '"';
      for (char ch : cell) {
        if (ch == '"') text += '"';
        text += ch;
      }
      text += '"';
    }
    if (c + 1 == columns_) text += '\n';
  }
  return text;
}

}  // namespace talmo
