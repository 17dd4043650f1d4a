/*
 * Runs the host file functions against real files in a fixture BBS and compares what they return,
 * show and leave on disk. Bbs::Run turns the end of a run into its exit code, or -1 when the code
 * simply returned, so that expected failures can be checked like results. The log, lookup and
 * search tests write their files first, open them through the Open helper and then work on
 * bbs.state.files. That state holds one position and one read-ahead for all callers, so the order
 * of searches, seeks and writes matters. Records of both layouts are built here and go through the
 * same checks.
 */
#include "validator/hostfiles.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "validator/scans.h"
#include "validator/test_bbs.h"

namespace talmo {
namespace {

using testbbs::Bbs;
using testbbs::Bytes;
using testbbs::User;

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(LoadHostConfigTest, ReadsTheFirstBlockOfAnyFileLongEnough) {
  // 9471 bytes is exactly one classic block. At 9600 the 129 filler bytes behind it must change
  // nothing: LoadHostConfig reads only the block's size from offset 0, and the file size still has
  // to select the classic layout.
  for (size_t size : {size_t{9471}, size_t{9600}}) {
    Bbs bbs;
    Bytes bytes = testbbs::RenegadeDat();
    bytes.resize(size, 0x55);
    testbbs::WriteFile(bbs.renegadeDat(), bytes);
    EXPECT_EQ(bbs.Run([&] { LoadHostConfigOrEnd(bbs.fake.door, bbs.state); }), -1) << size;
    EXPECT_EQ(bbs.state.host.dataDir, "C:\\RG\\DATA");
    EXPECT_EQ(bbs.state.host.logDir, "C:\\RG\\LOGS\\");
    EXPECT_EQ(LevelOf(bbs.state.host, 'C').description, "Visiting SysOp");
    EXPECT_EQ(bbs.state.host.format, &ClassicHostFormat());
  }
}

TEST(LoadHostConfigTest, ShortOrMissingFileIsToldOnTheLocalConsoleOnly) {
  for (bool missing : {false, true}) {
    Bbs bbs;
    // A caller is connected so that the test can tell a message kept to the console from one that
    // had nobody else to go to.
    FakeCommDevice& caller = bbs.fake.ConnectCaller();
    if (missing) {
      std::filesystem::remove(bbs.renegadeDat());
    } else {
      Bytes bytes = testbbs::RenegadeDat();
      // One byte short of the classic block. The open and the read both succeed, and only the
      // comparison of the bytes read with the block size turns the file into an unreadable one.
      bytes.resize(9470);
      testbbs::WriteFile(bbs.renegadeDat(), bytes);
    }
    EXPECT_EQ(bbs.Run([&] { LoadHostConfigOrEnd(bbs.fake.door, bbs.state); }), 1);
    EXPECT_NE(bbs.Screen().find("\aError: Could not open C:\\RG\\RENEGADE.DAT file!\r\n"),
              std::string::npos);
    EXPECT_NE(bbs.Screen().find("Check path in TALMO.CFG file.\r\n"), std::string::npos);
    EXPECT_EQ(bbs.fake.Sent(caller), "");
    // Showing a message on the console alone must not leave the session marked as local, since the
    // caller is still connected.
    EXPECT_FALSE(bbs.fake.door.session.Local);
  }
}

TEST(OpenHostFilesTest, FilesThatCannotBeOpenedEndTheRun) {
  struct Case {
    const char* what;
    bool usersMissing, usersReadOnly, logMissing, logReadOnly;
    const char* missingScreen;  // the file the missing-file screen names, if any
    // The file that the closing error line names; unlike the missing-file screen, this line is
    // expected in every case.
    const char* message;
  };
  // A read-only file passes the existence test and fails at the open, so no missing-file screen
  // may appear for it. With both files gone, the list of missing files holds USERS.DAT and then
  // SYSOP.LOG, but OpenHostFiles returns at the users failure, so the error line names USERS.DAT
  // alone.
  const Case cases[] = {
      {"users missing", true, false, false, false, "C:\\RG\\DATA\\USERS.DAT", "USERS.DAT"},
      {"users read-only", false, true, false, false, nullptr, "USERS.DAT"},
      {"log missing", false, false, true, false, "C:\\RG\\LOGS\\SYSOP.LOG\r\n", "SYSOP.LOG"},
      {"log read-only", false, false, false, true, nullptr, "SYSOP.LOG"},
      // Both are tested before either is opened; the user file's failure is the one told.
      {"both missing", true, false, true, false, "C:\\RG\\LOGS\\SYSOP.LOG\r\n", "USERS.DAT"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    // One directory is given without a final backslash and the other with one. JoinDosPath has to
    // give a single separator in both, as the full names expected on the screen show.
    bbs.state.host.dataDir = "C:\\RG\\DATA";
    bbs.state.host.logDir = "C:\\RG\\LOGS\\";
    bbs.WriteUsers({User{"Joe Caller"}});
    if (c.usersMissing) std::filesystem::remove(bbs.usersDat());
    if (c.logMissing) std::filesystem::remove(bbs.sysopLog());
    // Where the fixture cannot take write access away, the open would succeed and the case would
    // prove nothing. The skip returns from the whole test body, not from this case alone.
    if ((c.usersReadOnly && !testbbs::MakeReadOnly(bbs.usersDat())) ||
        (c.logReadOnly && !testbbs::MakeReadOnly(bbs.sysopLog())))
      GTEST_SKIP() << "files cannot be made read-only here";
    // The keys are queued before the run, so that a screen that waits for one finds it there.
    bbs.Type("xx");
    EXPECT_EQ(bbs.Run([&] { OpenHostFilesOrEnd(bbs.fake.door, bbs.state); }), 1) << c.what;
    const std::string screen = bbs.Screen();
    if (c.missingScreen)
      EXPECT_NE(screen.find(std::string("Unable to find the file : ") + c.missingScreen),
                std::string::npos)
          << c.what << screen;
    else
      EXPECT_EQ(screen.find("Unable to find the file"), std::string::npos) << c.what;
    EXPECT_NE(
        screen.find(std::string("Error! Unable to open ") + c.message + ", inform SysOp!\r\n"),
        std::string::npos)
        << c.what << screen;
  }
}

TEST(HostProblemTest, UnreachedFilesNameTheHostPathTried) {
  struct Case {
    const char* what;
    const char* drive;  // TALMO_DRIVE_C: nullptr unset, "" the test's BBS
    bool usersMissing;
    std::string hint;  // after "Tried "
  };
  // The first two cases fail at RENEGADE.DAT, one because the drive leads nowhere and one because
  // its directory does not exist. The third gets past it and fails at USERS.DAT, so the hint is
  // checked for both kinds of problem screen.
  const Case cases[] = {
      {"drive unmapped", nullptr, false,
       "C:\\RG\\RENEGADE.DAT: drive C: has no mapping, set TALMO_DRIVE_C to the host directory "
       "of drive C:"},
      {"drive mapped wrong", "/nonexistent-talmo", false,
       "/nonexistent-talmo/RG/RENEGADE.DAT: path not found"},
      {"users missing", "", true, "{root}/RG/DATA/USERS.DAT: file not found"},
  };
  for (const Case& c : cases) {
    for (bool terminal : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (terminal ? ", console a terminal" : ""));
      Bbs bbs;
      FakeCommDevice& caller = bbs.fake.ConnectCaller();
      bbs.fake.console.terminal = terminal;
      // A null drive removes the mapping that the fixture made, an empty one keeps it, and other
      // text replaces it.
      if (!c.drive) bbs.fake.env.values.erase("TALMO_DRIVE_C");
      if (c.drive && *c.drive) bbs.fake.env.values["TALMO_DRIVE_C"] = c.drive;
      std::string hint = "Tried " + c.hint;
      // The fixture's directory is known only once Bbs exists, so the table holds a placeholder,
      // which is replaced here by the real host path.
      if (hint.find("{root}") != std::string::npos)
        hint.replace(hint.find("{root}"), 6, bbs.root.string());
      bbs.Type("x");
      EXPECT_EQ(bbs.Run([&] {
        // With a bad drive the run ends in this call and the two statements after it are not
        // reached. Otherwise it fills in the data directory, from which OpenHostFilesOrEnd then
        // builds the name of the users file.
        LoadHostConfigOrEnd(bbs.fake.door, bbs.state);
        if (c.usersMissing) std::filesystem::remove(bbs.usersDat());
        OpenHostFilesOrEnd(bbs.fake.door, bbs.state);
      }),
                1);
      // The message of the file stays as it was; the hint is a line of its own, for the SysOp.
      const std::string message = c.usersMissing
                                      ? "Error! Unable to open USERS.DAT, inform SysOp!\r\n"
                                      : "Check path in TALMO.CFG file.\r\n";
      // Searching for message and hint as one string also proves their order, with nothing shown
      // between them.
      EXPECT_TRUE(Contains(bbs.Screen(), message + hint + "\r\n")) << bbs.Screen();
      // Host paths are for the SysOp; the caller must not be sent any part of the hint.
      EXPECT_FALSE(Contains(caller.sent, "Tried")) << caller.sent;
      // Standard error gets it too when the console may be read by no one.
      EXPECT_EQ(bbs.report, terminal ? "" : hint);
    }
  }
}

// Opens the fixture's files as an interview does.
void Open(Bbs& bbs) {
  // The directories are set by hand, so no RENEGADE.DAT has to be loaded. The layout is left as
  // the test set it, and OpenHostFiles takes the classic one when there is none; a test of the
  // present-day layout must therefore set state.host.format before calling this.
  bbs.state.host.dataDir = "C:\\RG\\DATA";
  bbs.state.host.logDir = "C:\\RG\\LOGS\\";
  // A failing ASSERT returns from this helper only, and the calling test goes on.
  ASSERT_EQ(bbs.Run([&] { OpenHostFilesOrEnd(bbs.fake.door, bbs.state); }), -1) << bbs.Screen();
}

TEST(SysopLogTest, LinesGoWhereAnEndOfFileMarkStoodAndAreWrittenAtOnce) {
  struct Case {
    std::string before;
    std::string kept;
  };
  // The text ends at the first mark found in the tail, so in the second case the second mark and
  // the junk go as well. The case with 200 letters is 202 bytes long: its last 128 bytes start at
  // offset 74, far behind the mark at offset 1, which therefore stays.
  const Case cases[] = {
      {"Old line\r\n\x1A", "Old line\r\n"},
      {"Old line\r\n\x1A\x1A junk", "Old line\r\n"},
      // A mark further back than the last 128 bytes is data, not an end.
      {"A\x1A" + std::string(200, 'b'), "A\x1A" + std::string(200, 'b')},
      {"", ""},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.WriteUsers({User{"Joe Caller"}});
    testbbs::WriteFile(bbs.sysopLog(), c.before);
    Open(bbs);
    AppendLogLine(bbs.state, "User was NOT validated!");
    // On disk before the file is closed: nothing logged waits in a buffer.
    EXPECT_EQ(testbbs::ReadText(bbs.sysopLog()), c.kept + " ^7\xFE ^3User was NOT validated!\r\n");
    CloseHostFiles(bbs.state);
  }
}

TEST(SysopLogTest, FullDiskIsRunTimeError101) {
  Bbs bbs;
  bbs.WriteUsers({User{"Joe Caller"}});
  std::filesystem::remove(bbs.sysopLog());
  // On Linux this device can be opened and positioned, but each write to it fails for lack of
  // space. The failure thus comes from AppendLogLine and not from the opening, which has to
  // succeed first.
  std::filesystem::create_symlink("/dev/full", bbs.sysopLog());
  Open(bbs);
  EXPECT_EQ(bbs.Run([&] { AppendLogLine(bbs.state, "User was NOT validated!"); }), 101);
  EXPECT_NE(bbs.report.find("Runtime error 101"), std::string::npos) << bbs.report;
}

// A disk with room for part of a line only: the line is left out whole, so the next line that
// anyone appends starts on its own, and the run still ends with run-time error 101.
TEST(SysopLogTest, LineThatDoesNotFitLeavesNothingOfIt) {
  if (geteuid() != 0) GTEST_SKIP() << "a small full file system needs root to mount";
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/talmo-fulldisk-XXXXXX";
  const std::string disk = mkdtemp(pattern);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4k") != 0) {
    // The directory already exists at this point and is removed before the skip leaves the test.
    rmdir(disk.c_str());
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // Ten bytes free in the file system's one block.
  const std::string earlier = std::string(4084, '.') + "\r\n";
  testbbs::WriteFile(disk + "/SYSOP.LOG", earlier);
  Bbs bbs;
  bbs.WriteUsers({User{"Joe Caller"}});
  std::filesystem::remove(bbs.sysopLog());
  // The door still opens its usual log path; the link takes the writes to the small file system,
  // while USERS.DAT stays on the ordinary one.
  std::filesystem::create_symlink(disk + "/SYSOP.LOG", bbs.sysopLog());
  Open(bbs);
  // The line takes 7 bytes of prefix, 23 of message and 2 of line end, 32 in all, against 10 bytes
  // free. Part of it would fit, which is the situation that WriteWhole has to undo.
  EXPECT_EQ(bbs.Run([&] { AppendLogLine(bbs.state, "User was NOT validated!"); }), 101);
  EXPECT_EQ(testbbs::ReadText(disk + "/SYSOP.LOG"), earlier);
  // An open file keeps the file system busy, so the log is closed before the unmount.
  bbs.state.files.log.Close();
  umount(disk.c_str());
  rmdir(disk.c_str());
}

TEST(UserFileTest, WholeRecordsOnlyAndNamesMatchExactly) {
  Bbs bbs;
  bbs.WriteUsers({User{"Ann Other"}, User{"Joe Caller"}});
  Bytes bytes = testbbs::ReadFile(bbs.usersDat());
  bytes.resize(bytes.size() + 1000, 0);  // a partial third record named "" is never read
  testbbs::WriteFile(bbs.usersDat(), bytes);
  Open(bbs);
  HostFiles& files = bbs.state.files;
  // 2 * 1567 + 1000 is 4134 bytes, and 4134 / 1567 rounds down to 2.
  EXPECT_EQ(UserRecordCount(files), 2);
  int64_t index = -1;
  EXPECT_FALSE(FindUserByName(files, "Joe Callers", &index));
  EXPECT_FALSE(FindUserByName(files, "", &index));
  std::optional<UserRecord> found = FindUserByName(files, "Joe Caller", &index);
  ASSERT_TRUE(found);
  EXPECT_EQ(index, 1);
  // The match was record 1, the last whole one. Reading it moved the position to 2, which equals
  // the count, so the partial record does not keep the file from being at its end.
  EXPECT_TRUE(UserFileAtEnd(files));
  // Writing back an unchanged record leaves the file as it was.
  SeekUserRecord(files, 1);
  WriteUserRecord(files, *found);
  CloseHostFiles(bbs.state);
  // The comparison covers the 1000 bytes of the partial record too: a write at record 1 must stop
  // where that record ends.
  EXPECT_EQ(testbbs::ReadFile(bbs.usersDat()), bytes);
}

TEST(UserFileTest, EmptyFileHoldsNoOne) {
  Bbs bbs;
  testbbs::WriteFile(bbs.usersDat(), Bytes{});
  Open(bbs);
  int64_t index = -1;
  EXPECT_EQ(UserRecordCount(bbs.state.files), 0);
  EXPECT_TRUE(UserFileAtEnd(bbs.state.files));
  // The count of 0 keeps the search from reading at all; trying to read a record here would end
  // the run with error 100.
  EXPECT_FALSE(FindUserByName(bbs.state.files, "Joe Caller", &index));
}

// One record of a duplicate-search case; deleted records exist in the present-day layout only.
struct SearchRecord {
  std::string name;
  std::string phone;
  bool deleted = false;
  // The present-day layout's real name; the BBS's single blank when not given.
  std::string realName = " ";
};

// A present-day record of 562 bytes: name at 0, real name at 37, phone at 168, status at 560
// (bit 1 deleted).
Bytes PresentDayRecord(const SearchRecord& record, uint8_t seed) {
  Bytes bytes(562);
  // Every byte gets a value made from its position and the seed before the fields are set, so a
  // field taken from the wrong offset or a byte changed by accident shows up in a comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3 + seed);
  testbbs::PokeCounted(bytes, 0, record.name);
  testbbs::PokeCounted(bytes, 37, record.realName);
  testbbs::PokeCounted(bytes, 168, record.phone);
  // The whole byte is assigned, so that no filler bit is left to give the record another status.
  bytes[560] = record.deleted ? 0x02 : 0x00;
  return bytes;
}

Bytes EncodeRecords(bool presentDay, const std::vector<SearchRecord>& records, uint8_t seed) {
  Bytes bytes;
  for (const SearchRecord& record : records) {
    // A classic record takes only the name and the phone; deleted and realName have an effect in
    // the present-day layout alone.
    Bytes one =
        presentDay ? PresentDayRecord(record, seed) : User{record.name, record.phone}.Encode(seed);
    bytes.insert(bytes.end(), one.begin(), one.end());
    // Neighbouring records get different filler, so that one cannot pass for another even where
    // name and phone agree.
    ++seed;
  }
  return bytes;
}

// The BBS writes the caller's name into its drop files in a case of its own (DOOR.SYS and
// DOOR32.SYS "Carol Nguyen" for the handle "CAROL NGUYEN"): the record is found without regard
// to case, or by its real name, as long as one record alone fits.
TEST(CallerLookupTest, OneRecordThatFitsTheNameInAnyCaseOrAsRealNameIsTheCaller) {
  const std::string phone = "217-634-5789";
  struct Case {
    const char* what;
    bool presentDay;
    std::vector<SearchRecord> records;
    int64_t found;  // -1: no one
    // Words of the clash's log line, empty when there is none.
    std::vector<std::string> clash = {};
    std::string caller = "Carol Nguyen";
  };
  // Record 0 of a present-day file is the template and fits no one. Each way of matching is tried
  // over the whole file before the next: in "a handle in another case before a real name", record
  // 1 fits by its exact real name and record 2 by its handle, and record 2 wins although it comes
  // later. Two fits at the first way that has any end the lookup with a clash. In the "only A to
  // Z" case z and o are folded, but the last bytes, 0x8E and 0x84, are compared as they are.
  const Case cases[] = {
      {"the exact name before any other",
       true,
       {{"USERNAME", phone}, {"CAROL NGUYEN", phone}, {"Carol Nguyen", phone}},
       2},
      {"the handle in upper case",
       true,
       {{"USERNAME", phone}, {"ANN", phone}, {"CAROL NGUYEN", phone}},
       2},
      {"two handles in other cases",
       true,
       {{"USERNAME", phone}, {"CAROL NGUYEN", phone}, {"ann", phone}, {"carol nguyen", phone}},
       -1,
       {"2 accounts", "names without regard to case", "^4CAROL NGUYEN^3 (record 1)",
        "^4carol nguyen^3 (record 3)"}},
      {"the real name when no handle fits",
       true,
       {{"USERNAME", phone},
        {"ANN", phone, false, "Ann Other"},
        {"CN", phone, false, "Carol Nguyen"}},
       2},
      {"a handle in another case before a real name",
       true,
       {{"USERNAME", phone}, {"CN", phone, false, "Carol Nguyen"}, {"CAROL NGUYEN", phone}},
       2},
      {"the exact real name before one in another case",
       true,
       {{"USERNAME", phone},
        {"A", phone, false, "CAROL NGUYEN"},
        {"B", phone, false, "Carol Nguyen"}},
       2},
      {"a real name in another case",
       true,
       {{"USERNAME", phone}, {"CN", phone, false, "carol NGUYEN"}},
       1},
      {"two exact real names",
       true,
       {{"USERNAME", phone},
        {"A", phone, false, "Carol Nguyen"},
        {"B", phone, false, "Carol Nguyen"},
        {"C", phone, false, "Carol Nguyen"}},
       -1,
       {"3 accounts", "as their real names:", "^4A^3 (record 1)", "^4B^3 (record 2)",
        "among others"}},
      {"the template and deleted records are no one",
       true,
       {{"CAROL NGUYEN", phone, false, "Carol Nguyen"}, {"CAROL NGUYEN", phone, true}},
       -1},
      {"only A to Z change case", true, {{"USERNAME", phone}, {"ZO\x8E", phone}}, -1, {}, "zo\x84"},
      {"classic: the handle in upper case", false, {{"Ann", phone}, {"CAROL NGUYEN", phone}}, 1},
      {"classic: two handles in other cases",
       false,
       {{"CAROL NGUYEN", phone}, {"carol nguyen", phone}},
       -1,
       {"2 accounts", "(record 0)", "(record 1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    const HostFormat& format = c.presentDay ? CurrentHostFormat() : ClassicHostFormat();
    // Set before Open, because OpenHostFiles copies the layout into the HostFiles that the
    // searches use.
    bbs.state.host.format = &format;
    const Bytes file = EncodeRecords(c.presentDay, c.records, 0);
    testbbs::WriteFile(bbs.usersDat(), file);
    Open(bbs);
    HostFiles& files = bbs.state.files;
    int64_t index = -1;
    // Text from an earlier lookup must not survive: FindUserByName clears the clash even when it
    // finds the caller.
    std::string clash = "left over";
    std::optional<UserRecord> record;
    ASSERT_EQ(bbs.Run([&] { record = FindUserByName(files, c.caller, &index, &clash); }), -1);
    if (c.found < 0) {
      EXPECT_FALSE(record);
    } else {
      ASSERT_TRUE(record);
      EXPECT_EQ(index, c.found);
      EXPECT_EQ(record->name, c.records[static_cast<size_t>(c.found)].name);
      const size_t size = format.UserRecordSize();
      const size_t at = size * static_cast<size_t>(c.found);
      // The raw bytes have to be those of the record at that number. A match other than the exact
      // one is only noted during the pass and read again afterwards, so this also checks that
      // second read.
      EXPECT_EQ(record->bytes, Bytes(file.begin() + static_cast<ptrdiff_t>(at),
                                     file.begin() + static_cast<ptrdiff_t>(at + size)));
    }
    EXPECT_EQ(clash.empty(), c.clash.empty()) << clash;
    for (const std::string& word : c.clash) EXPECT_TRUE(Contains(clash, word)) << clash;
    CloseHostFiles(bbs.state);
  }
}

// The duplicate search as one full pass over the file would make it, every record decoded in
// full: what the search over the caller search's phone hashes must give.
DuplicateSearch FullScan(const HostFormat& format, const Bytes& file, std::string_view caller,
                         std::string_view phone) {
  std::vector<std::pair<std::string, std::string>> seen;
  const size_t size = format.UserRecordSize();
  for (size_t n = 0; n < file.size() / size; ++n) {
    std::span<const uint8_t> bytes(file.data() + n * size, size);
    if (!format.Searchable(bytes, static_cast<int64_t>(n))) {
      // Kept as an entry with no name and no phone, which is also what SearchedTexts gives the
      // real search for such a record.
      seen.emplace_back("", "");
      continue;
    }
    UserRecord record = format.DecodeUser(bytes);
    // The phone comes from the fully decoded record, while the search under test takes it straight
    // from the raw bytes with ReadNameAndPhone, so the two readings check each other.
    seen.emplace_back(record.name, format.ReadApplication(record).phone);
  }
  size_t next = 0;
  // Hands over every record in file order, whatever its phone. NextRecordWithPhone passes on
  // matching records only, and the result must be the same either way.
  return FindDuplicatePhones(caller, phone, [&](std::string* name, std::string* recordPhone) {
    if (next == seen.size()) return false;
    *name = seen[next].first;
    *recordPhone = seen[next].second;
    ++next;
    return true;
  });
}

TEST(DuplicateSearchTest, SearchAfterTheCallerSearchFindsWhatAFullScanFinds) {
  // A number close to the caller's that is not the caller's.
  const std::string phone = "212-008-4520";
  const std::string lookalike = "212-259-0002";
  const std::string other = "303-555-1212";
  const std::string longName(36, 'L');
  struct Case {
    const char* what;
    bool presentDay;
    std::vector<SearchRecord> records;
    // Written by another node after the caller search: records appended, and one record
    // rewritten in place (when rewrittenAt is not negative).
    std::vector<SearchRecord> appended;
    // How many accounts hold the caller's phone, the caller's own record included: "caller first"
    // has Joe Caller, Ann and Cy, so 3, and "caller alone" has 1.
    unsigned count;
    // The last of those accounts whose name is not the caller's, hence Cy and not Ann in the first
    // case; empty when only records of the caller's name hold the phone.
    std::string name;
    int rewrittenAt = -1;
    SearchRecord rewritten = {};
  };
  const Case cases[] = {
      {"caller first",
       false,
       {{"Joe Caller", phone}, {"Ann", phone}, {"Bob", other}, {"Cy", phone}},
       {},
       3,
       "Cy"},
      {"caller in the middle, look-alikes on both sides",
       false,
       {{"Ann", phone},
        {"Bob", lookalike},
        {"Joe Caller", phone},
        {"Cy", lookalike},
        {"Dee", phone}},
       {},
       3,
       "Dee"},
      {"caller last",
       false,
       {{longName, phone}, {"Bob", lookalike}, {"Cy", other}, {"Joe Caller", phone}},
       {},
       2,
       longName},
      {"caller alone", false, {{"Ann", lookalike}, {"Joe Caller", phone}}, {}, 1, ""},
      {"two records of the caller's name",
       false,
       {{"Joe Caller", phone}, {"Joe Caller", phone}},
       {},
       2,
       ""},
      {"appended after the caller search",
       false,
       {{"Ann", other}, {"Joe Caller", phone}},
       {{"Eve", phone}, {"Fay", lookalike}},
       2,
       "Eve"},
      {"no phone to look for", false, {{"Ann", ""}, {"Joe Caller", ""}}, {{"Eve", ""}}, 0, ""},
      {"caller not found", false, {{"Ann", phone}, {"Bob", phone}}, {}, 0, ""},
      {"template and deleted records are no accounts",
       true,
       {{"USERNAME", phone},
        {"Gone", phone, true},
        {"Joe Caller", phone},
        {"Ann", phone},
        {"Old", phone, true}},
       {{"Eve", phone, true}},
       2,
       "Ann"},
      {"present-day look-alikes and blanks",
       true,
       {{"USERNAME", lookalike}, {"Gone", lookalike, true}, {"Bob", " "}, {"Joe Caller", phone}},
       {{"Fay", lookalike}, {"Gil", phone}},
       2,
       "Gil"},
      // The search reads the file as it is now, not as the caller search saw it.
      {"a match deleted since",
       true,
       {{"USERNAME", phone}, {"Ann", phone}, {"Joe Caller", phone}},
       {},
       1,
       "",
       1,
       {"Ann", phone, true}},
      {"a match whose phone changed since",
       false,
       {{"Ann", phone}, {"Bob", phone}, {"Joe Caller", phone}},
       {},
       2,
       "Bob",
       0,
       {"Ann", other}},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    const HostFormat& format = c.presentDay ? CurrentHostFormat() : ClassicHostFormat();
    bbs.state.host.format = &format;
    testbbs::WriteFile(bbs.usersDat(), EncodeRecords(c.presentDay, c.records, 0));
    Open(bbs);
    HostFiles& files = bbs.state.files;
    DuplicateSearch found;
    const int code = bbs.Run([&] {
      // As the interview goes: the caller search, the password written, then the search.
      int64_t index = -1;
      std::optional<UserRecord> record = FindUserByName(files, "Joe Caller", &index);
      // Without a record ownPhone stays empty, and the search must then count no one. Template and
      // deleted records are given an empty phone too, so a match on it would count them as
      // accounts.
      std::string ownPhone;
      if (record) {
        format.SetPassword(*record, "B3XY7");
        // The lookup leaves the position behind the last record it read, so it has to go back to
        // the caller's record, or the write would land on another one.
        SeekUserRecord(files, index);
        WriteUserRecord(files, *record);
        ownPhone = format.ReadApplication(*record).phone;
      }
      // Read after the password was written, because the whole file is written back below; an
      // earlier copy would undo that change.
      Bytes file = testbbs::ReadFile(bbs.usersDat());
      // The seed goes on from the number of records already there, so the added records look as if
      // they had been encoded together with the others.
      Bytes more = EncodeRecords(c.presentDay, c.appended, static_cast<uint8_t>(c.records.size()));
      file.insert(file.end(), more.begin(), more.end());
      if (c.rewrittenAt >= 0) {
        Bytes one = EncodeRecords(c.presentDay, {c.rewritten}, 0);
        // Both layouts have records of one fixed size, so record 1 of a present-day file starts at
        // 1 * 562 bytes.
        const size_t at = static_cast<size_t>(c.rewrittenAt) * one.size();
        std::copy(one.begin(), one.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
      }
      // In place, as another node writes: the door's descriptor stays valid.
      std::fstream(bbs.usersDat(), std::ios::binary | std::ios::in | std::ios::out)
          .write(reinterpret_cast<const char*>(file.data()),
                 static_cast<std::streamsize>(file.size()));
      // Starts the search at record 0 again. Where no caller was found nothing was written, and it
      // is this move back, from the end to 0, that drops the blocks read ahead by the lookup, so
      // that the file is read as it stands now.
      SeekUserRecord(files, 0);
      found = FindDuplicatePhones("Joe Caller", ownPhone,
                                  [&](std::string* name, std::string* recordPhone) {
                                    return NextRecordWithPhone(files, ownPhone, name, recordPhone);
                                  });
      // Reads the file from disk once more, so both searches see the same bytes, the other node's
      // changes included.
      DuplicateSearch full =
          FullScan(format, testbbs::ReadFile(bbs.usersDat()), "Joe Caller", ownPhone);
      EXPECT_EQ(found.count, full.count) << c.what;
      EXPECT_EQ(found.name, full.name) << c.what;
      CloseHostFiles(bbs.state);
    });
    ASSERT_EQ(code, -1) << c.what << bbs.report;
    // The expected numbers are checked as well as the full scan, because both searches go through
    // FindDuplicatePhones and would share a mistake made there.
    EXPECT_EQ(found.count, c.count) << c.what;
    EXPECT_EQ(found.name, c.name) << c.what;
  }
}

// The caller's record found again after the questions: read alone where it still holds the
// caller, and not taken where the file changed there, so that the full search runs instead.
TEST(DuplicateSearchTest, CallersRecordIsReadAgainOnlyWhereItStillHoldsTheCaller) {
  const struct {
    const char* what;
    bool presentDay;
    // The record number remembered from the first lookup, which may since have come to hold
    // something else or nothing.
    int64_t index;
    bool found;
  } cases[] = {
      {"still there", false, 1, true},
      {"another account there", false, 0, false},
      {"past the end of the file", false, 3, false},
      {"deleted since", true, 2, false},
      {"present-day, still there", true, 1, true},
  };
  for (const auto& c : cases) {
    Bbs bbs;
    const HostFormat& format = c.presentDay ? CurrentHostFormat() : ClassicHostFormat();
    bbs.state.host.format = &format;
    std::vector<SearchRecord> records = {
        {"Ann", "303-555-1212"}, {"Joe Caller", "212-555-0100"}, {"Joe Caller", "", true}};
    // Only the present-day layout can mark a record deleted; in a classic file the third record
    // would be a second live Joe Caller. Two records remain, so index 3 lies past the end.
    if (!c.presentDay) records.pop_back();
    testbbs::WriteFile(bbs.usersDat(), EncodeRecords(c.presentDay, records, 0));
    Open(bbs);
    std::optional<UserRecord> record;
    ASSERT_EQ(bbs.Run([&] {
      record = ReadUserStillNamed(bbs.state.files, c.index, "Joe Caller");
      CloseHostFiles(bbs.state);
    }),
              -1)
        << c.what << bbs.report;
    EXPECT_EQ(record.has_value(), c.found) << c.what;
    if (record) {
      // The deleted record of the same name has no phone, so this value shows that the record came
      // from index 1.
      EXPECT_EQ(format.ReadApplication(*record).phone, "212-555-0100") << c.what;
    }
  }
}

TEST(PauseForCallerTest, SendsPendingOutputThenWaitsForTheDeadline) {
  FakeDoor fake;
  FakeCommDevice& caller = fake.ConnectCaller();
  const int64_t start = fake.clock.MonotonicMicros();
  // A marker that differs from empty text: "none" means that no wait took place, while an empty
  // string would mean that the wait began before anything was sent.
  std::string sentAtFirstWait = "none";
  int64_t deadline = -1;
  fake.waiter.onWait = [&](const WaitSet& set) {
    // Only the first wait is recorded, since text sent between two waits would otherwise hide a
    // flush that came too late.
    if (sentAtFirstWait == "none") sentAtFirstWait = caller.sent;
    deadline = set.deadlineMicros;
    return false;
  };
  DoorWrite(fake.door, "Wait...");
  PauseForCaller(fake.door, 400);
  EXPECT_EQ(sentAtFirstWait, "Wait...");
  // 400 milliseconds are 400,000 microseconds on the door's clock, counted from the moment before
  // the text was written.
  EXPECT_EQ(deadline, start + 400'000);
}

}  // namespace
}  // namespace talmo
