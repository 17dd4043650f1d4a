// Faults from outside while the real door interviews a caller: the caller hanging up or the
// door told to stop at every key wait, and a SysOp log on a full disk. Whatever the moment, the
// host files must hold nothing half-done and the terminals must get their modes back.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <utility>

#include "tests/harness/harness.h"
#include "validator/classic_fixture.h"

namespace talmo::harness {
namespace {

using testbbs::Bytes;
using testbbs::User;

constexpr size_t kRecordSize = 1567;
constexpr const char* kUsers = "RG/DATA/USERS.DAT";
constexpr const char* kLog = "RG/LOGS/SYSOP.LOG";
const std::string kEarlierLog = "Earlier line\r\n";

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string LogLine(const std::string& message) { return " ^7\xFE ^3" + message + "\r\n"; }

// The caller Joe Caller is record 1 of three; TALMO.CFG asks visiting SysOps for their board.
const std::vector<User> kUsersOnFile = {
    {"Ann Other", "303-421-9876"}, {"Joe Caller"}, {"Bob Third", "404-682-1357"}};
constexpr size_t kCaller = 1;

// The fields of the caller's record that the verdict and the password may write: offset, size.
constexpr std::pair<size_t, size_t> kWrittenFields[] = {
    {74, 21}, {316, 36}, {352, 9},  {370, 3},  {375, 4},
    {417, 2}, {451, 2},  {1551, 4}, {1559, 4}, {1563, 1},
};

bool InWrittenField(size_t offset) {
  if (offset / kRecordSize != kCaller) return false;
  const size_t inRecord = offset % kRecordSize;
  for (const auto& [start, size] : kWrittenFields) {
    if (inRecord >= start && inRecord < start + size) return true;
  }
  return false;
}

// One key wait of a whole interview: the bytes that show it has come, and the caller's answer.
struct Prompt {
  const char* name;
  const char* shown;
  const char* answer;
};

// Every key wait of an interview in which the caller takes the password, calls from the USA
// and saves a BBS list entry as a visiting SysOp.
const Prompt kPrompts[] = {
    {"display-mode menu", "[1] ANSI Color", "1"},
    {"title pause", "PAUSE", "\r"},
    {"password question", "use this on the BBS?", "y"},
    {"USA question", "within the USA?", "y"},
    {"visiting SysOp question", "a Visiting SysOp?", "y"},
    {"BBS name", "Name of BBS [40]: ", "My Board\r"},
    {"BBS number", "BBS Number [12]: ", "2125550000"},
    {"BBS software", "BBS Software [8]: ", "renegade\r"},
    {"baud rate", "Max. Baud rate [5]: ", "28800\r"},
    {"special features", "Special Features of your BBS [75]: ", "\r"},
    {"form choice", "Choice [1-5, A=Abort, S=Save]: ", "s"},
    {"pause after the verdict", "PAUSE", " "},
};
constexpr size_t kVerdictPause = std::size(kPrompts) - 1;
// The first key wait of the interview itself, which offers the password.
constexpr size_t kFirstQuestion = 2;
constexpr size_t kPasswordQuestion = kFirstQuestion;

// The classic BBS of classic_fixture.h in a fresh directory, the caller on a link or, with no
// link, the SysOp at the console of a local session.
struct Interview {
  explicit Interview(Link link, char askSysop = 'Y')
      : door({.args = {link == Link::kNone ? "/L" : "/C1", "/NJoe_Caller"},
              .link = link,
              .utf8Locale = false}) {
    door.WriteFile("TALMO.CFG", std::string("C:\\RG\\\r\nB\r\nC\r\n") + askSysop + "\r\n");
    door.WriteFile("RG/RENEGADE.DAT", Text(testbbs::RenegadeDat()));
    before = Text(testbbs::UsersDat(kUsersOnFile));
    door.WriteFile(kUsers, before);
    door.WriteFile(kLog, kEarlierLog);
  }

  bool Local() const { return door.Options().link == Link::kNone; }
  Endpoint& Person() { return Local() ? door.local : door.caller; }

  // Starts the door and answers every prompt before the given one; true when that one is shown.
  // The console draws only the cells that change, so there each prompt is looked for on the
  // screen (every one is new on it when it comes) rather than in the bytes.
  bool RunTo(size_t prompt) {
    if (!door.Start()) return false;
    size_t from = 0;
    for (size_t i = 0;; ++i) {
      Prompt p = kPrompts[i];
      if (i == 0 && Local()) p = {p.name, "[C] Direct Video Color", "c"};
      if (!(Local() ? Person().WaitFor(p.shown) : Person().WaitForBytes(p.shown, from)))
        return false;
      if (i == prompt) return true;
      from = Person().Received().size();
      Person().Send(p.answer);
    }
  }

  DoorRun door;
  std::string before;
};

struct FaultCase {
  const char* name;
  Link link;
  int signal;  // 0: the caller closes the link
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultAtEveryPromptTest : public ::testing::TestWithParam<FaultCase> {};

// The caller's link closed (end of file on a socket or pipe, a hang-up on a pseudo-terminal),
// SIGHUP, SIGTERM or SIGINT, and SIGTERM in a local session, at each key wait in turn. The door
// must end as it documents, give the terminals their modes back, leave USERS.DAT its size with
// no byte changed outside what the verdict wrote, and have added whole lines only to SYSOP.LOG.
TEST_P(FaultAtEveryPromptTest, EndsCleanlyWithTheHostFilesWhole) {
  const FaultCase& c = GetParam();
  const bool carrierLost = c.signal == 0 || c.signal == SIGHUP;
  for (size_t prompt = 0; prompt < std::size(kPrompts); ++prompt) {
    SCOPED_TRACE(kPrompts[prompt].name);
    Interview run(c.link);
    ASSERT_TRUE(run.RunTo(prompt)) << run.door.Dump();
    if (c.signal == 0) {
      run.door.caller.Close();
    } else {
      run.door.Signal(c.signal);
    }
    if (carrierLost) {
      EXPECT_TRUE(run.door.local.WaitFor("Carrier Dropped.")) << run.door.Dump();
    }
    EXPECT_EQ(run.door.WaitExit(), carrierLost ? 0 : 128 + c.signal) << run.door.Dump();
    EXPECT_TRUE(run.door.local.ModesRestored()) << run.door.Dump();
    if (!carrierLost) {
      EXPECT_FALSE(run.door.local.screen().Contains("Carrier Dropped.")) << run.door.Dump();
    }
    // A pseudo-terminal link that is still open must have its modes back as well.
    if (c.link == Link::kPty && c.signal != 0) {
      EXPECT_TRUE(run.door.caller.ModesRestored()) << run.door.Dump();
    }

    const bool judged = prompt == kVerdictPause;
    // The password is the account's from the answer that took it.
    const bool passwordTaken = prompt > kPasswordQuestion;
    const std::string users = run.door.ReadFile(kUsers);
    ASSERT_EQ(users.size(), run.before.size());
    for (size_t offset = 0; offset < users.size(); ++offset) {
      if (InWrittenField(offset)) continue;
      ASSERT_EQ(users[offset], run.before[offset]) << "USERS.DAT byte " << offset;
    }
    const std::string record = users.substr(kCaller * kRecordSize, kRecordSize);
    if (judged) {
      EXPECT_EQ(static_cast<uint8_t>(record[451]), 80);  // the visiting SysOp's level
      EXPECT_EQ(record.substr(316, 20), "\x13Validated by TALMO.");
      EXPECT_EQ(record[74], 5);  // the offered password
    } else {
      std::string expected = run.before.substr(kCaller * kRecordSize, kRecordSize);
      if (passwordTaken) expected.replace(74, 21, record.substr(74, 21));
      EXPECT_EQ(record, expected);
      EXPECT_EQ(record[74], passwordTaken ? 5 : expected[74]);
    }

    const std::string log = run.door.ReadFile(kLog);
    ASSERT_EQ(log.substr(0, kEarlierLog.size()), kEarlierLog);
    ASSERT_EQ(log.substr(log.size() - 2), "\r\n");
    // An end while the interview had the log open leaves a line that says which.
    const bool inInterview = prompt >= kFirstQuestion && !judged;
    const std::string lost = !inInterview ? ""
                             : carrierLost
                                 ? LogLine("User dropped carrier during the interview")
                                 : LogLine("Door was stopped by a signal during the interview");
    const std::string password = passwordTaken ? LogLine("User selected random password") : "";
    EXPECT_EQ(log, judged ? kEarlierLog + password + LogLine("User claims to be a Visiting SysOp") +
                                LogLine("User was validated to ^4Visiting SysOp ^3status.")
                          : kEarlierLog + password + lost);
    // The BBS list entry is written by the form's Save, the last answer before the verdict.
    EXPECT_EQ(run.door.ReadFile("BBSBASE.DAT").size(), judged ? 145u : 0u);
  }
}

// The SysOp's terminal closing. In a local session the SysOp is the caller: the door ends as on
// a lost carrier, exit code 0. Beside a remote caller only the copy on the console is lost: the
// caller's interview goes on to its verdict.
TEST(ConsoleClosedTest, LocalSessionEndsAsOnALostCarrierAndARemoteCallerGoesOn) {
  constexpr size_t kAt = 2;  // the password question
  {
    SCOPED_TRACE("local session");
    Interview run(Link::kNone);
    ASSERT_TRUE(run.RunTo(kAt)) << run.door.Dump();
    run.door.local.Close();
    EXPECT_EQ(run.door.WaitExit(), 0) << run.door.Dump();
    EXPECT_EQ(run.door.Stderr().find("Runtime error"), std::string::npos) << run.door.Stderr();
    EXPECT_EQ(run.door.ReadFile(kUsers), run.before);
  }
  {
    SCOPED_TRACE("remote caller with the SysOp's console");
    Interview run(Link::kSocketPair);
    ASSERT_TRUE(run.RunTo(kAt)) << run.door.Dump();
    run.door.local.Close();
    size_t from = 0;
    for (size_t i = kAt; i < std::size(kPrompts); ++i) {
      ASSERT_TRUE(run.door.caller.WaitForBytes(kPrompts[i].shown, from)) << run.door.Dump();
      from = run.door.caller.Received().size();
      run.door.caller.Send(kPrompts[i].answer);
    }
    EXPECT_EQ(run.door.WaitExit(), 0) << run.door.Dump();
    EXPECT_EQ(run.door.Stderr().find("Runtime error"), std::string::npos) << run.door.Stderr();
    const std::string users = run.door.ReadFile(kUsers);
    ASSERT_EQ(users.size(), run.before.size());
    EXPECT_EQ(static_cast<uint8_t>(users[kCaller * kRecordSize + 451]), 80);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultAtEveryPromptTest,
    ::testing::Values(FaultCase{"SocketClosed", Link::kSocketPair, 0},
                      FaultCase{"PipesClosed", Link::kPipePair, 0},
                      FaultCase{"TelnetClosed", Link::kTcp, 0},
                      FaultCase{"PtyHungUp", Link::kPty, 0},
                      FaultCase{"HangUpSignalOnSocket", Link::kSocketPair, SIGHUP},
                      FaultCase{"TerminatedOnSocket", Link::kSocketPair, SIGTERM},
                      FaultCase{"TerminatedOnPty", Link::kPty, SIGTERM},
                      FaultCase{"InterruptedOnPty", Link::kPty, SIGINT},
                      FaultCase{"TerminatedInALocalSession", Link::kNone, SIGTERM}),
    [](const ::testing::TestParamInfo<FaultCase>& test) { return std::string(test.param.name); });

// SYSOP.LOG on a device that is always full: the first log line ends the door with run-time
// error 101 and its report on standard error. USERS.DAT keeps all but what was written before
// that line: nothing, or the password the caller took (it is written, then logged, at the answer
// that takes it).
TEST(FullDiskTest, SysopLogOnAFullDiskIsRunTimeError101) {
  for (const char* takesPassword : {"n", "y"}) {
    SCOPED_TRACE(std::string("password answer ") + takesPassword);
    Interview run(Link::kSocketPair, 'N');
    std::filesystem::remove(run.door.Path(kLog));
    std::filesystem::create_symlink("/dev/full", run.door.Path(kLog));
    ASSERT_TRUE(run.RunTo(2)) << run.door.Dump();
    run.door.caller.Send(takesPassword);
    if (*takesPassword == 'n') {
      ASSERT_TRUE(run.door.caller.WaitFor("within the USA?")) << run.door.Dump();
      run.door.caller.Send("y");
    }
    EXPECT_EQ(run.door.WaitExit(), 101) << run.door.Dump();
    EXPECT_NE(run.door.Stderr().find("Runtime error 101"), std::string::npos) << run.door.Dump();
    EXPECT_TRUE(run.door.local.ModesRestored()) << run.door.Dump();

    std::string expected = run.before;
    const std::string users = run.door.ReadFile(kUsers);
    ASSERT_EQ(users.size(), expected.size());
    if (*takesPassword == 'y') {
      EXPECT_EQ(users[kCaller * kRecordSize + 74], 5);
      expected.replace(kCaller * kRecordSize + 74, 6, users, kCaller * kRecordSize + 74, 6);
    }
    EXPECT_EQ(users, expected);
    EXPECT_FALSE(run.door.FileExists("BBSBASE.DAT"));
  }
}

// BBSBASE.DAT on a full disk: the visiting SysOp's save ends the door with run-time error 101
// before the verdict, so USERS.DAT and SYSOP.LOG hold nothing but the password the caller took.
TEST(FullDiskTest, BbsListOnAFullDiskIsRunTimeError101) {
  Interview run(Link::kSocketPair);
  std::filesystem::create_symlink("/dev/full", run.door.Path("BBSBASE.DAT"));
  const size_t choice = 10;
  ASSERT_STREQ(kPrompts[choice].name, "form choice");
  ASSERT_TRUE(run.RunTo(choice)) << run.door.Dump();
  run.door.caller.Send("s");
  EXPECT_EQ(run.door.WaitExit(), 101) << run.door.Dump();
  EXPECT_NE(run.door.Stderr().find("Runtime error 101"), std::string::npos) << run.door.Dump();
  EXPECT_TRUE(run.door.local.ModesRestored()) << run.door.Dump();
  std::string expected = run.before;
  const std::string users = run.door.ReadFile(kUsers);
  ASSERT_EQ(users.size(), expected.size());
  EXPECT_EQ(users[kCaller * kRecordSize + 74], 5);
  expected.replace(kCaller * kRecordSize + 74, 21, users, kCaller * kRecordSize + 74, 21);
  EXPECT_EQ(users, expected);
  EXPECT_EQ(run.door.ReadFile(kLog), kEarlierLog + LogLine("User selected random password"));
}

}  // namespace
}  // namespace talmo::harness
