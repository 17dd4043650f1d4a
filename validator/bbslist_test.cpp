#include "validator/bbslist.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "doorkit/testing/fake_door.h"

namespace talmo {
namespace {

using namespace std::string_literals;

std::string AsText(const std::array<uint8_t, kBbsListEntrySize>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(BbsListEntryTest, RecordBytesFieldByField) {
  BbsListEntry entry{"Dune BBS", "2125551234", "RENEGADE", "28800", "Fast Bbs With O'Neil Doors"};
  // Length bytes in octal: 8, 10, 8, 5 and 26.
  const std::string expected = "\010Dune BBS"s + std::string(32, '\0') + "\0122125551234"s +
                               std::string(2, '\0') + "\010RENEGADE"s + "\00528800"s +
                               "\032Fast Bbs With O'Neil Doors"s + std::string(49, '\0');
  ASSERT_EQ(expected.size(), kBbsListEntrySize);
  EXPECT_EQ(AsText(EncodeBbsListEntry(entry)), expected);

  // Empty texts: every byte of the record is zero.
  EXPECT_EQ(AsText(EncodeBbsListEntry({})), std::string(kBbsListEntrySize, '\0'));
}

TEST(BbsListEntryTest, FormAnswersRaisedAndCutToTheirFields) {
  ConsoleUnits units;
  StartConsoleUnits(units);
  BbsListForm form{std::string(45, 'N'), "+44-1234-567890", "wildcat!bbs", "115200",
                   "fast BBS with o'neil's doors " + std::string(60, 'x')};
  BbsListEntry entry = BuildBbsListEntry(units.chars, form);
  EXPECT_EQ(entry.bbsName, std::string(40, 'N'));
  EXPECT_EQ(entry.bbsNumber, "+44-1234-567");
  EXPECT_EQ(entry.software, "WILDCAT!");
  EXPECT_EQ(entry.maxBaud, "11520");
  EXPECT_EQ(entry.features, ("Fast Bbs With O'Neil'S Doors X" + std::string(45, 'x')));

  // Each field at full capacity, so that no field runs into the next.
  // Length bytes in octal: 40, 12, 8, 5 and 75.
  const std::string expected = "\050"s + std::string(40, 'N') + "\014+44-1234-567"s +
                               "\010WILDCAT!"s + "\00511520"s +
                               "\113Fast Bbs With O'Neil'S Doors X"s + std::string(45, 'x');
  ASSERT_EQ(expected.size(), kBbsListEntrySize);
  EXPECT_EQ(AsText(EncodeBbsListEntry(entry)), expected);

  form.features = "No Comment.";
  EXPECT_EQ(BuildBbsListEntry(units.chars, form).features, "No Comment.");
}

// The form filled in by a caller in the USA without a slip, up to the first review choice.
const std::string kPlainForm = "Dune BBS\r2125551234renegade\r2400\r\r";

// A local session on an ASCII console with BBSBASE.DAT in a directory of its own.
struct ListDoor {
  ListDoor() : shown(fake.console.written) {
    StartConsoleUnits(fake.door.console);
    fake.door.session.Display.LocalDisplay = 1;
    char pattern[] = "/tmp/talmo-bbslist-XXXXXX";
    directory = mkdtemp(pattern);
    file.name = directory + "/BBSBASE.DAT";
  }
  ~ListDoor() { std::filesystem::remove_all(directory); }

  // Scripts the caller's keys; running out of them ends the run instead of waiting.
  void Type(std::string_view keys) {
    fake.console.pendingKeys += keys;
    fake.console.endOfInput = true;
  }
  bool Enter(bool withinUsa) {
    return EnterBbsListEntry(
        fake.door, withinUsa, [this](std::string_view line) { logged.emplace_back(line); }, file);
  }
  std::string FileBytes() const {
    std::ifstream in(file.name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::string& bytes) const {
    std::ofstream(file.name, std::ios::binary) << bytes;
  }
  size_t Count(std::string_view text) const {
    size_t count = 0;
    for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1))
      ++count;
    return count;
  }

  FakeDoor fake;
  const std::string& shown;
  std::string directory;
  BbsListFile file;
  std::vector<std::string> logged;
};

TEST(EnterBbsListEntryTest, CallerInTheUsaFillsReviewsCorrectsAndSaves) {
  ListDoor list;
  list.Type(
      "Dun\r"             // refused: fewer than four characters
      "Dune BBS\r"        //
      "12x3 \r\b4567890"  // letters, blanks, Enter and Backspace do nothing
      "99\r"              // the number ended by itself: this is the software, refused
      "renegade\r"        //
      "2a8800\r"          // baud rate: digits only
      "\r"                // features: nothing
      "z"                 // not a choice: the review again
      "1Dun\r"            // in the review a short name is accepted
      "s");
  EXPECT_TRUE(list.Enter(true));

  EXPECT_EQ(list.Count("Name of BBS [40]: "), 3u);
  EXPECT_NE(list.shown.find("BBS Number [12]: [123] 456-7890\r\n"), std::string::npos);
  EXPECT_EQ(list.Count("BBS Software [8]: "), 2u);
  EXPECT_NE(list.shown.find("Max. Baud rate [5]: 28800\r\n"), std::string::npos);
  EXPECT_EQ(list.Count("Choice [1-5, A=Abort, S=Save]: "), 3u);
  EXPECT_NE(list.shown.find("[1] BBS Name: Dune BBS\r\n"
                            "[2] BBS Number: 1234567890\r\n"
                            "[3] BBS Software: renegade\r\n"
                            "[4] Max Baud Rate: 28800\r\n"
                            "[5] Special Features: No Comment.\r\n"),
            std::string::npos);
  EXPECT_NE(list.shown.find("[1] BBS Name: Dun\r\n"), std::string::npos);
  EXPECT_EQ(list.shown.substr(list.shown.size() - 16), "Saving record...");
  EXPECT_TRUE(list.logged.empty());

  EXPECT_EQ(list.FileBytes(),
            AsText(EncodeBbsListEntry({"Dun", "1234567890", "RENEGADE", "28800", "No Comment."})));
}

// A run of cells on one row of the local screen and the attribute they must have.
struct Span {
  int row, first, last;
  uint8_t attr;
};

void ExpectAttributes(const LocalScreen& screen, std::initializer_list<Span> spans) {
  for (const Span& span : spans)
    for (int column = span.first; column <= span.last; ++column)
      EXPECT_EQ(screen.At(column, span.row).attr, span.attr)
          << "row " << span.row << " column " << column;
}

// The form on the local direct console in colour, read while it waits for the software.
TEST(EnterBbsListEntryTest, FormColours) {
  ListDoor list;
  list.fake.door.session.Display.LocalDisplay = 4;
  list.fake.door.session.Display.LocalColour = true;
  // The screen as it stands when the door first waits for a key it was not given.
  LocalScreen screen;
  list.fake.waiter.onWait = [&list, &screen](const WaitSet&) {
    if (!list.fake.console.endOfInput) screen = list.fake.door.screen;
    list.fake.console.endOfInput = true;
    return false;
  };
  list.fake.console.pendingKeys = "Dune BBS\r2125551234";
  EXPECT_THROW(list.Enter(true), ProgramEnd);

  EXPECT_EQ(screen.RowText(2),
            std::string(28, ' ') + std::string(25, '\xDC') + std::string(27, ' '));
  EXPECT_EQ(screen.RowText(3).substr(0, 54), std::string(28, ' ') + " Renegade BBS List Entry  ");
  EXPECT_EQ(screen.RowText(4).substr(28, 25), std::string(25, '\xDF'));
  EXPECT_EQ(screen.RowText(6).substr(0, 26), "Name of BBS [40]: Dune BBS");
  EXPECT_EQ(screen.RowText(8).substr(0, 31), "BBS Number [12]: [212] 555-1234");
  ExpectAttributes(screen, {
                               {2, 29, 53, 15},
                               {3, 1, 28, 0x01},
                               {3, 29, 53, 0x71},
                               {3, 54, 54, 0x01},
                               {4, 29, 53, 8},
                               {6, 1, 18, 3},
                               {6, 19, 26, 7},
                               {8, 1, 17, 3},
                               {8, 18, 18, 7},
                               {8, 19, 21, 14},
                               {8, 22, 23, 7},
                               {8, 24, 26, 14},
                               {8, 27, 27, 7},
                               {8, 28, 31, 14},
                           });
}

// The review in colour: labels cyan, answers white, the choice light cyan, saving light green.
TEST(EnterBbsListEntryTest, ReviewColours) {
  ListDoor list;
  list.fake.door.session.Display.LocalDisplay = 4;
  list.fake.door.session.Display.LocalColour = true;
  list.Type(kPlainForm + "s");
  ASSERT_TRUE(list.Enter(true));

  const LocalScreen& screen = list.fake.door.screen;
  EXPECT_EQ(screen.RowText(1).substr(0, 22), "[1] BBS Name: Dune BBS");
  EXPECT_EQ(screen.RowText(7).substr(0, 31), "Choice [1-5, A=Abort, S=Save]: ");
  EXPECT_EQ(screen.RowText(8).substr(0, 16), "Saving record...");
  ExpectAttributes(screen, {{1, 1, 14, 3},
                            {1, 15, 22, 15},
                            {5, 1, 22, 3},
                            {5, 23, 33, 15},
                            {7, 1, 31, 11},
                            {8, 1, 16, 10}});
}

TEST(EnterBbsListEntryTest, ReviewChoicesReplaceEachAnswer) {
  ListDoor list;
  list.Type(
      "Dune BBS\r"
      "+44 20 7946 0000\r"
      "renegade\r"
      "14400\r"
      "fast doors\r"
      "2"
      "+1-555\r"  // outside the USA the number is a line of any content
      "3"
      "sb\r"
      "searchlight\r"  // too short: read again without a new prompt
      "4"
      "115200\r"
      "5"
      "ok\r"  // fewer than three characters
      "S");
  EXPECT_TRUE(list.Enter(false));
  EXPECT_NE(list.shown.find("Max. Baud rate [5]: 115200"), std::string::npos);
  EXPECT_EQ(list.Count("BBS Software [8]: "), 2u);
  EXPECT_NE(list.shown.find("[5] Special Features: fast doors\r\n"), std::string::npos);
  EXPECT_EQ(list.FileBytes(),
            AsText(EncodeBbsListEntry({"Dune BBS", "+1-555", "SEARCHLI", "11520", "No Comment."})));
}

// A caller's Backspace key sends DEL: it erases in the lines and, like Backspace, does nothing in
// the digit entries. The baud rate keeps at most 255 digits and echoes no more.
TEST(EnterBbsListEntryTest, CallersDeleteAndAnEndlessBaudRate) {
  ListDoor list;
  FakeCommDevice& caller = list.fake.ConnectCaller();
  caller.Type(
      "Dune BBX\x7fS\r"
      "212555\x7f"
      "1234"
      "renegaed\x7f\x7f"
      "de\r" +
      std::string(300, '9') + "\x7f\r\r" + "s");
  EXPECT_TRUE(list.Enter(true));
  EXPECT_NE(caller.sent.find("Max. Baud rate [5]: " + std::string(255, '9') + "\r\n"),
            std::string::npos);
  EXPECT_EQ(
      list.FileBytes(),
      AsText(EncodeBbsListEntry({"Dune BBS", "2125551234", "RENEGADE", "99999", "No Comment."})));
}

TEST(EnterBbsListEntryTest, AbortWritesNothing) {
  ListDoor list;
  list.Type(kPlainForm + "a");
  EXPECT_FALSE(list.Enter(true));
  EXPECT_EQ(list.shown.substr(list.shown.size() - 17), "Record aborted...");
  EXPECT_FALSE(std::filesystem::exists(list.file.name));
  EXPECT_TRUE(list.logged.empty());
}

TEST(AppendBbsListEntryTest, RecordsFollowEachOtherAndAPartialOneIsReplaced) {
  ListDoor list;
  const std::string first = AsText(EncodeBbsListEntry({"One BBS", "1", "RG", "2400", "A"}));
  const std::string second = AsText(EncodeBbsListEntry({"Two BBS", "2", "RG", "9600", "B"}));
  ASSERT_TRUE(AppendBbsListEntry(list.fake.door, list.file, {"One BBS", "1", "RG", "2400", "A"}));
  ASSERT_TRUE(AppendBbsListEntry(list.fake.door, list.file, {"Two BBS", "2", "RG", "9600", "B"}));
  EXPECT_EQ(list.FileBytes(), first + second);

  // Seven stray bytes after the last whole record are where the next record starts.
  list.WriteFile(first + "garbage");
  ASSERT_TRUE(AppendBbsListEntry(list.fake.door, list.file, {"Two BBS", "2", "RG", "9600", "B"}));
  EXPECT_EQ(list.FileBytes(), first + second);
}

// A record that does not fit on the disk leaves nothing of itself: the list keeps whole records
// only, after the whole ones and after a partial one alike, and the run ends with error 101.
TEST(AppendBbsListEntryTest, FullDiskLeavesNoPartOfARecord) {
  const std::string first = AsText(EncodeBbsListEntry({"One BBS", "1", "RG", "2400", "A"}));
  for (const std::string& before : {first, first + "garbage"}) {
    for (size_t room : {size_t{0}, size_t{100}}) {
      SCOPED_TRACE(std::to_string(before.size()) + " bytes, room for " + std::to_string(room));
      ListDoor list;
      list.WriteFile(before);
      FullDiskSys full;
      full.room = room;
      list.file.sys = &full;
      try {
        static_cast<void>(
            AppendBbsListEntry(list.fake.door, list.file, {"Two BBS", "2", "RG", "9600", "B"}));
        ADD_FAILURE() << "the run went on after a full disk";
      } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode, 101);
      }
      EXPECT_EQ(list.FileBytes().size() % kBbsListEntrySize, 0u);
      EXPECT_EQ(list.FileBytes(), first);
    }
  }
}

// Refuses to open the list for writing, as DOS does for a read-only file or one another task
// holds; everything else goes to the real calls.
class RefusingSys : public Sys {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_ACCMODE) != O_RDONLY) {
      ++refusals;
      errno = EACCES;
      return -1;
    }
    return Sys::Open(path, flags, mode);
  }
  int OpenFollowingNoLinks(const char* path, int flags, mode_t mode) override {
    return (flags & O_ACCMODE) != O_RDONLY ? Open(path, flags, mode)
                                           : Sys::OpenFollowingNoLinks(path, flags, mode);
  }
  int refusals = 0;
};

TEST(EnterBbsListEntryTest, ListThatCannotBeOpenedIsToldLoggedAndKept) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory named BBSBASE.DAT" : "a file refused for writing");
    ListDoor list;
    RefusingSys refusing;
    const std::string before = AsText(EncodeBbsListEntry({"Old BBS", "1", "RG", "2400", "A"}));
    if (directory) {
      std::filesystem::create_directory(list.file.name);
    } else {
      list.WriteFile(before);
      list.file.sys = &refusing;
    }
    list.Type(kPlainForm + "s");
    EXPECT_FALSE(list.Enter(true));

    EXPECT_NE(list.shown.find("Saving record...\r\nYour BBS entry could not be saved; please "
                              "tell the SysOp.\r\n"),
              std::string::npos);
    ASSERT_EQ(list.logged.size(), 1u);
    EXPECT_EQ(list.logged[0].rfind("Could not save the BBS list entry: error 5 opening ", 0), 0u)
        << list.logged[0];
    if (directory) {
      EXPECT_TRUE(std::filesystem::is_directory(list.file.name));
    } else {
      EXPECT_GE(refusing.refusals, 1);
      EXPECT_EQ(list.FileBytes(), before);
    }
  }
}

}  // namespace
}  // namespace talmo
