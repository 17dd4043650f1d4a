#include "validator/interview.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "validator/test_bbs.h"

namespace talmo {
namespace {

using testbbs::Bbs;
using testbbs::Bytes;
using testbbs::PokeCounted;
using testbbs::User;

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(GeneratePasswordTest, SkipsNineToAAndKeepsTheOrderDrawn) {
  // 9 and 17 give "9" and "A", 10 to 16 the signs between them, all drawn again.
  ScriptedRandom random({9, 0, 17, 10, 8, 16, 18, 11, 42, 1});
  EXPECT_EQ(GeneratePassword(random), "08BZ1");
}

TEST(GeneratePasswordTest, SystemSourceUsesAllThirtyFourCharacters) {
  SystemRandom random;
  std::set<char> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string password = GeneratePassword(random);
    ASSERT_EQ(password.size(), 5u);
    seen.insert(password.begin(), password.end());
  }
  std::string alphabet(seen.begin(), seen.end());
  EXPECT_EQ(alphabet, "012345678BCDEFGHIJKLMNOPQRSTUVWXYZ");
}

TEST(AskYesNoTest, OtherKeysRedrawTheQuestion) {
  struct Case {
    std::string keys;
    char answer;
    size_t prompts;
  };
  const Case cases[] = {{"y", 'Y', 1}, {"N", 'N', 1}, {"x\r 9n", 'N', 5}, {"\bY", 'Y', 2}};
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.Type(c.keys);
    char answer = 0;
    EXPECT_EQ(bbs.Run([&] { answer = AskYesNo(bbs.fake.door, 7, "Are you there?"); }), -1);
    EXPECT_EQ(answer, c.answer) << c.keys;
    const std::string screen = bbs.Screen();
    size_t prompts = 0;
    for (size_t at = screen.find("Are you there? [Y/N]: "); at != std::string::npos;
         at = screen.find("Are you there? [Y/N]: ", at + 1))
      ++prompts;
    EXPECT_EQ(prompts, c.prompts) << c.keys;
    EXPECT_TRUE(screen.ends_with(c.answer == 'Y' ? "]: Yes\r\n" : "]: No\r\n")) << screen;
  }
}

// A caller of the fixture BBS: found, in the USA, every scan passed.
struct Interview : Bbs {
  Interview() {
    fake.random = ScriptedRandom({18, 3, 40, 41, 7});  // "B3XY7"
    users = {User{"Ann Other", "212-555-9999"}, User{"Joe Caller"},
             User{"Bob Third", "303-555-1212"}};
  }
  int RunIt() {
    WriteUsers(users);
    before = testbbs::ReadFile(usersDat());
    if (auto code = Run([&] { LoadHostConfigOrEnd(fake.door, state); }); code != -1) return code;
    return Run([&] { RunInterview(fake.door, state); });
  }
  // The caller's record as it was written, and the same with the other records unchanged.
  Bytes Record(size_t n, const Bytes& file) const {
    return Bytes(file.begin() + static_cast<ptrdiff_t>(1567 * n),
                 file.begin() + static_cast<ptrdiff_t>(1567 * (n + 1)));
  }
  void ExpectOthersUnchanged(size_t caller) const {
    Bytes after = testbbs::ReadFile(usersDat());
    ASSERT_EQ(after.size(), before.size());
    for (size_t n = 0; n < users.size(); ++n)
      if (n != caller) {
        EXPECT_EQ(Record(n, after), Record(n, before)) << "record " << n;
      }
  }
  std::string Log() const { return testbbs::ReadText(sysopLog()); }
  static std::string Line(const std::string& message) { return " ^7\xFE ^3" + message + "\r\n"; }

  std::vector<User> users;
  Bytes before;
};

TEST(InterviewTest, AcceptedCallerIsUpgradedAndLogged) {
  Interview bbs;
  bbs.Type("YY");
  ASSERT_EQ(bbs.RunIt(), -1) << bbs.Screen();

  Bytes expected = bbs.Record(1, bbs.before);
  PokeCounted(expected, 74, "B3XY7");
  testbbs::PokeAccepted(expected, 0x310EB100);  // 30 days after 1 January 1996
  EXPECT_EQ(bbs.Record(1, testbbs::ReadFile(bbs.usersDat())), expected);
  bbs.ExpectOthersUnchanged(1);

  EXPECT_EQ(bbs.Log(), "Earlier line\r\n" + Interview::Line("User selected random password") +
                           Interview::Line("User was validated to ^4Regular User ^3status."));
  const std::string screen = bbs.Screen();
  for (const char* text : {
           "Vigilor(tm) has selected a random password: B3XY7\r\n",
           "This password is highly recommended to avoid account hacking.\r\n",
           "Would you like to use this on the BBS? [Y/N]: Yes\r\n",
           "Please copy your NEW password [B3XY7] down now!\r\n",
           "Are you calling from within the USA? [Y/N]: Yes\r\n",
           "Vigilor(tm) is now active!\r\n",
           "\xFE Processing Joe Caller's application...\r\n",
           "Scanning Zipcode...passed!\r\n",
           "Searching for duplicate phone number...none detected!\r\n",
           "\xFE Application accepted! Security level upgraded to Regular User status.\r\n\r\n",
       })
    EXPECT_TRUE(Contains(screen, text)) << text << "\n---\n" << screen;
  EXPECT_FALSE(Contains(screen, "Visiting SysOp?"));
  EXPECT_FALSE(bbs.state.files.users.IsOpen());
  EXPECT_FALSE(bbs.state.files.log.IsOpen());
}

TEST(InterviewTest, RejectionsChangeLevelsAndNoteOnly) {
  struct Case {
    const char* what;
    std::vector<User> users;
    size_t caller;
    const char* screen;
    std::vector<std::string> logged;
  };
  const User joe{"Joe Caller"};
  const Case cases[] = {
      {"street too short",
       {User{"Joe Caller", "212-634-5789", "03/15/80", "Box"}},
       0,
       "Scanning Street Address...failed!\r\n",
       {"User failed address scan", "User was NOT validated!"}},
      {"one other account",
       {User{"Ann Other"}, joe},
       1,
       "detected 1 dupe!\r\n",
       {"User has same phone number with ^4Ann Other^3!", "User was NOT validated!"}},
      {"two other accounts",
       {User{"Ann Other"}, joe, User{"Bob Third"}},
       1,
       "detected 2 dupes!\r\n",
       {"User has same phone number with ^4Bob Third^3!", "User was NOT validated!"}},
      // The first record of the name is the caller's; the second counts, but has no other name.
      {"the caller twice",
       {joe, joe},
       0,
       "detected 1 dupe!\r\n",
       {"User has same phone number with ^4^3!", "User was NOT validated!"}},
  };
  for (const Case& c : cases) {
    Interview bbs;
    bbs.users = c.users;
    bbs.Type("NY");  // declines the password
    ASSERT_EQ(bbs.RunIt(), -1) << c.what;
    Bytes expected = bbs.Record(c.caller, bbs.before);
    testbbs::PokeRejected(expected);
    EXPECT_EQ(bbs.Record(c.caller, testbbs::ReadFile(bbs.usersDat())), expected) << c.what;
    bbs.ExpectOthersUnchanged(c.caller);
    std::string log = "Earlier line\r\n";
    for (const std::string& line : c.logged) log += Interview::Line(line);
    EXPECT_EQ(bbs.Log(), log) << c.what;
    EXPECT_TRUE(Contains(bbs.Screen(), c.screen)) << c.what << bbs.Screen();
    EXPECT_TRUE(Contains(bbs.Screen(), "\xFE Application has been rejected!\r\n")) << c.what;
  }
}

TEST(InterviewTest, CallersOutsideTheUsaAreSearchedByTheirOwnPhone) {
  struct Case {
    const char* what;
    std::vector<User> users;
    const char* duplicates;
    bool accepted;
  };
  const Case cases[] = {
      // Blank phone fields are no one's number: they never make a duplicate.
      {"blank phones",
       {User{"Ann Other", ""}, User{"Joe Caller", ""}, User{"Bob Third", ""}},
       "none detected!",
       true},
      {"own phone elsewhere", {User{"Ann Other"}, User{"Joe Caller"}}, "detected 1 dupe!", false},
  };
  for (const Case& c : cases) {
    Interview bbs;
    bbs.users = c.users;
    bbs.Type("YN");
    ASSERT_EQ(bbs.RunIt(), -1) << c.what;
    const std::string screen = bbs.Screen();
    EXPECT_TRUE(Contains(screen, c.duplicates)) << c.what << screen;
    EXPECT_TRUE(Contains(screen, c.accepted ? "Application accepted!" : "has been rejected!"));
    EXPECT_FALSE(Contains(screen, "Scanning Zipcode")) << c.what;
    EXPECT_FALSE(Contains(screen, "Phone Number")) << c.what;
    EXPECT_EQ(bbs.state.application.phone, "");
  }
}

TEST(InterviewTest, CallerWithoutAccountIsToldAtOnceAndLogged) {
  // A name that no record has, as a handle or a real name; an empty file holds no one.
  for (bool emptyFile : {false, true}) {
    Interview bbs;
    bbs.fake.door.session.UserName = "  joan caller ";
    if (emptyFile) bbs.users.clear();
    bbs.Type("YY");
    EXPECT_EQ(bbs.RunIt(), 1);
    EXPECT_EQ(bbs.fake.door.session.UserName, "joan caller");
    EXPECT_EQ(testbbs::ReadFile(bbs.usersDat()), bbs.before);
    EXPECT_EQ(bbs.Log(),
              "Earlier line\r\n" + Interview::Line("User ^4joan caller^3 not found in USERS.DAT"));
    // No question, scan or verdict: nothing of the interview but the message.
    const std::string screen = bbs.Screen();
    EXPECT_FALSE(Contains(screen, "password")) << screen;
    EXPECT_FALSE(Contains(screen, "Scanning")) << screen;
    EXPECT_FALSE(Contains(screen, "rejected")) << screen;
    // The message stays on the screen until a key at the pause.
    const size_t told = screen.find("\a\xFE Account Not found! Please report to SysOp!\r\n");
    ASSERT_NE(told, std::string::npos) << screen;
    EXPECT_TRUE(Contains(screen.substr(told), " PAUSE ")) << screen;
    EXPECT_FALSE(bbs.state.files.log.IsOpen());
  }
}

TEST(InterviewTest, ValidatedAccountsAreLeftAlone) {
  struct Case {
    uint8_t level;
    bool leftAlone;
  };
  // The pass level B gives security 50; 255 is the SysOp's, whatever the pass level.
  const Case cases[] = {{49, false}, {50, true}, {80, true}, {255, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.level});
    Interview bbs;
    bbs.WriteUsers(bbs.users);
    Bytes users = testbbs::ReadFile(bbs.usersDat());
    users[1567 + 451] = c.level;
    testbbs::WriteFile(bbs.usersDat(), users);
    bbs.Type("NN");
    ASSERT_EQ(bbs.Run([&] { LoadHostConfigOrEnd(bbs.fake.door, bbs.state); }), -1);
    ASSERT_EQ(bbs.Run([&] { RunInterview(bbs.fake.door, bbs.state); }), -1) << bbs.Screen();
    const std::string screen = bbs.Screen();
    EXPECT_EQ(Contains(screen, "\xFE Your account is already validated!\r\n"), c.leftAlone);
    EXPECT_EQ(Contains(screen, "Would you like"), !c.leftAlone);
    if (!c.leftAlone) continue;
    EXPECT_EQ(testbbs::ReadFile(bbs.usersDat()), users);
    EXPECT_EQ(bbs.Log(), "Earlier line\r\n" +
                             Interview::Line("User ^4Joe Caller^3 already has security level " +
                                             std::to_string(c.level) + ": left unchanged"));
    EXPECT_EQ(bbs.keys.size(), 2u);
  }
}

TEST(InterviewTest, VisitingSysopIsValidatedOnlyWhenTheEntryIsSaved) {
  for (bool save : {true, false}) {
    Interview bbs;
    bbs.state.config.useSysopValidator = 'Y';
    // The form: name, ten digits, software, baud rate, features, then save or abort.
    bbs.Type(std::string("NYY") + "My Board\r2125550000RENEGADE\r28800\r\r" + (save ? "S" : "A"));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(bbs.root.c_str()), 0);
    int code = bbs.RunIt();
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(code, -1) << bbs.Screen();

    const Bytes record = bbs.Record(1, testbbs::ReadFile(bbs.usersDat()));
    EXPECT_EQ(record[451], save ? 80 : 50) << save;
    const Bytes letters(record.begin() + 375, record.begin() + 379);
    // The SysOp level adds Z to B and C; the ordinary one replaces them by A.
    EXPECT_EQ(letters, save ? Bytes({0x0C, 0, 0, 0x04}) : Bytes({0x02, 0, 0, 0})) << save;
    const std::string level = save ? "Visiting SysOp" : "Regular User";
    EXPECT_EQ(bbs.Log(), "Earlier line\r\n" +
                             (save ? Interview::Line("User claims to be a Visiting SysOp") : "") +
                             Interview::Line("User was validated to ^4" + level + " ^3status."));
    EXPECT_TRUE(Contains(bbs.Screen(), "upgraded to " + level + " status.\r\n"));
    EXPECT_EQ(std::filesystem::exists(bbs.root / "BBSBASE.DAT"), save);
  }
}

TEST(InterviewTest, RemoteSessionHidesThePasswordOnTheLocalScreen) {
  Interview bbs;
  FakeCommDevice& caller = bbs.fake.ConnectCaller();
  bbs.Type("YY");
  ASSERT_EQ(bbs.RunIt(), -1);
  EXPECT_TRUE(Contains(bbs.fake.Sent(caller), "random password: B3XY7\r\n")) << caller.sent;
  EXPECT_TRUE(Contains(caller.sent, "NEW password [B3XY7] down now!"));
  EXPECT_FALSE(Contains(bbs.Screen(), "B3XY7"));
  EXPECT_TRUE(Contains(bbs.Screen(), "random password: *****\r\n"));
  EXPECT_TRUE(Contains(bbs.Screen(), "NEW password [*****] down now!"));
}

TEST(InterviewTest, CallerLeavingMidwayIsLogged) {
  const struct {
    const char* what;
    bool remote;
    const char* keys;
    const char* line;
    bool stopsReading = false;
  } cases[] = {
      // A local keyboard that ends is a lost carrier; a remote caller who types nothing more is
      // given up as idle, and one whose line takes nothing for a minute as a stalled send. Each
      // declines the password first, so that the record stays as it was.
      {"keyboard ends", false, "N", "User dropped carrier during the interview"},
      {"caller idle", true, "N", "User timed out during the interview"},
      {"caller stops reading", true, "N",
       "The user's line took nothing for a minute during the interview (a stalled send)", true},
      {"SysOp's F9", true, "N\x1b[20~", "SysOp hung up on the user during the interview"},
      {"SysOp's F10", false, "N\x1b[21~", "SysOp ended the door during the interview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Interview bbs;
    if (c.remote)
      bbs.fake.ConnectCaller(c.stopsReading ? 16 : CommDevice::kSendCapacity).refuseSends =
          c.stopsReading;
    bbs.Type(c.keys);
    EXPECT_EQ(bbs.RunIt(), 0);
    EXPECT_EQ(testbbs::ReadFile(bbs.usersDat()), bbs.before);
    EXPECT_EQ(bbs.Log(), "Earlier line\r\n" + Interview::Line(c.line));
  }
}

TEST(InterviewTest, FullDiskWhileLoggingLeavesTheUserFileIntact) {
  Interview bbs;
  std::filesystem::remove(bbs.sysopLog());
  std::filesystem::create_symlink("/dev/full", bbs.sysopLog());
  bbs.Type("NY");
  EXPECT_EQ(bbs.RunIt(), 101);
  EXPECT_EQ(testbbs::ReadFile(bbs.usersDat()), bbs.before);
}

}  // namespace
}  // namespace talmo
