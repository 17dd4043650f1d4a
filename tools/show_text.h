// Text from the BBS's files on the SysOp's terminal: control bytes shown, never sent, and rows
// printed in aligned columns or as CSV.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talmo {

// The text with printable ASCII as it stands, control bytes as ^X (DEL as ^?) and bytes from
// 128 on as \xNN: a name or note may hold anything, and an escape sequence in it must not reach
// the terminal. Plain ASCII also keeps one character per column.
std::string ShownText(std::string_view text);
// The same, appended to out.
void AppendShownText(std::string_view text, std::string* out);

// A number as its decimal digits, made without a string of its own, and made again in the same
// place for the next row.
class Digits {
 public:
  explicit Digits(int64_t n) { Set(n); }
  // From the last two digits back, two at a time: a record's number has five at most, a level
  // three, and each step waits on the one before.
  void Set(int64_t n) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    start_ = sizeof digits_;
    while (magnitude >= 100) {
      const size_t pair = 2 * (magnitude % 100);
      magnitude /= 100;
      start_ -= 2;
      digits_[start_] = kPairs[pair];
      digits_[start_ + 1] = kPairs[pair + 1];
    }
    if (magnitude >= 10) {
      start_ -= 2;
      digits_[start_] = kPairs[2 * magnitude];
      digits_[start_ + 1] = kPairs[2 * magnitude + 1];
    } else {
      digits_[--start_] = static_cast<char>('0' + magnitude);
    }
    if (n < 0) digits_[--start_] = '-';
  }
  operator std::string_view() const {
    return std::string_view(digits_ + start_, sizeof digits_ - start_);
  }

 private:
  char digits_[24];
  size_t start_ = sizeof digits_;
};

// Lines of cells in aligned columns, two blanks apart, each as wide as its widest cell; the last
// is not padded, and no line ends in blanks. The lines are written into a text made long enough
// for all of them at once and cut to what was written at the end.
class AlignedLines {
 public:
  // Columns whose index is in rightAligned are padded on the left (numbers).
  AlignedLines(size_t columns, std::span<const size_t> rightAligned);
  // Columns c with rightAligned[c] set are padded on the left; widths are those measured so far.
  AlignedLines(std::vector<uint8_t> rightAligned, std::vector<size_t> widths)
      : rightAligned_(std::move(rightAligned)), widths_(std::move(widths)) {}

  // Widens each column to its cell of the row as shown through ShownText; tells whether every
  // cell is shown as it stands, so that the row can be written without being looked at again.
  bool Measure(std::span<const std::string_view> row);
  // The most bytes that lines lines take at the widths measured.
  size_t MostBytes(size_t lines) const;
  // Room at the end of out for lines more lines, at the widths measured.
  void Begin(std::string* out, size_t lines);
  // One line: the cells shown through ShownText where show is set, else as they stand.
  void Write(std::span<const std::string_view> row, bool show);
  // Cuts out to the lines written.
  void End();

 private:
  std::vector<uint8_t> rightAligned_;
  std::vector<size_t> widths_;
  std::string* out_ = nullptr;
  char* to_ = nullptr;
};

// Rows under a header in aligned columns, written straight into a text without being kept,
// every cell shown through ShownText: for the thousands of rows of an audit, made from texts
// already at hand. rowAt(k, cells) puts the cells of row k into cells[0] to
// cells[header.size() - 1]; it is asked for each row twice, once to measure the columns (when the
// rows are made) and once to write them, and the cells need to last only until it is asked
// again. Each cell is looked at once to tell whether it is shown as it stands: a row whose cells
// all are goes across as it is.
template <typename RowAt>
class AlignedRows {
 public:
  AlignedRows(std::span<const std::string_view> header, std::span<const size_t> rightAligned,
              size_t rows, const RowAt& rowAt)
      : header_(header),
        rows_(rows),
        rowAt_(rowAt),
        lines_(header.size(), rightAligned),
        cells_(header.size()),
        plain_(rows) {
    lines_.Measure(header);
    for (size_t k = 0; k < rows; ++k) {
      rowAt_(k, cells_.data());
      plain_[k] = lines_.Measure(cells_);
    }
  }

  // The most bytes that the header and the rows take.
  size_t MostBytes() const { return lines_.MostBytes(rows_ + 1); }

  void AppendTo(std::string* out) {
    lines_.Begin(out, rows_ + 1);
    lines_.Write(header_, false);
    for (size_t k = 0; k < rows_; ++k) {
      rowAt_(k, cells_.data());
      lines_.Write(cells_, !plain_[k]);
    }
    lines_.End();
  }

 private:
  std::span<const std::string_view> header_;
  size_t rows_;
  RowAt rowAt_;
  AlignedLines lines_;
  std::vector<std::string_view> cells_;
  // Whether every cell of row k is shown as it stands, as measured.
  std::vector<uint8_t> plain_;
};

// Rows under a header; every cell is shown through ShownText. The cells are kept one after
// another in one text, so that a table of thousands of rows (an audit's) costs little more than
// its bytes.
class TextTable {
 public:
  // Columns whose index is in rightAligned are padded on the left (numbers).
  explicit TextTable(std::vector<std::string> header, const std::vector<size_t>& rightAligned = {});

  // Room for rows more rows whose cells take about cellBytes bytes in all, as shown.
  void Reserve(size_t rows, size_t cellBytes);
  // A row with fewer cells than the header is filled with empty ones; cells past the header's
  // are dropped.
  void Add(std::span<const std::string_view> row);
  void Add(std::initializer_list<std::string_view> row) { Add({row.begin(), row.size()}); }
  bool Empty() const { return ends_.size() == columns_; }

  // Columns two blanks apart, each as wide as its widest cell; the last is not padded, and no
  // line ends in blanks.
  std::string Text() const;
  // The same, appended to out.
  void AppendText(std::string* out) const;
  // Comma-separated, the header first; a cell with a comma or a quote is quoted.
  std::string Csv() const;

 private:
  std::string_view Cell(size_t i) const;

  size_t columns_;
  std::vector<uint8_t> rightAligned_;
  std::vector<size_t> widths_;
  // The header's cells and then each row's, as shown; ends_[i] is where cell i ends in cells_.
  std::string cells_;
  std::vector<size_t> ends_;
};

}  // namespace talmo
