// Text from the BBS's files on the SysOp's terminal: control bytes shown, never sent, and rows
// printed in aligned columns or as CSV.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talmo {

// The text with printable ASCII as it stands, control bytes as ^X (DEL as ^?) and bytes from
// 128 on as \xNN, or for a terminal that reads UTF-8 (utf8) as their code page 437 characters:
// a name or note may hold anything, and an escape sequence in it must not reach the terminal.
// Every character takes one column.
std::string ShownText(std::string_view text, bool utf8 = false);

// One CSV line of the cells, each shown through ShownText, appended to out; a cell with a comma
// or a quote is quoted.
void AppendCsvLine(std::span<const std::string_view> cells, std::string* out);

// Rows under a header; every cell is shown through ShownText.
class TextTable {
 public:
  // Columns whose index is in rightAligned are padded on the left (numbers).
  explicit TextTable(std::vector<std::string> header, std::vector<size_t> rightAligned = {},
                     bool utf8 = false);

  // A row with fewer cells than the header is filled with empty ones; cells past the header's
  // are dropped.
  void Add(std::span<const std::string_view> row);
  void Add(std::initializer_list<std::string_view> row) { Add({row.begin(), row.size()}); }
  bool Empty() const { return rows_.empty(); }

  // Columns two blanks apart, each as wide as its widest cell; the last is not padded, and no
  // line ends in blanks.
  std::string Text() const;
  // Comma-separated, the header first.
  std::string Csv() const;

 private:
  std::vector<std::string> header_;
  std::vector<size_t> rightAligned_;
  bool utf8_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace talmo
