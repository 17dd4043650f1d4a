#include "tools/show_audit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "doorkit/testing/fixtures.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "tools/show.h"
#include "validator/current_records.h"
#include "validator/hostformat.h"
#include "validator/test_bbs.h"

namespace talmo {
namespace {

namespace fs = std::filesystem;
using testbbs::Bytes;
using testbbs::Poke;
using testbbs::PokeCounted;
using testbbs::PokeLong;

// One account, in terms both layouts hold.
struct Person {
  std::string name;
  std::string phone;
  std::string birthDate;  // MM/DD/YY
  std::string street;
  std::string zipCode;
  uint8_t level;
  std::string note;
  bool deleted = false;
};

const std::string kShared = "303-421-9876";
const std::string kSharedByFakes = "212-634-5789";

// Members, fakes and duplicates whose findings are the same in both layouts.
const std::vector<Person> kPeople = {
    {"Sam Sysop", "617-482-1093", "11/02/71", "1 Harbor Lane", "02110-1234", 255, "The SysOp"},
    {"Ann Walker", kShared, "06/21/88", "742 Cedar Avenue", "80203-4410", 50, "Regular since 1995"},
    {"Box Holder", kSharedByFakes, "03/15/80", "Box", "12345-6789", 20, ""},
    {"Old Timer", "555-555-1234", "01/01/40", "9 Telegraph Hill", "94133-2002", 50, ""},
    {"Zip Faker", kSharedByFakes, "03/15/80", "12 Main Street", "11111-1111", 20, "New applicant"},
    {"Dave Mercer", kShared, "09/12/90", "15 Elm Court", "80204-1178", 20, ""},
    // No phone is no one's number: these two share nothing.
    {"Nora Blank", "", "03/15/80", "12 Main Street", "12345-6789", 50, ""},
    {"Nick Blank", "", "03/15/80", "12 Main Street", "12345-6789", 50, ""},
};

const char* kExpectedCsv =
    "record,name,level,pending,failed_scans,phone,same_phone_as,note\n"
    "1,Ann Walker,50,no,,303-421-9876,5,Regular since 1995\n"
    "2,Box Holder,20,yes,street,212-634-5789,4,\n"
    "3,Old Timer,50,no,birth_date;phone_usa,555-555-1234,,\n"
    "4,Zip Faker,20,yes,zip_code_usa,212-634-5789,2,New applicant\n"
    "5,Dave Mercer,20,yes,,303-421-9876,1,\n";

Bytes ClassicUsers(const std::vector<Person>& people) {
  Bytes file;
  uint8_t seed = 0;
  for (const Person& p : people) {
    Bytes record = testbbs::User{p.name, p.phone, p.birthDate, p.street, p.zipCode}.Encode(seed++);
    Poke(record, 451, {p.level, p.level});
    PokeCounted(record, 316, p.note);
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

// The BBS's seconds for 00:00:01 of an MM/DD/YY birth day in the 1900s.
uint32_t BirthSeconds(const std::string& date) {
  using namespace std::chrono;
  const int month = std::stoi(date.substr(0, 2)), day = std::stoi(date.substr(3, 2));
  const int year = 1900 + std::stoi(date.substr(6, 2));
  const sys_days days{std::chrono::year{year} / month / day};
  return static_cast<uint32_t>(days.time_since_epoch().count() * 86400 + 1);
}

// A 562-byte record written from the layout; an unanswered text holds the BBS's single blank.
Bytes CurrentRecord(const Person& p, uint8_t seed) {
  Bytes bytes(562);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 5 + seed);
  PokeCounted(bytes, 0, p.name);
  PokeCounted(bytes, 74, p.street);
  PokeCounted(bytes, 157, p.zipCode);
  PokeCounted(bytes, 168, p.phone.empty() ? " " : p.phone);
  PokeCounted(bytes, 330, p.note);
  Poke(bytes, 406, {p.level, p.level});
  PokeLong(bytes, 418, BirthSeconds(p.birthDate));
  Poke(bytes, 560, {static_cast<uint8_t>(p.deleted ? 0x02 : 0x00), 0});
  return bytes;
}

// The template in record 0 and a deleted account both carry a shared phone and fake fields,
// and must take no part.
Bytes CurrentUsers(std::vector<Person> people) {
  people[0] = {"USERNAME", kShared, "01/01/01", " ", "11111-1111", 25, ""};
  people.push_back({"Gone Away", kShared, "01/01/01", "Box", "11111-1111", 20, "", true});
  Bytes file;
  uint8_t seed = 0;
  for (const Person& p : people) {
    Bytes record = CurrentRecord(p, seed++);
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

Bytes CurrentRenegadeDat(const std::string& dataPath = "C:\\RG\\DATA\\") {
  Bytes bytes(11392, 0);
  PokeCounted(bytes, 275, dataPath);
  PokeCounted(bytes, 357, "C:\\RG\\LOGS\\");
  return bytes;
}

Bytes ValidateDat(std::initializer_list<std::pair<char, uint8_t>> levels) {
  Bytes file;
  for (auto [key, sl] : levels) {
    Bytes level(134, 0);
    level[0] = static_cast<uint8_t>(key);
    level[1] = ' ';
    PokeCounted(level, 2, std::string("Level ") + key);
    Poke(level, 112, {sl, sl, 2});
    file.insert(file.end(), level.begin(), level.end());
  }
  return file;
}

// A BBS under a temporary directory that drive C maps to, audited on 25 December 2026.
struct AuditBbs {
  AuditBbs() {
    char pattern[] = "/tmp/talmo-audit-XXXXXX";
    root = mkdtemp(pattern);
    env.values["TALMO_DRIVE_C"] = root.string();
    clock.SetNow({2026, 12, 25, 5, 12, 0, 0, 0});
  }
  ~AuditBbs() {
    for (const auto& entry : fs::recursive_directory_iterator(root))
      testbbs::MakeWritable(entry.path());
    fs::remove_all(root);
  }
  void Write(const std::string& relative, const Bytes& bytes) {
    testbbs::WriteFile(root / relative, bytes);
  }
  void WriteConfig(const std::string& text) { testbbs::WriteFile(root / "TALMO.CFG", text); }
  // A classic BBS: RENEGADE.DAT with level B at security 50 and C at 80.
  void Classic(const std::vector<Person>& people) {
    Write("RG/RENEGADE.DAT", testbbs::RenegadeDat());
    Write("RG/DATA/USERS.DAT", ClassicUsers(people));
    WriteConfig("C:\\RG\\\r\nB\r\nC\r\nN\r\n");
  }
  // A present-day BBS: VALIDATE.DAT with level B at security 50 and C at 80.
  void Current(const std::vector<Person>& people) {
    Write("RG/RENEGADE.DAT", CurrentRenegadeDat());
    Write("RG/DATA/VALIDATE.DAT", ValidateDat({{'B', 50}, {'C', 80}}));
    Write("RG/DATA/USERS.DAT", CurrentUsers(people));
    WriteConfig("C:\\RG\\\r\nB\r\nC\r\nN\r\n");
  }
  std::string Users() const { return (root / "RG/DATA/USERS.DAT").string(); }
  std::string Config() const { return (root / "TALMO.CFG").string(); }

  ShowOutcome Run(const std::vector<std::string>& args) {
    std::unique_ptr<ShowHost> host = MakePosixShowHost(env, clock);
    return RunShow(args, *host);
  }

  fs::path root;
  MapEnvironment env;
  ManualClock clock;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ShowAuditTest, FakesAndDuplicatesInBothLayouts) {
  for (bool current : {false, true}) {
    SCOPED_TRACE(current ? "present-day" : "classic");
    AuditBbs bbs;
    if (current) {
      bbs.Current(kPeople);
    } else {
      bbs.Classic(kPeople);
    }
    // Nothing may be opened for writing.
    bool readOnly = true;
    for (const auto& entry : fs::recursive_directory_iterator(bbs.root))
      if (entry.is_regular_file()) readOnly = testbbs::MakeReadOnly(entry.path()) && readOnly;
    if (!readOnly) std::cerr << "note: files cannot be made read-only here\n";

    ShowOutcome csv = bbs.Run({"audit", bbs.Users(), "--csv", "--config", bbs.Config()});
    EXPECT_EQ(csv.exitCode, 1) << csv.err;
    EXPECT_EQ(csv.err, "");
    EXPECT_EQ(csv.out, kExpectedCsv);

    ShowOutcome text = bbs.Run({"audit", bbs.Users(), "--config=" + bbs.Config()});
    EXPECT_EQ(text.exitCode, 1) << text.err;
    const std::string& out = text.out;
    EXPECT_TRUE(Contains(out, current ? "(present-day layout): 9 records, 7 accounts audited."
                                      : "(classic layout): 8 records, 8 accounts audited."))
        << out;
    EXPECT_EQ(Contains(out, "the template (record 0), deleted records"), current);
    EXPECT_TRUE(Contains(out, "Zip code and phone scans: as for callers within the USA"));
    EXPECT_TRUE(Contains(out, "Birth date scan: ages 10 to 75, as the door judges them in 2026."));
    EXPECT_TRUE(
        Contains(out, "Pending applicant: security level below 50 (level B of TALMO.CFG)."));
    EXPECT_TRUE(Contains(out,
                         "Accounts failing the scans: 3\n"
                         "No.  Name        Level  Pending  Failed scans       Note\n"
                         "  2  Box Holder     20  yes      street\n"
                         "  3  Old Timer      50  no       birth date, phone\n"
                         "  4  Zip Faker      20  yes      zip code           New applicant\n"))
        << out;
    EXPECT_TRUE(Contains(out,
                         "Phone numbers shared by two or more accounts: 2\n"
                         "Phone         No.  Name         Level  Pending  Note\n"
                         "303-421-9876    1  Ann Walker      50  no       Regular since 1995\n"
                         "303-421-9876    5  Dave Mercer     20  yes\n"
                         "212-634-5789    2  Box Holder      20  yes\n"
                         "212-634-5789    4  Zip Faker       20  yes      New applicant\n"))
        << out;
  }
}

TEST(ShowAuditTest, NothingFoundIsExitZero) {
  AuditBbs bbs;
  bbs.Classic({kPeople[0], kPeople[1], kPeople[6], kPeople[7]});
  ShowOutcome text = bbs.Run({"audit", bbs.Users(), "--config", bbs.Config()});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(
      Contains(text.out, "Nothing found: no account fails a scan and no phone number is shared."));
  ShowOutcome csv = bbs.Run({"audit", bbs.Users(), "--config", bbs.Config(), "--csv"});
  EXPECT_EQ(csv.exitCode, 0);
  EXPECT_EQ(csv.out, "record,name,level,pending,failed_scans,phone,same_phone_as,note\n");
}

TEST(ShowAuditTest, PendingLevelComesFromTheLevelsTalmoCfgNames) {
  struct Case {
    const char* what;
    bool current;
    std::string config;  // TALMO.CFG in the current directory; none when empty
    Bytes levels;        // VALIDATE.DAT of a present-day BBS
    std::string line;
    std::string warning;
  };
  const Case cases[] = {
      {"classic, found here",
       false,
       "C:\\RG\\\r\nB\r\nC\r\nY\r\n",
       {},
       "Pending applicant: security level below 50 (level B of TALMO.CFG).",
       ""},
      {"classic, visiting SysOps lower",
       false,
       "C:\\RG\\\r\nC\r\nB\r\nY\r\n",
       {},
       "Pending applicant: security level below 50 (level B of TALMO.CFG, the visiting SysOps' "
       "level).",
       ""},
      {"question off: the visiting SysOps' level is never given",
       false,
       "C:\\RG\\\r\nC\r\nB\r\nN\r\n",
       {},
       "Pending applicant: security level below 80 (level C",
       ""},
      {"present-day", true, "C:\\RG\\\r\nC\r\nB\r\nN\r\n", ValidateDat({{'B', 50}, {'C', 70}}),
       "Pending applicant: security level below 70 (level C of TALMO.CFG).", ""},
      {"present-day, key missing", true, "C:\\RG\\\r\nD\r\nB\r\nN\r\n", ValidateDat({{'B', 50}}),
       "Pending applicant: not told (level D of TALMO.CFG is not in C:\\RG\\DATA\\VALIDATE.DAT).",
       "talmo-show: warning: level D of TALMO.CFG is not in C:\\RG\\DATA\\VALIDATE.DAT\n"},
      {"none here",
       false,
       "",
       {},
       "Pending applicant: not told (no TALMO.CFG in this directory; --config FILE names one).",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AuditBbs bbs;
    if (c.current) {
      bbs.Current(kPeople);
      bbs.Write("RG/DATA/VALIDATE.DAT", c.levels);
    } else {
      bbs.Classic(kPeople);
    }
    fs::remove(bbs.root / "TALMO.CFG");
    if (!c.config.empty()) testbbs::WriteFile(bbs.root / "talmo.cfg", c.config);
    testbbs::InDirectory here(bbs.root);
    ShowOutcome outcome = bbs.Run({"audit", bbs.Users()});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(Contains(outcome.out, c.line)) << outcome.out;
    EXPECT_EQ(outcome.err, c.warning);
  }
}

// A BBS file that TALMO.CFG leads to but that cannot be reached costs only the pending column.
TEST(ShowAuditTest, UnreachableHostFilesLeaveThePendingColumnUnknown) {
  struct Case {
    const char* what;
    bool current;
    std::string config;
    std::string dataPath;  // of a present-day RENEGADE.DAT
    std::string reason;
    std::string tried;  // after the reason on the warning line; ROOT stands for drive C's directory
  };
  const Case cases[] = {
      {"directory missing", false, "C:\\ELSEWHERE\\\r\nB\r\nC\r\nN\r\n", "",
       "C:\\ELSEWHERE\\RENEGADE.DAT, named in TALMO.CFG, cannot be read",
       "Tried ROOT/ELSEWHERE/RENEGADE.DAT: "},
      {"drive unmapped", false, "D:\\RG\\\r\nB\r\nC\r\nN\r\n", "",
       "D:\\RG\\RENEGADE.DAT, named in TALMO.CFG, cannot be read",
       "Tried D:\\RG\\RENEGADE.DAT: drive D: has no mapping, set TALMO_DRIVE_D to the host "
       "directory of drive D:\n"},
      {"levels on an unmapped drive", true, "C:\\RG\\\r\nB\r\nC\r\nN\r\n", "E:\\DATA",
       "E:\\DATA\\VALIDATE.DAT, named in RENEGADE.DAT, cannot be read",
       "Tried E:\\DATA\\VALIDATE.DAT: drive E: has no mapping, set TALMO_DRIVE_E to the host "
       "directory of drive E:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AuditBbs bbs;
    if (c.current) {
      bbs.Current(kPeople);
      bbs.Write("RG/RENEGADE.DAT", CurrentRenegadeDat(c.dataPath));
    } else {
      bbs.Classic(kPeople);
    }
    bbs.WriteConfig(c.config);
    std::string tried = c.tried;
    if (tried.find("ROOT") != std::string::npos) tried.replace(tried.find("ROOT"), 4, bbs.root);
    const std::string warning = "talmo-show: warning: " + c.reason + ". " + tried;

    // Found in the current directory as well as named: both lead to the same BBS.
    testbbs::InDirectory here(bbs.root);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"audit", bbs.Users()},
          std::vector<std::string>{"audit", bbs.Users(), "--config", bbs.Config()}}) {
      ShowOutcome text = bbs.Run(args);
      EXPECT_EQ(text.exitCode, 1) << text.err;
      EXPECT_EQ(text.err.rfind(warning, 0), 0u) << text.err;
      EXPECT_EQ(text.err.find('\n'), text.err.size() - 1) << text.err;
      EXPECT_TRUE(Contains(text.out, "Pending applicant: not told (" + c.reason + ")."))
          << text.out;
      EXPECT_TRUE(Contains(text.out, "  2  Box Holder     20  ?        street\n")) << text.out;
    }
    ShowOutcome csv = bbs.Run({"audit", bbs.Users(), "--csv", "--config", bbs.Config()});
    EXPECT_EQ(csv.exitCode, 1);
    EXPECT_TRUE(Contains(csv.out, "\n2,Box Holder,20,,street,")) << csv.out;
  }
}

TEST(ShowAuditTest, UnreadableFilesAndUsageErrorsAreExitTwo) {
  AuditBbs bbs;
  bbs.Classic(kPeople);
  testbbs::WriteFile(bbs.root / "ODD.DAT", Bytes(1000));
  const std::string missing = (bbs.root / "MISSING.DAT").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"audit", missing, "--config", bbs.Config()}, "MISSING.DAT"},
      {{"audit", bbs.Users(), "--config", missing}, "MISSING.DAT"},
      {{"audit", (bbs.root / "ODD.DAT").string()}, "not a whole number of user records"},
      {{"audit", bbs.Users(), "--format", "dos"}, "unknown format 'dos'"},
      {{"audit"}, "wrong number of arguments for audit"},
  };
  for (const Case& c : cases) {
    ShowOutcome outcome = bbs.Run(c.args);
    EXPECT_EQ(outcome.exitCode, 2) << c.message;
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(Contains(outcome.err, c.message)) << outcome.err;
  }
}

TEST(ShowAuditTest, RealPresentDayInstall) {
  const fs::path fixtures = fs::path(TALMO_SHARED_FIXTURES) / "renegade-1.25";
  if (!fs::exists(fixtures / "DATA" / "USERS.DAT")) {
    GTEST_SKIP() << TALMO_NO_FIXTURES_REASON;
  }
  AuditBbs bbs;
  fs::create_directories(bbs.root / "RENEGADE");
  fs::copy(fixtures, bbs.root / "RENEGADE", fs::copy_options::recursive);
  bbs.WriteConfig("C:\\RENEGADE\\\r\nB\r\nB\r\nN\r\n");
  const std::string users = (bbs.root / "RENEGADE" / "DATA" / "USERS.DAT").string();
  // Only the install's own SysOp fails a scan: that is no finding, so a nightly job stays quiet.
  ShowOutcome csv = bbs.Run({"audit", users, "--csv", "--config", bbs.Config()});
  EXPECT_EQ(csv.exitCode, 0) << csv.err;
  ShowOutcome text = bbs.Run({"audit", users, "--config", bbs.Config()});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(Contains(text.out, "Nothing found")) << text.out;
  EXPECT_TRUE(Contains(text.out,
                       "The SysOp's accounts (level 255) failing the scans, not counted "
                       "as findings: 1\nNo.  Name"))
      << text.out;
  EXPECT_TRUE(Contains(text.out, "RENEGADE SYSOP")) << text.out;
  // Every line of the report fits an 80-column terminal.
  std::istringstream lines(text.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Audit of ", 0) != 0) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  // The sample SysOp's made-up number fails; the template in record 0 takes no part.
  EXPECT_TRUE(Contains(csv.out, "\n1,RENEGADE SYSOP,255,no,")) << csv.out;
  EXPECT_TRUE(Contains(csv.out, "phone_usa,000-000-0000,,")) << csv.out;
  EXPECT_FALSE(Contains(csv.out, "USERNAME"));
}

// The file in memory, handed out in pieces of a size that no block of the audit divides.
struct PieceFile : ShowFile {
  explicit PieceFile(Bytes b) : bytes(std::move(b)) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes.size()); }
  Result Read(std::span<uint8_t> buffer, size_t* got) override {
    *got = std::min(buffer.size(), bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), *got, buffer.begin());
    at += *got;
    return Result::Ok();
  }
  Bytes bytes;
  size_t at = 0;
};

// However many accounts share one phone, each CSV row names only the first few of the others
// and counts the rest, so that the report grows with the accounts and not with their pairs.
TEST(ShowAuditTest, CsvOfManySharersGrowsWithTheAccounts) {
  const struct {
    size_t sharers;
    // The same_phone_as cell of the first sharer (record 0).
    std::string firstSameAs;
  } cases[] = {
      {2, "1"},
      {11, "1;2;3;4;5;6;7;8;9;10"},
      {12, "1;2;3;4;5;6;7;8;9;10;+1 more"},
      {3000, "1;2;3;4;5;6;7;8;9;10;+2989 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sharers);
    std::vector<Person> people;
    for (size_t n = 0; n < c.sharers; ++n)
      people.push_back({"Member " + std::to_string(n), kShared, "03/15/80", "12 Main Street",
                        "12345-6789", 20, ""});
    PieceFile users(ClassicUsers(people));
    AuditFindings findings;
    const Result audited = AuditUsers(users, ClassicHostFormat(), 2026, &findings);
    ASSERT_TRUE(audited) << audited.message();
    ASSERT_EQ(findings.sharedPhones.size(), 1u);
    const AuditHeading heading{"USERS.DAT", "classic", false, 2026, std::nullopt, "none"};
    const std::string csv = AuditCsv(findings, heading);
    EXPECT_TRUE(Contains(csv, "\n0,Member 0,20,,,303-421-9876," + c.firstSameAs + ",\n"));
    // The last sharer names the first ones too.
    EXPECT_TRUE(Contains(csv, "\n" + std::to_string(c.sharers - 1) + ",Member " +
                                  std::to_string(c.sharers - 1) + ",20,,,303-421-9876,0"));
    size_t longest = 0;
    for (size_t start = 0, end; (end = csv.find('\n', start)) != std::string::npos; start = end + 1)
      longest = std::max(longest, end - start);
    EXPECT_LE(longest, 100u);
    EXPECT_EQ(static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')), c.sharers + 1);
  }
}

// A file larger than any user file is read block by block rather than given whole in place.
TEST(ShowAuditTest, OnlyUserFileSizesAreGivenInPlace) {
  char pattern[] = "/tmp/talmo-inplace-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  MapEnvironment env;
  PosixClock clock;
  std::unique_ptr<ShowHost> host = MakePosixShowHost(env, clock);
  for (const auto size : {std::uintmax_t{32767} * 1567, std::uintmax_t{65} << 20}) {
    SCOPED_TRACE(size);
    const std::filesystem::path path = dir / "USERS.DAT";
    std::ofstream(path, std::ios::binary | std::ios::trunc).put('\0');
    std::filesystem::resize_file(path, size);
    OpenFailure failure;
    std::unique_ptr<ShowFile> file = host->Open(path.string(), PathKind::kHost, &failure);
    ASSERT_TRUE(file) << failure.error;
    EXPECT_EQ(file->InPlace().size(), size < (std::uintmax_t{64} << 20) ? size : 0);
  }
  std::filesystem::remove_all(dir);
}

// Hundreds of records over several blocks, with phones from a small pool (so that many are
// shared), fake and odd fields, over-long length bytes, blank answers, deleted records and a
// partial last record: the audit must find what the door finds when it judges each account
// alone, its scans on the decoded record and its duplicate search over the whole file.
TEST(ShowAuditTest, SweepAgreesWithTheDoorJudgingEachAccountAlone) {
  const std::vector<std::string> phones = {"",
                                           " ",
                                           "303-421-9876",
                                           "555-555-1234",
                                           "212-634-5789",
                                           "212-634-578",
                                           "617-482-1093",
                                           "000-000-0000",
                                           "2125551234"};
  const std::vector<std::string> dates = {"03/15/80", "01/01/40", "13/01/70",
                                          "1/1/70",   "",         "12/31/16"};
  const std::vector<std::string> streets = {"12 Main Street", "Box", "", " "};
  const std::vector<std::string> zips = {"12345-6789", "11111-1111", "", " ", "00000-1111"};
  const std::vector<int32_t> seconds = {321926401, -2145916799, 0, -1,
                                        RenegadeSeconds(2020, 2, 29, 0, 0, 1)};
  uint32_t seed = 7;
  const auto pick = [&seed](size_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (const HostFormat* format : {&ClassicHostFormat(), &CurrentHostFormat()}) {
    SCOPED_TRACE(std::string(format->Name()));
    const bool current = format == &CurrentHostFormat();
    const size_t size = format->UserRecordSize();
    Bytes file;
    for (size_t n = 0; n < 700; ++n) {
      Bytes r(size);
      for (size_t i = 0; i < size; ++i) r[i] = static_cast<uint8_t>(pick(256));
      const std::string name = "Member " + std::to_string(n % 400);
      const std::string& phone = phones[pick(phones.size())];
      const size_t note = current ? 330 : 316;
      PokeCounted(r, 0, n % 97 == 5 ? std::string(36, '\xe9') : name);
      PokeCounted(r, current ? 168 : 95, phone);
      PokeCounted(r, current ? 74 : 135, streets[pick(streets.size())]);
      PokeCounted(r, current ? 157 : 197, zips[pick(zips.size())]);
      PokeCounted(r, note, n % 3 ? "Note \x1b" + std::to_string(n) : "");
      if (n % 89 == 3) r[note] = 255;  // a length byte past the field's capacity
      if (current) {
        PokeLong(r, 418, static_cast<uint32_t>(seconds[pick(seconds.size())]));
        r[560] = n % 11 == 0 ? 0x02 : 0x00;
      } else {
        PokeCounted(r, 108, dates[pick(dates.size())]);
      }
      file.insert(file.end(), r.begin(), r.end());
    }
    const size_t records = file.size() / size;
    file.resize(file.size() + size / 2);

    // The door's judgement, one account at a time.
    const auto searched = [&](size_t n) {
      return std::span<const uint8_t>(file.data() + n * size, size);
    };
    std::map<int64_t, uint8_t> failedOf;
    std::map<int64_t, unsigned> sharersOf;
    int64_t audited = 0;
    for (size_t n = 0; n < records; ++n) {
      if (!format->Searchable(searched(n), static_cast<int64_t>(n))) continue;
      ++audited;
      const UserRecord record = format->DecodeUser(searched(n));
      const ApplicationFields fields = format->ReadApplication(record);
      uint8_t failed = 0;
      for (ScanKind scan : ScansThatApply(true)) {
        const ScannedTexts texts{fields.street, fields.birthDate, fields.zipCode, fields.phone,
                                 std::nullopt};
        if (!PassesScan(scan, texts, 2026)) failed |= uint8_t(1u << unsigned(scan));
      }
      size_t next = 0;
      const DuplicateSearch found =
          FindDuplicatePhones(record.name, fields.phone, [&](std::string* name, std::string* p) {
            for (; next < records; ++next) {
              if (!format->Searchable(searched(next), static_cast<int64_t>(next))) continue;
              const UserRecord other = format->DecodeUser(searched(next++));
              *name = other.name;
              *p = format->ReadApplication(other).phone;
              return true;
            }
            return false;
          });
      if (failed) failedOf[static_cast<int64_t>(n)] = failed;
      if (found.count >= 2) sharersOf[static_cast<int64_t>(n)] = found.count;
    }
    ASSERT_FALSE(failedOf.empty());
    ASSERT_FALSE(sharersOf.empty());

    // Read in pieces, and through the host, which gives the whole file in place.
    const auto check = [&](ShowFile& users) {
      AuditFindings findings;
      const Result read = AuditUsers(users, *format, 2026, &findings);
      ASSERT_TRUE(read) << read.message();
      EXPECT_EQ(findings.records, static_cast<int64_t>(records));
      EXPECT_EQ(findings.audited, audited);
      std::map<int64_t, uint8_t> failing;
      // The SysOp's accounts are listed apart, and are judged all the same.
      for (const std::vector<size_t>* list : {&findings.failing, &findings.sysopFailing})
        for (size_t i : *list) failing[findings.accounts[i].record] = findings.accounts[i].failed;
      EXPECT_EQ(failing, failedOf);
      for (size_t i : findings.sysopFailing) EXPECT_EQ(findings.accounts[i].level, 255);
      std::map<int64_t, unsigned> sharing;
      for (const std::vector<size_t>& group : findings.sharedPhones) {
        for (size_t i : group) {
          const AuditAccount& a = findings.accounts[i];
          EXPECT_EQ(a.phone, findings.accounts[group[0]].phone);
          sharing[a.record] = static_cast<unsigned>(group.size());
        }
      }
      EXPECT_EQ(sharing, sharersOf);
      // Each account listed carries its record's texts as the door decodes them.
      for (const AuditAccount& a : findings.accounts) {
        const UserRecord record = format->DecodeUser(searched(static_cast<size_t>(a.record)));
        EXPECT_EQ(a.name, record.name);
        EXPECT_EQ(a.note, record.note);
        EXPECT_EQ(a.phone, format->ReadApplication(record).phone);
        EXPECT_EQ(a.level, record.primaryLevel);
      }
    };
    PieceFile pieces(file);
    check(pieces);
    char pattern[] = "/tmp/talmo-sweep-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    std::ofstream(dir / "USERS.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    MapEnvironment env;
    PosixClock clock;
    OpenFailure failure;
    std::unique_ptr<ShowFile> mapped =
        MakePosixShowHost(env, clock)
            ->Open((dir / "USERS.DAT").string(), PathKind::kHost, &failure);
    ASSERT_TRUE(mapped) << failure.error;
    ASSERT_EQ(mapped->InPlace().size(), file.size());
    check(*mapped);
    mapped.reset();
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace talmo
