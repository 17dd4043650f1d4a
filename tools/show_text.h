// Text from the BBS's files on the SysOp's terminal: control bytes shown, never sent, and rows
// printed in aligned columns or as CSV.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talmo {

// The text with printable ASCII as it stands, control bytes as ^X (DEL as ^?) and bytes from
// 128 on as \xNN: a name or note may hold anything, and an escape sequence in it must not reach
// the terminal. Plain ASCII also keeps one character per column.
std::string ShownText(std::string_view text);
// The same, appended to out.
void AppendShownText(std::string_view text, std::string* out);

// Rows under a header; every cell is shown through ShownText. The cells are kept one after
// another in one text, so that a table of thousands of rows (an audit's) costs little more than
// its bytes.
class TextTable {
 public:
  // Columns whose index is in rightAligned are padded on the left (numbers).
  explicit TextTable(std::vector<std::string> header, std::vector<size_t> rightAligned = {});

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
