#include "tools/show_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace talmo {

namespace {

// Whether every character is printable ASCII, shown as it stands: nearly every text is, and goes
// across whole after this one look at it.
bool PrintableThroughout(std::string_view text) {
  // A word of characters at a time. Some byte is below 0x20 exactly where subtracting 0x20 from
  // each byte sets the top bit of one whose own is clear, and some byte is above 0x7E exactly
  // where adding 1 to each byte, or the byte itself, sets a top bit: a borrow or carry from one
  // byte to the next comes only from a byte that is found on its own.
  const auto outsideAny = []<typename Word>(const char* at, Word) {
    constexpr Word kOnes = static_cast<Word>(~Word{0} / 255), kTops = kOnes * 0x80;
    Word word;
    std::memcpy(&word, at, sizeof word);
    return ((((word - kOnes * 0x20) & ~word) | (word + kOnes) | word) & kTops) != 0;
  };
  const char* const end = text.data() + text.size();
  if (text.size() >= 8) {
    // The last eight overlap those before where the length is no multiple of eight.
    for (const char* at = text.data(); at + 8 <= end; at += 8)
      if (outsideAny(at, uint64_t{})) return false;
    return !outsideAny(end - 8, uint64_t{});
  }
  // Four and the last four, which overlap for fewer than eight.
  if (text.size() >= 4)
    return !outsideAny(text.data(), uint32_t{}) && !outsideAny(end - 4, uint32_t{});
  // A byte below 0x20 wraps around past 0x5E in the subtraction, as DEL and above lie past it.
  return std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<uint8_t>(static_cast<uint8_t>(c) - 0x20) >= 0x5F;
  });
}

}  // namespace

void AppendShownText(std::string_view text, std::string* out) {
  static const char* digits = "0123456789ABCDEF";
  const auto printable = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x7F;
  };
  if (PrintableThroughout(text)) {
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

TextTable::TextTable(std::vector<std::string> header, const std::vector<size_t>& rightAligned)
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
  AlignedLines lines(rightAligned_, widths_);
  lines.Begin(out, ends_.size() / columns_);
  std::vector<std::string_view> row(columns_);
  for (size_t i = 0; i < ends_.size(); i += columns_) {
    for (size_t c = 0; c < columns_; ++c) row[c] = Cell(i + c);
    lines.Write(row, false);
  }
  lines.End();
}

AlignedLines::AlignedLines(size_t columns, std::span<const size_t> rightAligned)
    : rightAligned_(columns), widths_(columns) {
  for (size_t c : rightAligned)
    if (c < columns) rightAligned_[c] = true;
}

bool AlignedLines::Measure(std::span<const std::string_view> row) {
  bool printable = true;
  for (size_t c = 0; c < widths_.size() && c < row.size(); ++c) {
    const std::string_view cell = row[c];
    size_t length = cell.size();
    if (!PrintableThroughout(cell)) {
      printable = false;
      length = ShownText(cell).size();
    }
    widths_[c] = std::max(widths_[c], length);
  }
  return printable;
}

// Every line is laid out on blanks as long as it can be: each cell goes straight into place, and
// padding is a step over blanks already there. Everything from the next character to be written
// on stays blank throughout.
size_t AlignedLines::MostBytes(size_t lines) const {
  size_t lineWidth = 1;
  for (size_t width : widths_) lineWidth += width + 2;
  return lineWidth * lines;
}

void AlignedLines::Begin(std::string* out, size_t lines) {
  const size_t start = out->size();
  out->resize(start + MostBytes(lines), ' ');
  out_ = out;
  to_ = out->data() + start;
}

void AlignedLines::Write(std::span<const std::string_view> row, bool show) {
  char* const line = to_;
  const size_t columns = widths_.size();
  std::string shown;
  for (size_t c = 0; c < columns; ++c) {
    std::string_view cell = c < row.size() ? row[c] : std::string_view();
    if (show && !PrintableThroughout(cell)) {
      shown = ShownText(cell);
      cell = shown;
    }
    const bool last = c + 1 == columns;
    const size_t pad = widths_[c] - cell.size();
    if (rightAligned_[c]) to_ += pad;
    to_ = std::copy(cell.begin(), cell.end(), to_);
    if (!last) to_ += (rightAligned_[c] ? 0 : pad) + 2;
  }
  // A last cell that is empty, or ends in blanks, leaves none at the end of the line.
  while (to_ > line && to_[-1] == ' ') --to_;
  *to_++ = '\n';
}

void AlignedLines::End() { out_->resize(static_cast<size_t>(to_ - out_->data())); }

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
