#include "tools/show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "doorkit/testing/fixtures.h"
#include "tools/show_text.h"

namespace talmo {
namespace {

namespace fs = std::filesystem;

// Files held in memory by name; a name that is absent cannot be read.
struct Files : ShowHost {
  explicit Files(std::map<std::string, std::vector<uint8_t>> files) : byName(std::move(files)) {}

  struct File : ShowFile {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    // A device of no size that never ends, like /dev/zero.
    bool endless = false;
    int64_t Size() const override { return static_cast<int64_t>(bytes.size()); }
    Result Read(std::span<uint8_t> buffer, size_t* got) override {
      if (endless) {
        std::fill(buffer.begin(), buffer.end(), 0);
        *got = buffer.size();
        return Result::Ok();
      }
      *got = std::min(buffer.size(), bytes.size() - at);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), *got, buffer.begin());
      at += *got;
      return Result::Ok();
    }
  };
  std::unique_ptr<ShowFile> Open(const std::string& path, PathKind, OpenFailure* failure) override {
    auto found = byName.find(path);
    failure->missing = found == byName.end();
    if (failure->missing) {
      failure->error = path + ": No such file or directory";
      return nullptr;
    }
    auto file = std::make_unique<File>();
    file->bytes = found->second;
    file->endless = path == "/dev/zero";
    return file;
  }
  int TodayYear() override { return 2026; }
  bool Utf8Terminal() override { return utf8; }
  bool utf8 = false;

  ShowOutcome Run(const std::vector<std::string>& args) { return RunShow(args, *this); }

  std::map<std::string, std::vector<uint8_t>> byName;
};

void PutCounted(std::vector<uint8_t>& bytes, size_t offset, const std::string& text) {
  bytes[offset] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

// Two classic user records written by hand from the layout.
std::vector<uint8_t> ClassicUsers() {
  std::vector<uint8_t> file(2 * 1567, 0);
  PutCounted(file, 0, "SYSOP");
  PutCounted(file, 1567 + 0, "JOHN DOE");
  PutCounted(file, 1567 + 95, "612-555-1212");
  PutCounted(file, 1567 + 316, "Validated by TALMO.");
  file[1567 + 451] = 50;
  file[1567 + 452] = 40;
  // 823046400: 31 January 1996.
  file[1567 + 1559] = 0x00;
  file[1567 + 1560] = 0xD3;
  file[1567 + 1561] = 0x0E;
  file[1567 + 1562] = 0x31;
  return file;
}

TEST(ShowToolTest, ClassicUsersListedAndShown) {
  Files files{{{"USERS.DAT", ClassicUsers()}}};
  ShowOutcome list = files.Run({"users", "USERS.DAT"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("classic, 2 records"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("JOHN DOE"), std::string::npos);
  EXPECT_NE(list.out.find("50/40"), std::string::npos);
  EXPECT_NE(list.out.find("1996-01-31"), std::string::npos);
  EXPECT_NE(list.out.find("Validated by TALMO."), std::string::npos);
  ShowOutcome one = files.Run({"user", "USERS.DAT", "1"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_NE(one.out.find("Phone:           612-555-1212"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("Password:        (none)"), std::string::npos);
}

// Letters as letters and flags by their numbers, or by the groups a present-day BBS names them
// in; an empty set says so.
TEST(ShowToolTest, LettersAndFlagsAreSpelledOut) {
  std::vector<uint8_t> classic = ClassicUsers();
  const size_t john = 1567;
  classic[john + 370] = 0x01;  // flags 0, 12 and 21
  classic[john + 371] = 0x10;
  classic[john + 372] = 0x20;
  classic[john + 375] = 0x0A;  // letters A, C and Z
  classic[john + 378] = 0x04;
  std::vector<uint8_t> current(2 * 562, 0);
  PutCounted(current, 562, "ANN OTHER");
  current[562 + 553] = 0x06;  // AR flags A and B
  current[562 + 557] = 0x05;  // AC: restrictions 0 and 2, preference 12, exemption 23
  current[562 + 558] = 0x10;
  current[562 + 559] = 0x80;
  Files files{{{"USERS.DAT", classic}, {"NEW.DAT", current}}};
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {{"user", "USERS.DAT", "1"}, {"Flags:           0 12 21\n", "Letters:         A C Z\n"}},
      {{"user", "USERS.DAT", "0"}, {"Flags:           none\n", "Letters:         none\n"}},
      {{"user", "NEW.DAT", "1", "--format", "current"},
       {"AR flags:        A B\n",
        "AC flags:        restrictions 0 2, preferences 12, exemptions 23\n"}},
  };
  for (const auto& c : cases) {
    const ShowOutcome outcome = files.Run(c.args);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    for (const std::string& line : c.lines)
      EXPECT_NE(outcome.out.find(line), std::string::npos) << line << outcome.out;
  }
}

// A name in code page 437 reads as its letters on a UTF-8 terminal and as \xNN on any other;
// control bytes are shown, never sent, on both; the columns stay aligned either way.
TEST(ShowToolTest, CodePageTextIsShownInUtf8OnAUtf8Terminal) {
  std::vector<uint8_t> file = ClassicUsers();
  PutCounted(file, 1567, "Ren\x82 M\x81ller\x1B[2J");
  for (bool utf8 : {false, true}) {
    Files files{{{"USERS.DAT", file}}};
    files.utf8 = utf8;
    const std::string name = utf8 ? "Ren\xC3\xA9 M\xC3\xBCller^[[2J" : "Ren\\x82 M\\x81ller^[[2J";
    const ShowOutcome one = files.Run({"user", "USERS.DAT", "1"});
    EXPECT_NE(one.out.find("Name:            " + name + "\n"), std::string::npos) << one.out;
    // The phone column starts in one column on the header and on the row, counted in
    // characters.
    const ShowOutcome list = files.Run({"users", "USERS.DAT"});
    const auto column = [](const std::string& text, size_t at) {
      size_t columns = 0;
      for (size_t i = text.rfind('\n', at) + 1; i < at; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++columns;
      return columns;
    };
    const size_t header = list.out.find("Phone");
    const size_t phone = list.out.find("612-555-1212");
    ASSERT_NE(phone, std::string::npos) << list.out;
    EXPECT_EQ(column(list.out, header), column(list.out, phone)) << list.out;
  }
}

TEST(ShowToolTest, ClearErrorsOnShortForeignAndMissingFiles) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  Files files{{{"short", std::vector<uint8_t>(100)},
               {"odd", std::vector<uint8_t>(1000)},
               {"both", std::vector<uint8_t>(1567 * 562)},
               {"USERS.DAT", ClassicUsers()},
               {"list", std::vector<uint8_t>(146)}}};
  const Case cases[] = {
      {{"users", "short"}, "shorter than one user record"},
      {{"users", "odd"}, "not a whole number of user records"},
      {{"users", "both"}, "fits both layouts"},
      {{"users", "missing"}, "missing: No such file"},
      {{"user", "USERS.DAT", "2"}, "record 2 does not exist"},
      {{"config", "short"}, "too short for a RENEGADE.DAT"},
      {{"levels", "odd"}, "neither a classic RENEGADE.DAT nor a VALIDATE.DAT"},
      {{"bbslist", "list"}, "is not a BBS list"},
  };
  for (const Case& c : cases) {
    ShowOutcome outcome = files.Run(c.args);
    EXPECT_EQ(outcome.exitCode, 1) << c.args[1];
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
  // A wrong command line, whatever is wrong in it, is exit code 2 before any file is read.
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"frobnicate", "x"},
                                             {"user", "USERS.DAT", "x1"},
                                             {"user", "USERS.DAT"},
                                             {"users", "USERS.DAT", "--format", "weird"},
                                             {"audit", "missing", "--format=weird"},
                                             {"users", "USERS.DAT", "--bogus"},
                                             {"levels", "USERS.DAT", "--csv"}}) {
    const ShowOutcome outcome = files.Run(wrong);
    EXPECT_EQ(outcome.exitCode, 2) << wrong[0] << " " << wrong[1];
    EXPECT_NE(outcome.err.find("Usage: talmo-show"), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(files.Run({"users", "both", "--format", "classic"}).exitCode, 0);
}

TEST(ShowToolTest, BbsBaseEntries) {
  std::vector<uint8_t> file(145, 0);
  PutCounted(file, 0, "Eagle's Nest");
  PutCounted(file, 41, "6125551212");
  PutCounted(file, 54, "RENEGADE");
  PutCounted(file, 63, "28800");
  PutCounted(file, 69, "No Comment.");
  ShowOutcome outcome = Files{{{"BBSBASE.DAT", file}}}.Run({"bbslist", "BBSBASE.DAT"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("1. Eagle's Nest"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("Max baud: 28800"), std::string::npos);
}

// A list whose last record was cut short (a full disk under an older door, say) still shows its
// whole records, and says what it leaves out; its name tells which list it is.
TEST(ShowToolTest, BbsListWithAPartialLastRecordShowsTheWholeOnes) {
  std::vector<uint8_t> base(2 * 145 + 100, 0), list(595 + 7, 0);
  PutCounted(base, 0, "First Board");
  PutCounted(base, 145, "Second Board");
  list[0] = 1;
  PutCounted(list, 8, "Listed Board");
  Files files{{{"bbsbase.dat", base}, {"BBSLIST.DAT", list}}};
  const struct {
    const char* name;
    std::vector<std::string> texts;
  } cases[] = {
      {"bbsbase.dat",
       {"1. First Board", "2. Second Board",
        "The last 100 bytes are not a whole 145-byte record and are not shown."}},
      {"BBSLIST.DAT",
       {"1. Listed Board", "The last 7 bytes are not a whole 595-byte record and are not shown."}},
  };
  for (const auto& c : cases) {
    ShowOutcome outcome = files.Run({"bbslist", c.name});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    for (const std::string& text : c.texts)
      EXPECT_NE(outcome.out.find(text), std::string::npos) << outcome.out;
  }
}

std::vector<uint8_t> Fixture(const std::string& relative) {
  std::ifstream in(fs::path(TALMO_SHARED_FIXTURES) / "renegade-1.25" / relative, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ShowToolTest, PresentDayFilesOfARealInstall) {
  if (!fs::exists(fs::path(TALMO_SHARED_FIXTURES) / "renegade-1.25" / "RENEGADE.DAT")) {
    GTEST_SKIP() << TALMO_NO_FIXTURES_REASON;
  }
  Files files{{{"RENEGADE.DAT", Fixture("RENEGADE.DAT")},
               {"USERS.DAT", Fixture("DATA/USERS.DAT")},
               {"VALIDATE.DAT", Fixture("DATA/VALIDATE.DAT")},
               {"BBSLIST.DAT", Fixture("DATA/BBSLIST.DAT")}}};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{"config", "RENEGADE.DAT"},
       {"present-day", "A Renegade BBS", "1.25/DOS", "MultiNode:       on"}},
      {{"users", "USERS.DAT"},
       {"present-day, 2 records", "USERNAME (new-user template)", "RENEGADE SYSOP", "255/255"}},
      {{"user", "USERS.DAT", "1"}, {"Password:        (set)", "Phone:           000-000-0000"}},
      {{"levels", "VALIDATE.DAT"}, {"New User Validation", "Validated User", "50/50"}},
      {{"levels", "RENEGADE.DAT"}, {}},
      {{"bbslist", "BBSLIST.DAT"}, {"1. Darkrealms", "2. The Titantic BBS Telnet"}},
  };
  for (const Case& c : cases) {
    ShowOutcome outcome = files.Run(c.args);
    if (c.texts.empty()) {
      EXPECT_EQ(outcome.exitCode, 1);
      continue;
    }
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    for (const std::string& text : c.texts) {
      EXPECT_NE(outcome.out.find(text), std::string::npos) << text << "\n" << outcome.out;
    }
  }
}

TEST(ShowToolTest, CommandLineEdges) {
  Files files{{{"USERS.DAT", ClassicUsers()}}};
  ShowOutcome version = files.Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out,
            "talmo-show " TALMO_VERSION " - read-only views of a BBS's files for talmo\n");
  struct Case {
    std::vector<std::string> args;
    std::string errorLine;
  };
  const Case cases[] = {
      {{"frobnicate", "USERS.DAT"}, "talmo-show: unknown command 'frobnicate'\n"},
      {{"users", "USERS.DAT", "--colour"}, "talmo-show: unknown option '--colour'\n"},
      {{"users"}, "talmo-show: wrong number of arguments for users\n"},
      {{"users", "USERS.DAT", "--csv"}, "talmo-show: --csv and --config go with audit\n"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    ShowOutcome outcome = files.Run(c.args);
    EXPECT_EQ(outcome.exitCode, 2) << c.errorLine;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.errorLine + ShowUsage());
  }
}

TEST(ShowToolTest, NothingIsReadPastTheSizeAtOpening) {
  Files files{{{"/dev/zero", {}}}};
  for (const char* command : {"users", "audit"}) {
    ShowOutcome outcome = files.Run({command, "/dev/zero", "--format", "classic"});
    EXPECT_NE(outcome.out.find("0 records"), std::string::npos) << command << outcome.out;
  }
}

TEST(ShowToolTest, ForcedFormatThatDoesNotFitWarns) {
  // Five classic records hold nine present-day ones and a piece: junk unless the SysOp is told.
  std::vector<uint8_t> classic(5 * 1567, 0);
  std::vector<uint8_t> current(3 * 562, 0);
  Files files{{{"classic", classic}, {"current", current}}};
  struct Case {
    std::vector<std::string> args;
    std::string warning;
  };
  const Case cases[] = {
      {{"users", "classic", "--format", "current"},
       "talmo-show: warning: classic: 7835 bytes is not a whole number of present-day records "
       "(562 bytes each); it fits the classic layout\n"},
      {{"users", "current", "--format=classic"},
       "talmo-show: warning: current: 1686 bytes is not a whole number of classic records "
       "(1567 bytes each); it fits the present-day layout\n"},
      {{"users", "current", "--format", "classic", "--format", "current"}, ""},
      {{"users", "classic", "--format", "classic"}, ""},
  };
  for (const Case& c : cases) {
    ShowOutcome outcome = files.Run(c.args);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, c.warning);
  }
}

// The column at which the text starts on the line that holds it.
size_t ColumnOf(const std::string& text, const std::string& what) {
  size_t at = text.find(what);
  if (at == std::string::npos) return std::string::npos;
  size_t lineStart = text.rfind('\n', at);
  return lineStart == std::string::npos ? at : at - lineStart - 1;
}

TEST(ShowToolTest, BbsListValuesStartInOneColumn) {
  std::vector<uint8_t> file(2 * 595, 0);
  file[0] = 1;
  file[4] = 1;  // user 1, no SysOp's name
  PutCounted(file, 8, "Nameless Board");
  PutCounted(file, 70, "bbs.example.org");
  file[595] = 2;
  file[595 + 4] = 7;
  PutCounted(file, 595 + 8, "Named Board");
  PutCounted(file, 595 + 39, "Jo Smith");
  PutCounted(file, 595 + 292, "second line");
  ShowOutcome outcome = Files{{{"BBSLIST.DAT", file}}}.Run({"bbslist", "BBSLIST.DAT"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const size_t column = ColumnOf(outcome.out, "bbs.example.org");
  EXPECT_EQ(ColumnOf(outcome.out, "(user 1)"), column) << outcome.out;
  EXPECT_EQ(ColumnOf(outcome.out, "Jo Smith (user 7)"), column) << outcome.out;
  EXPECT_EQ(ColumnOf(outcome.out, "second line"), column) << outcome.out;
}

TEST(ShowToolTest, ControlBytesAreShownNeverSent) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"plain ^ text~", "plain ^ text~"},
      {std::string("\x1b[2J\a\0", 6), "^[[2J^G^@"},
      {"\x7f\x9b\x82\xff", "^?\\x9B\\x82\\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownText(c.text), c.shown);

  // An escape sequence stored in a name and a note, seen through every view of the record.
  std::vector<uint8_t> users = ClassicUsers();
  PutCounted(users, 1567 + 0, "EVIL\x1b]0;owned\a");
  PutCounted(users, 1567 + 316,
             "\x9b"
             "31m red");
  Files files{{{"USERS.DAT", users}}};
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"users", "USERS.DAT"}, {"user", "USERS.DAT", "1"}, {"audit", "USERS.DAT"}}) {
    ShowOutcome outcome = files.Run(args);
    EXPECT_NE(outcome.out.find("EVIL^[]0;owned^G"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("\\x9B31m red"), std::string::npos) << outcome.out;
    for (char c : outcome.out) {
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(c == '\n' || (b >= 0x20 && b < 0x7F)) << args[0] << ": byte " << int{b};
    }
  }
  // Columns line up after the longer shown name.
  ShowOutcome list = files.Run({"users", "USERS.DAT"});
  EXPECT_EQ(ColumnOf(list.out, "Phone"), ColumnOf(list.out, "612-555-1212")) << list.out;
}

TEST(ShowToolTest, CsvQuotesOnlyCellsThatNeedIt) {
  TextTable table({"record", "name", "note"});
  table.Add({"7", "Smith, John", "says \"hi\""});
  table.Add({"8", "Plain", ""});
  EXPECT_EQ(table.Csv(),
            "record,name,note\n"
            "7,\"Smith, John\",\"says \"\"hi\"\"\"\n"
            "8,Plain,\n");
}

// The table as first written: each cell shown on its own, the widths measured when the text is
// made, each line built and cut alone. The reference that the table kept in one text must match.
namespace reference {

std::string Shown(std::string_view text) {
  std::string shown;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    char escaped[8];
    if (b >= 0x20 && b < 0x7F) {
      shown += c;
    } else if (b < 0x20 || b == 0x7F) {
      shown += '^';
      shown += b == 0x7F ? '?' : static_cast<char>('@' + b);
    } else {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      shown += escaped;
    }
  }
  return shown;
}

using Rows = std::vector<std::vector<std::string>>;

std::string Text(const Rows& rows, const std::vector<size_t>& rightAligned) {
  std::vector<size_t> widths(rows[0].size());
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      const bool right =
          std::find(rightAligned.begin(), rightAligned.end(), c) != rightAligned.end();
      const std::string pad(widths[c] - row[c].size(), ' ');
      line += right ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
      if (c + 1 < row.size()) line += "  ";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

std::string Csv(const Rows& rows) {
  std::string text;
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      std::string cell = row[c];
      if (cell.find_first_of(",\"") != std::string::npos) {
        std::string quoted = "\"";
        for (char ch : cell) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        cell = quoted + "\"";
      }
      text += (c > 0 ? "," : "") + cell;
    }
    text += "\n";
  }
  return text;
}

}  // namespace reference

// Every byte that borders the printable ones, at every place of texts as long as a word and
// then some, shown as the reference shows it byte by byte.
TEST(ShowToolTest, ShownTextAgreesWithTheReferenceAtEveryPlace) {
  const std::string_view bytes("\x00\x01\x1f\x20\x21\x7e\x7f\x80\xfe\xff", 10);
  for (size_t length = 1; length <= 24; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (char b : bytes) {
        std::string text(length, 'a');
        text[at] = b;
        ASSERT_EQ(ShownText(text), reference::Shown(text)) << length << " " << at << " " << int{b};
        // Beside a blank, the lowest printable byte, on either side.
        if (at > 0) text[at - 1] = ' ';
        if (at + 1 < length) text[at + 1] = ' ';
        ASSERT_EQ(ShownText(text), reference::Shown(text)) << length << " " << at << " " << int{b};
      }
    }
  }
}

// Tables of every shape the reports make: short and long rows, empty and blank-ended cells,
// control bytes, quotes and commas, each alignment.
TEST(ShowToolTest, TableAgreesWithTheCellByCellReference) {
  const std::vector<std::string> pool = {"",
                                         " ",
                                         "7",
                                         "32767",
                                         "Smith, John",
                                         "says \"hi\"",
                                         "ends in blanks  ",
                                         std::string("\x1b[2J\a\0", 6),
                                         "\x7f\x9b\x82\xff",
                                         "Member Number 00001"};
  uint32_t seed = 1;
  const auto next = [&seed](size_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (size_t columns = 1; columns <= 4; ++columns) {
    for (unsigned rightMask = 0; rightMask < (1u << columns); ++rightMask) {
      std::vector<size_t> rightAligned;
      for (size_t c = 0; c < columns; ++c)
        if (rightMask & (1u << c)) rightAligned.push_back(c);
      std::vector<std::string> header;
      for (size_t c = 0; c < columns; ++c) header.push_back(c == 1 ? "Name" : "No.");
      TextTable table(header, rightAligned);
      reference::Rows rows{header};
      for (size_t r = 0; r < 6; ++r) {
        // One cell short, whole, or one cell too many.
        const size_t length = columns - 1 + next(3);
        std::vector<std::string_view> row;
        std::vector<std::string> shown;
        for (size_t c = 0; c < length; ++c) {
          row.push_back(pool[next(pool.size())]);
          if (c < columns) shown.push_back(reference::Shown(row.back()));
        }
        shown.resize(columns);
        table.Add(row);
        rows.push_back(shown);
      }
      EXPECT_EQ(table.Text(), reference::Text(rows, rightAligned)) << columns << " " << rightMask;
      EXPECT_EQ(table.Csv(), reference::Csv(rows)) << columns << " " << rightMask;
    }
  }
}

}  // namespace
}  // namespace talmo
