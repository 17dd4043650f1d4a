// A caller validated end to end: the real door on a small classic BBS written from the layouts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "tests/harness/harness.h"
#include "validator/classic_fixture.h"

namespace talmo::harness {
namespace {

using testbbs::Bytes;
using testbbs::PokeCounted;
using testbbs::User;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes Binary(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string LogLine(const std::string& message) { return " ^7\xFE ^3" + message + "\r\n"; }

// The BBS of classic_fixture.h with TALMO.CFG passing to level B and visiting SysOps to C.
struct ClassicBbs {
  explicit ClassicBbs(const std::vector<User>& users, char askSysop = 'N',
                      std::vector<std::string> args = {"/L", "/NJoe_Caller"},
                      Link link = Link::kNone)
      // Code page 437 as it is on the local console, so that 0xFE reads as the bullet.
      : door({.args = std::move(args), .link = link, .utf8Locale = false}) {
    door.WriteFile("TALMO.CFG", std::string("C:\\RG\\\r\nB\r\nC\r\n") + askSysop + "\r\n");
    door.WriteFile("RG/RENEGADE.DAT", Text(testbbs::RenegadeDat()));
    WriteUsers(users);
    door.WriteFile("RG/LOGS/SYSOP.LOG", "Earlier line\r\n");
  }

  void WriteUsers(const std::vector<User>& users) {
    door.WriteFile("RG/DATA/USERS.DAT", Text(testbbs::UsersDat(users)));
    before = Binary(door.ReadFile("RG/DATA/USERS.DAT"));
  }
  Bytes Users() const { return Binary(door.ReadFile("RG/DATA/USERS.DAT")); }
  std::string Log() const { return door.ReadFile("RG/LOGS/SYSOP.LOG"); }
  static Bytes Record(const Bytes& file, size_t n) {
    return Bytes(file.begin() + static_cast<ptrdiff_t>(1567 * n),
                 file.begin() + static_cast<ptrdiff_t>(1567 * (n + 1)));
  }

  // The one who answers: the caller on a link, otherwise the SysOp at the console.
  Endpoint& person() { return door.Options().link == Link::kNone ? door.local : door.caller; }

  // Starts the door and passes the display-mode menu (colour: direct video at the console,
  // ANSI on a link) and the title.
  bool StartInterview() {
    const bool local = door.Options().link == Link::kNone;
    if (!door.Start()) return false;
    if (!person().WaitFor(local ? "[C] Direct Video Color" : "[1] ANSI Color")) return false;
    person().Send(local ? "c" : "1");
    if (!person().WaitFor("PAUSE")) return false;
    person().Send("\r");
    return true;
  }
  // Waits for the question and presses the key.
  bool Answer(std::string_view question, std::string_view key) {
    if (!person().WaitFor(question)) return false;
    person().Send(key);
    return true;
  }
  // The password the door offered, read off the screen.
  std::string OfferedPassword() {
    const std::string label = "random password: ";
    for (int row = 0; row < 25; ++row) {
      std::string text = person().screen().Row(row);
      size_t at = text.find(label);
      if (at != std::string::npos) return text.substr(at + label.size(), 5);
    }
    return "";
  }
  // Passes the pause after the interview and waits for the end.
  int Finish() {
    if (!person().WaitForBytes("PAUSE", pauseFrom)) return -2;
    person().Send(" ");
    if (!person().WaitFor("Returning to")) return -3;
    return door.WaitExit();
  }
  // Marks where the next pause is looked for.
  void AwaitNextPause() { pauseFrom = person().Received().size(); }
  // Declines the password, calls from the USA as a visiting SysOp and fills the BBS form, then
  // saves it or aborts it.
  bool FillVisitingSysopForm(bool save) {
    return Answer("use this on the BBS? [Y/N]: ", "n") && Answer("within the USA? [Y/N]: ", "y") &&
           Answer("Are you a Visiting SysOp? [Y/N]: ", "y") &&
           Answer("Name of BBS [40]: ", "My Board\r") &&
           Answer("BBS Number [12]: ", "2125550000") &&
           Answer("BBS Software [8]: ", "renegade\r") &&
           Answer("Max. Baud rate [5]: ", "28800\r") &&
           Answer("Special Features of your BBS [75]: ", "\r") &&
           Answer("Choice [1-5, A=Abort, S=Save]: ", save ? "s" : "a");
  }

  DoorRun door;
  Bytes before;
  size_t pauseFrom = 0;
};

const User kAnn{"Ann Other", "303-421-9876"};
const User kJoe{"Joe Caller"};
const User kBob{"Bob Third", "404-682-1357"};

TEST(InterviewProcessTest, AcceptedCallerIsUpgradedNotedAndLogged) {
  ClassicBbs bbs({kAnn, kJoe, kBob});
  ASSERT_TRUE(bbs.StartInterview()) << bbs.door.Dump();
  ASSERT_TRUE(bbs.Answer("Would you like to use this on the BBS? [Y/N]: ", "y")) << bbs.door.Dump();
  ASSERT_TRUE(bbs.door.local.WaitFor("Are you calling from within the USA? [Y/N]: "))
      << bbs.door.Dump();
  const std::string password = bbs.OfferedPassword();
  ASSERT_EQ(password.size(), 5u) << bbs.door.Dump();
  Screen& screen = bbs.door.local.screen();
  // The offer, as it stands before the interview clears the screen.
  for (const std::string& text : {
           "Vigilor(tm) has selected a random password: " + password,
           std::string("This password is highly recommended to avoid account hacking."),
           std::string("Would you like to use this on the BBS? [Y/N]: Yes"),
           "Please copy your NEW password [" + password + "] down now!",
       })
    EXPECT_TRUE(screen.Contains(text)) << text << "\n" << bbs.door.Dump();
  bbs.door.local.Send("Y");
  bbs.AwaitNextPause();
  ASSERT_TRUE(bbs.door.local.WaitFor("status.")) << bbs.door.Dump();
  for (const char* text : {
           "Vigilor(tm) is now active!",
           "■ Processing Joe Caller's application...",
           "■ Scanning Street Address...passed!",
           "■ Scanning Birth Date...passed!",
           "■ Scanning Zipcode...passed!",
           "■ Scanning validity of Phone Number...passed!",
           "■ Searching for duplicate phone number...none detected!",
           "■ Application accepted! Security level upgraded to Regular User status.",
       })
    EXPECT_TRUE(screen.Contains(text)) << text << "\n" << bbs.door.Dump();
  EXPECT_EQ(bbs.Finish(), 0) << bbs.door.Dump();

  Bytes expected = ClassicBbs::Record(bbs.before, 1);
  PokeCounted(expected, 74, password);
  testbbs::PokeAccepted(expected, testbbs::ExpiryAfter(30));
  const Bytes after = bbs.Users();
  ASSERT_EQ(after.size(), bbs.before.size());
  EXPECT_EQ(ClassicBbs::Record(after, 1), expected);
  EXPECT_EQ(ClassicBbs::Record(after, 0), ClassicBbs::Record(bbs.before, 0));
  EXPECT_EQ(ClassicBbs::Record(after, 2), ClassicBbs::Record(bbs.before, 2));
  EXPECT_EQ(bbs.Log(), "Earlier line\r\n" + LogLine("User selected random password") +
                           LogLine("User was validated to ^4Regular User ^3status."));
}

TEST(InterviewProcessTest, RejectedApplicationsKeepEverythingButLevelsAndNote) {
  struct Case {
    const char* what;
    std::vector<User> users;
    size_t caller;
    const char* shown;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"street scan",
       {kAnn, User{"Joe Caller", "212-634-5789", "03/15/80", "Box"}},
       1,
       "■ Scanning Street Address...failed!",
       {"User failed address scan", "User was NOT validated!"}},
      {"one duplicate",
       {User{"Ann Other"}, kJoe},
       1,
       "Searching for duplicate phone number...detected 1 dupe!",
       {"User has same phone number with ^4Ann Other^3!", "User was NOT validated!"}},
      {"two duplicates",
       {User{"Ann Other"}, kJoe, User{"Bob Third"}},
       1,
       "Searching for duplicate phone number...detected 2 dupes!",
       {"User has same phone number with ^4Bob Third^3!", "User was NOT validated!"}},
  };
  for (const Case& c : cases) {
    ClassicBbs bbs(c.users);
    ASSERT_TRUE(bbs.StartInterview()) << bbs.door.Dump();
    ASSERT_TRUE(bbs.Answer("use this on the BBS? [Y/N]: ", "n")) << bbs.door.Dump();
    ASSERT_TRUE(bbs.Answer("within the USA? [Y/N]: ", "y")) << bbs.door.Dump();
    bbs.AwaitNextPause();
    ASSERT_TRUE(bbs.door.local.WaitFor("■ Application has been rejected!")) << bbs.door.Dump();
    EXPECT_TRUE(bbs.door.local.screen().Contains(c.shown)) << c.what << bbs.door.Dump();
    EXPECT_EQ(bbs.Finish(), 0) << bbs.door.Dump();

    Bytes expected = ClassicBbs::Record(bbs.before, c.caller);
    testbbs::PokeRejected(expected);
    const Bytes after = bbs.Users();
    EXPECT_EQ(ClassicBbs::Record(after, c.caller), expected) << c.what;
    for (size_t n = 0; n < c.users.size(); ++n) {
      if (n != c.caller) {
        EXPECT_EQ(ClassicBbs::Record(after, n), ClassicBbs::Record(bbs.before, n)) << c.what;
      }
    }
    std::string log = "Earlier line\r\n";
    for (const std::string& line : c.logged) log += LogLine(line);
    EXPECT_EQ(bbs.Log(), log) << c.what;
  }
}

TEST(InterviewProcessTest, VisitingSysopSavedOrAborted) {
  for (bool save : {true, false}) {
    ClassicBbs bbs({kJoe}, 'Y');
    ASSERT_TRUE(bbs.StartInterview()) << bbs.door.Dump();
    ASSERT_TRUE(bbs.FillVisitingSysopForm(save)) << bbs.door.Dump();
    bbs.AwaitNextPause();
    const std::string level = save ? "Visiting SysOp" : "Regular User";
    ASSERT_TRUE(bbs.door.local.WaitFor("upgraded to " + level + " status.")) << bbs.door.Dump();
    EXPECT_EQ(bbs.Finish(), 0) << bbs.door.Dump();

    EXPECT_EQ(ClassicBbs::Record(bbs.Users(), 0)[451], save ? 80 : 50);
    EXPECT_EQ(bbs.Log(), "Earlier line\r\n" +
                             (save ? LogLine("User claims to be a Visiting SysOp") : "") +
                             LogLine("User was validated to ^4" + level + " ^3status."));
    if (save) {
      Bytes entry(145, 0);
      PokeCounted(entry, 0, "My Board");
      PokeCounted(entry, 41, "2125550000");
      PokeCounted(entry, 54, "RENEGADE");
      PokeCounted(entry, 63, "28800");
      PokeCounted(entry, 69, "No Comment.");
      EXPECT_EQ(Binary(bbs.door.ReadFile("BBSBASE.DAT")), entry);
    } else {
      EXPECT_FALSE(bbs.door.FileExists("BBSBASE.DAT"));
    }
  }
}

// A file the door writes, replaced by a link to a file elsewhere: the SysOp's own link (the
// door runs as root here, so root's) is followed and the file it names is written; a link that
// another user planted in the shared directory is refused, the file it names left as it was,
// and the refusal named where the SysOp sees it.
TEST(InterviewProcessTest, PlantedLinksAreFollowedOnlyWhenTheyAreTheSysopsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user can only be planted as root";
  constexpr uid_t kOtherUser = 4242;
  const struct {
    const char* file;
    const char* refusal;  // shown on the local console or logged in SYSOP.LOG
  } files[] = {
      {"RG/LOGS/SYSOP.LOG", "Error! Unable to open SYSOP.LOG, inform SysOp!"},
      {"RG/DATA/USERS.DAT", "Error! Unable to open USERS.DAT, inform SysOp!"},
      {"BBSBASE.DAT", "a symbolic link owned by another user is not followed for writing"},
      {"TALMO.LOG", ""},
  };
  for (const auto& f : files) {
    for (bool foreign : {false, true}) {
      SCOPED_TRACE(std::string(f.file) + (foreign ? ", another user's link" : ", own link"));
      const bool errorLog = std::string(f.file) == "TALMO.LOG";
      // Duplicate directives: a fatal error, whose entry goes to the error log.
      ClassicBbs bbs({kJoe}, 'Y',
                     errorLog ? std::vector<std::string>{"/9", "/9"}
                              : std::vector<std::string>{"/L", "/NJoe_Caller"});
      const std::string name = bbs.door.Path(f.file);
      const std::string victim = bbs.door.Path("ELSEWHERE/VICTIM");
      bbs.door.WriteFile("ELSEWHERE/VICTIM",
                         bbs.door.FileExists(f.file) ? bbs.door.ReadFile(f.file) : "");
      const std::string before = bbs.door.ReadFile("ELSEWHERE/VICTIM");
      std::filesystem::remove(name);
      std::filesystem::create_symlink(victim, name);
      if (foreign) {
        ASSERT_EQ(lchown(name.c_str(), kOtherUser, kOtherUser), 0);
      }
      if (errorLog) {
        ASSERT_TRUE(bbs.door.Start()) << bbs.door.Dump();
        EXPECT_EQ(bbs.door.WaitExit(), 255) << bbs.door.Dump();
        EXPECT_EQ(bbs.door.ReadFile("ELSEWHERE/VICTIM").find("Duplicate directives.") !=
                      std::string::npos,
                  !foreign);
      } else if (foreign && std::string(f.file) != "BBSBASE.DAT") {
        ASSERT_TRUE(bbs.StartInterview()) << bbs.door.Dump();
        EXPECT_TRUE(bbs.door.local.WaitFor(f.refusal)) << bbs.door.Dump();
        // The line under the message says why, not only that access was denied (it wraps).
        EXPECT_TRUE(bbs.door.local.WaitFor("another user is not followed for writing"))
            << bbs.door.Dump();
        EXPECT_EQ(bbs.door.WaitExit(), 1) << bbs.door.Dump();
      } else {
        ASSERT_TRUE(bbs.StartInterview()) << bbs.door.Dump();
        ASSERT_TRUE(bbs.FillVisitingSysopForm(true)) << bbs.door.Dump();
        bbs.AwaitNextPause();
        ASSERT_TRUE(bbs.door.local.WaitFor(" status.")) << bbs.door.Dump();
        EXPECT_EQ(bbs.Finish(), 0) << bbs.door.Dump();
        if (foreign) {
          EXPECT_NE(bbs.Log().find(f.refusal), std::string::npos) << bbs.Log();
        }
      }
      EXPECT_TRUE(std::filesystem::is_symlink(name));
      const std::string after = bbs.door.ReadFile("ELSEWHERE/VICTIM");
      if (foreign) {
        EXPECT_EQ(after, before);
      } else {
        EXPECT_NE(after, before);
      }
    }
  }
}

TEST(InterviewProcessTest, CallerWithoutAccountIsToldAtOnceWaitsForAKeyAndEndsWithCode1) {
  // The BBS clears the screen as soon as the door ends: the message stays until a key, at the
  // pause the door shows after "already validated", on the console and for a remote caller.
  for (Link link : {Link::kNone, Link::kSocketPair}) {
    SCOPED_TRACE(link == Link::kNone ? "local session" : "remote caller");
    ClassicBbs bbs({kJoe}, 'N', {link == Link::kNone ? "/L" : "/C1", "/Njoan_caller"}, link);
    ASSERT_TRUE(bbs.StartInterview()) << bbs.door.Dump();
    bbs.AwaitNextPause();
    ASSERT_TRUE(bbs.person().WaitFor("■ Account Not found! Please report to SysOp!"))
        << bbs.door.Dump();
    ASSERT_TRUE(bbs.person().WaitForBytes("PAUSE", bbs.pauseFrom)) << bbs.door.Dump();
    bbs.person().Settle();
    EXPECT_TRUE(bbs.door.Running()) << bbs.door.Dump();
    EXPECT_TRUE(bbs.person().screen().Contains("[■ PAUSE ■]")) << bbs.door.Dump();
    bbs.person().Send(" ");
    EXPECT_EQ(bbs.door.WaitExit(), 1) << bbs.door.Dump();
    EXPECT_FALSE(bbs.person().screen().Contains("use this on the BBS?")) << bbs.door.Dump();
    EXPECT_EQ(bbs.Users(), bbs.before);
    EXPECT_EQ(bbs.Log(),
              "Earlier line\r\n" + LogLine("User ^4joan caller^3 not found in USERS.DAT"));
  }
}

TEST(InterviewProcessTest, RepeatedPassesJudgeAFreshApplicationAndAStopKeepsTheirWork) {
  // The first pass fails a scan; before the second the SysOp mends the street address.
  User boxed{"Joe Caller", "212-634-5789", "03/15/80", "Box"};
  ClassicBbs bbs({kAnn, boxed}, 'N', {"/L", "/NJoe_Caller", "/A"});
  ASSERT_TRUE(bbs.StartInterview()) << bbs.door.Dump();
  ASSERT_TRUE(bbs.Answer("use this on the BBS? [Y/N]: ", "n")) << bbs.door.Dump();
  ASSERT_TRUE(bbs.Answer("within the USA? [Y/N]: ", "y")) << bbs.door.Dump();
  bbs.AwaitNextPause();
  ASSERT_TRUE(bbs.door.local.WaitFor("Application has been rejected!")) << bbs.door.Dump();
  ASSERT_TRUE(bbs.door.local.WaitForBytes("PAUSE", bbs.pauseFrom)) << bbs.door.Dump();
  bbs.WriteUsers({kAnn, kJoe});
  size_t from = bbs.door.local.Received().size();
  bbs.door.local.Send(" ");

  // Second pass: accepted.
  ASSERT_TRUE(bbs.door.local.WaitForBytes("use this on the BBS?", from)) << bbs.door.Dump();
  bbs.door.local.Send("n");
  ASSERT_TRUE(bbs.door.local.WaitForBytes("within the USA?", from)) << bbs.door.Dump();
  bbs.door.local.Send("y");
  ASSERT_TRUE(bbs.door.local.WaitForBytes("Application accepted!", from)) << bbs.door.Dump();
  ASSERT_TRUE(bbs.door.local.WaitForBytes("PAUSE", from)) << bbs.door.Dump();
  const Bytes afterSecond = bbs.Users();
  const std::string logAfterSecond = bbs.Log();
  EXPECT_EQ(logAfterSecond, "Earlier line\r\n" + LogLine("User failed address scan") +
                                LogLine("User was NOT validated!") +
                                LogLine("User was validated to ^4Regular User ^3status."));
  from = bbs.door.local.Received().size();
  bbs.door.local.Send(" ");

  // Third pass: the account is validated now, so it is left alone; the door is told to stop at
  // the pause that follows.
  ASSERT_TRUE(bbs.door.local.WaitForBytes("Your account is already validated!", from))
      << bbs.door.Dump();
  ASSERT_TRUE(bbs.door.local.WaitForBytes("PAUSE", from)) << bbs.door.Dump();
  bbs.door.Signal(SIGTERM);
  EXPECT_EQ(bbs.door.WaitExit(), 128 + SIGTERM) << bbs.door.Dump();
  EXPECT_EQ(bbs.Users(), afterSecond);
  EXPECT_EQ(ClassicBbs::Record(afterSecond, 1)[451], 50);
  EXPECT_EQ(bbs.Log(),
            logAfterSecond +
                LogLine("User ^4Joe Caller^3 already has security level 50: left unchanged"));
}

// The PC foreground colour of the first cell of the text on the screen, -1 when it is not there.
int ColourOf(Screen& screen, std::string_view text) {
  auto at = screen.Find(text);
  return at ? screen.At(at->first, at->second).PcForeground() : -1;
}

TEST(InterviewProcessTest, RemoteCallerSeesThePasswordAndTheConsoleOnlyAsterisks) {
  ClassicBbs bbs({kAnn, kJoe}, 'N', {"/C1", "/NJoe_Caller"}, Link::kSocketPair);
  ASSERT_TRUE(bbs.StartInterview()) << bbs.door.Dump();
  ASSERT_TRUE(bbs.Answer("use this on the BBS? [Y/N]: ", "y")) << bbs.door.Dump();
  ASSERT_TRUE(bbs.door.caller.WaitFor("within the USA? [Y/N]: ")) << bbs.door.Dump();
  ASSERT_TRUE(bbs.door.local.WaitFor("within the USA? [Y/N]: ")) << bbs.door.Dump();
  const std::string password = bbs.OfferedPassword();
  ASSERT_EQ(password.size(), 5u) << bbs.door.Dump();

  Screen& caller = bbs.door.caller.screen();
  EXPECT_TRUE(caller.Contains("Vigilor(tm) has selected a random password: " + password));
  EXPECT_TRUE(caller.Contains("Please copy your NEW password [" + password + "] down now!"));

  Screen& local = bbs.door.local.screen();
  EXPECT_TRUE(local.Contains("Vigilor(tm) has selected a random password: *****"))
      << bbs.door.Dump();
  EXPECT_TRUE(local.Contains("Please copy your NEW password [*****] down now!"));
  EXPECT_EQ(bbs.door.local.Received().find(password), std::string::npos);

  bbs.door.caller.Send("y");
  bbs.AwaitNextPause();
  ASSERT_TRUE(bbs.door.caller.WaitFor("status.")) << bbs.door.Dump();
  EXPECT_EQ(bbs.Finish(), 0) << bbs.door.Dump();
  const Bytes record = ClassicBbs::Record(bbs.Users(), 1);
  EXPECT_EQ(std::string(record.begin() + 74, record.begin() + 80), "\x05" + password);
}

TEST(InterviewProcessTest, CallerHangingUpMidwayLeavesWhatWasDoneAndLogged) {
  // The first pass rejects the application, so the second interviews the caller again.
  User boxed{"Joe Caller", "212-634-5789", "03/15/80", "Box"};
  ClassicBbs bbs({kAnn, boxed}, 'N', {"/C1", "/NJoe_Caller", "/A"}, Link::kSocketPair);
  ASSERT_TRUE(bbs.StartInterview()) << bbs.door.Dump();
  ASSERT_TRUE(bbs.Answer("use this on the BBS? [Y/N]: ", "n")) << bbs.door.Dump();
  ASSERT_TRUE(bbs.Answer("within the USA? [Y/N]: ", "y")) << bbs.door.Dump();
  bbs.AwaitNextPause();
  ASSERT_TRUE(bbs.door.caller.WaitForBytes("PAUSE", bbs.pauseFrom)) << bbs.door.Dump();
  const Bytes afterFirst = bbs.Users();
  const std::string logAfterFirst = bbs.Log();
  ASSERT_EQ(logAfterFirst, "Earlier line\r\n" + LogLine("User failed address scan") +
                               LogLine("User was NOT validated!"));
  size_t from = bbs.door.caller.Received().size();
  bbs.door.caller.Send(" ");
  ASSERT_TRUE(bbs.door.caller.WaitForBytes("use this on the BBS?", from)) << bbs.door.Dump();
  bbs.door.caller.Close();
  EXPECT_TRUE(bbs.door.local.WaitFor("Carrier Dropped.")) << bbs.door.Dump();
  EXPECT_EQ(bbs.door.WaitExit(), 0) << bbs.door.Dump();
  EXPECT_NE(afterFirst, bbs.before);
  EXPECT_EQ(bbs.Users(), afterFirst);
  EXPECT_EQ(bbs.Log(), logAfterFirst + LogLine("User dropped carrier during the interview"));
}

TEST(InterviewProcessTest, ShortRenegadeDatIsToldToTheSysopAlone) {
  ClassicBbs bbs({kJoe}, 'N', {"/C1", "/NJoe_Caller"}, Link::kSocketPair);
  Bytes config = testbbs::RenegadeDat();
  config.resize(9470);
  bbs.door.WriteFile("RG/RENEGADE.DAT", Text(config));
  ASSERT_TRUE(bbs.door.Start()) << bbs.door.Error();
  ASSERT_TRUE(bbs.door.local.WaitFor("Error: Could not open C:\\RG\\RENEGADE.DAT file!"))
      << bbs.door.Dump();
  EXPECT_TRUE(bbs.door.local.WaitFor("Check path in TALMO.CFG file.")) << bbs.door.Dump();
  Screen& local = bbs.door.local.screen();
  auto error = local.Find("Error: Could not open");
  ASSERT_TRUE(error) << bbs.door.Dump();
  EXPECT_EQ(local.At(error->first, error->second).PcForeground(), 12);
  EXPECT_TRUE(local.At(error->first, error->second).blink);
  EXPECT_EQ(ColourOf(local, "Check path in TALMO.CFG file."), 7);
  // The host file behind the DOS path, and why it would not do.
  EXPECT_TRUE(bbs.door.local.WaitFor("RG/RENEGADE.DAT: file too short")) << bbs.door.Dump();
  EXPECT_EQ(bbs.door.WaitExit(), 1) << bbs.door.Dump();
  bbs.door.caller.Settle();
  EXPECT_EQ(bbs.door.caller.Received().find("Error"), std::string::npos) << bbs.door.Dump();
  EXPECT_EQ(bbs.door.caller.Received().find("Tried"), std::string::npos) << bbs.door.Dump();
  EXPECT_EQ(bbs.Users(), bbs.before);
}

TEST(InterviewProcessTest, CallerSeesEachPartInItsColour) {
  ClassicBbs bbs({kAnn, kJoe}, 'N', {"/C1", "/NJoe_Caller"}, Link::kSocketPair);
  ASSERT_TRUE(bbs.StartInterview()) << bbs.door.Dump();
  ASSERT_TRUE(bbs.Answer("use this on the BBS? [Y/N]: ", "y")) << bbs.door.Dump();
  ASSERT_TRUE(bbs.door.caller.WaitFor("within the USA? [Y/N]: ")) << bbs.door.Dump();
  Screen& caller = bbs.door.caller.screen();
  const std::string password = bbs.OfferedPassword();
  const struct {
    std::string text;
    int colour;
  } offer[] = {
      {"Vigilor(tm) has selected", 9},
      {password, 15},
      {"This password is highly", 11},
      {"Would you like", 3},
      {" [", 7},
      {"Y/", 11},
      {"Please copy", 11},
      {"] down now!", 11},
      {"Are you calling", 3},
  };
  for (const auto& c : offer) EXPECT_EQ(ColourOf(caller, c.text), c.colour) << c.text;
  bbs.door.caller.Send("y");
  ASSERT_TRUE(bbs.door.caller.WaitFor("status.")) << bbs.door.Dump();
  const struct {
    std::string text;
    int colour;
  } verdict[] = {
      {"Vigilor(tm) is now active!", 9},
      {"Processing Joe Caller's application...", 14},
      {"Scanning Street Address...passed!", 11},
      {"■ Application accepted!", 9},
      {"Application accepted!", 10},
  };
  for (const auto& c : verdict) EXPECT_EQ(ColourOf(caller, c.text), c.colour) << c.text;
  // The verdict's screen is drawn from where the clear leaves the cursor, with no move of its
  // own: on a terminal that does not home on an erase, it starts at the top left only because
  // the clear also sends the cursor home.
  EXPECT_EQ(caller.Find("Vigilor(tm) is now active!"), std::make_pair(0, 0)) << bbs.door.Dump();
}

}  // namespace
}  // namespace talmo::harness
