// The caller's character set: a terminal of today reads the door's code page 437 as UTF-8 and
// types UTF-8, while the BBS's files keep the code page. The caller's screen is libvterm's,
// reading UTF-8 or the code page as the caller's terminal would.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

// The first row of the title's block letters as the door sends it, in each character set.
const std::string kLogoCp437 = "\xDA\xC4\xC4\xC4\xC4\xC4  \xDA\xC4\xC4\xC4\xC4\xDA";
const std::string kLogoUtf8 =
    "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80  "
    "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x8C";

struct Caller {
  const char* what;
  std::optional<std::string> setting;  // TALMO_CALLER_CHARSET
  bool utf8Terminal;
  bool answers;  // the terminal answers a cursor position request
  bool utf8Sent;
};

std::unique_ptr<DoorRun> StartFor(const Caller& c, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"/C1", "/N:NEW_CALLER"};
  args.insert(args.end(), more.begin(), more.end());
  DoorOptions options{
      .args = args, .link = Link::kTcp, .answerQueries = c.answers, .callerUtf8 = c.utf8Terminal};
  if (c.setting) options.environment["TALMO_CALLER_CHARSET"] = *c.setting;
  auto door = std::make_unique<DoorRun>(options);
  Bbs bbs;
  bbs.users = {{.name = "NEW CALLER", .phone = "212-634-5789", .street = "12 Main Street"}};
  InstallBbs(*door, bbs);
  return door;
}

// Each setting with the terminals it meets: what goes out is the code page as it is, or its
// characters in UTF-8, and the caller's screen shows the title's block letters either way when
// the two agree.
TEST(CallerCharsetTest, TitleGoesOutInTheCallersCharacterSet) {
  const Caller callers[] = {
      {"unset, a BBS terminal program", std::nullopt, false, true, false},
      {"cp437", "cp437", false, true, false},
      {"utf8, a terminal of today", "utf8", true, true, true},
      {"auto, a terminal of today", "auto", true, true, true},
      {"auto, a BBS terminal program", "auto", false, true, false},
      {"auto, a terminal that does not answer", "AUTO", true, false, false},
      {"a value that means nothing", "latin1", true, true, false},
  };
  for (const Caller& c : callers) {
    SCOPED_TRACE(c.what);
    auto door = StartFor(c);
    ASSERT_TRUE(door->Start()) << door->Error();
    ASSERT_TRUE(door->caller.WaitFor("[1] ANSI Color")) << door->Dump();
    door->caller.Send("1");
    ASSERT_TRUE(door->caller.WaitFor("TALMO NEW USER VALIDATOR")) << door->Dump();
    ASSERT_TRUE(door->caller.WaitForBytes("PAUSE")) << door->Dump();
    const std::string& sent = door->caller.Received();
    EXPECT_NE(sent.find(c.utf8Sent ? kLogoUtf8 : kLogoCp437), std::string::npos) << door->Dump();
    EXPECT_EQ(sent.find(c.utf8Sent ? kLogoCp437 : kLogoUtf8), std::string::npos) << door->Dump();
    // The question is asked of an "auto" caller only, once.
    const bool asked = c.setting && (*c.setting == "auto" || *c.setting == "AUTO");
    EXPECT_EQ(sent.find("\x1B[6n") != std::string::npos, asked) << door->Dump();
    if (c.utf8Sent == c.utf8Terminal) {
      EXPECT_TRUE(door->caller.screen().Contains("┌─────  ┌────┌")) << door->Dump();
      EXPECT_TRUE(door->caller.screen().Contains("[■ PAUSE ■]")) << door->Dump();
      // The probe's characters are gone from the caller's screen.
      EXPECT_FALSE(door->caller.screen().Contains("é")) << door->Dump();
      EXPECT_FALSE(door->caller.screen().Contains("├⌐")) << door->Dump();
    }
    door->Signal(SIGTERM);
    EXPECT_EQ(door->WaitExit(), 128 + SIGTERM) << door->Dump();
  }
}

// An AVATAR caller is never asked: the request would show as text on a terminal without ANSI.
TEST(CallerCharsetTest, AutoAsksNoTerminalOutsideAnAnsiSession) {
  auto door = StartFor({"auto, AVATAR", "auto", true, true, false}, {"A+"});
  ASSERT_TRUE(door->Start()) << door->Error();
  ASSERT_TRUE(door->caller.WaitFor("[3] AVATAR/1 Color")) << door->Dump();
  door->caller.Send("3");
  ASSERT_TRUE(door->caller.WaitForBytes("PAUSE")) << door->Dump();
  EXPECT_EQ(door->caller.Received().find("\x1B[6n"), std::string::npos) << door->Dump();
  door->Signal(SIGTERM);
  EXPECT_EQ(door->WaitExit(), 128 + SIGTERM) << door->Dump();
}

// What a UTF-8 caller types is taken character by character, in the code page: a character that
// has no form there is one "?", as the BBS's files can hold it. (The door's line input takes
// printable ASCII only, for every caller: an accented letter is passed over, as a code page 437
// caller's is.)
TEST(CallerCharsetTest, Utf8TypedByTheCallerIsKeptInTheCodePage) {
  auto door = StartFor({"utf8", "utf8", true, true, true});
  ASSERT_TRUE(door->Start()) << door->Error();
  const std::pair<const char*, const char*> steps[] = {
      {"[1] ANSI Color", "1"},
      {"PAUSE", "\r"},
      {"use this on the BBS?", "n"},
      {"within the USA?", "y"},
      {"a Visiting SysOp?", "y"},
      {"Name of BBS [40]: ", "Caf\xC3\xA9 \xE2\x82\xAC Board\r"},
      {"BBS Number [12]: ", "2125550000"},
      {"BBS Software [8]: ", "renegade\r"},
      {"Max. Baud rate [5]: ", "28800\r"},
      {"Special Features of your BBS [75]: ", "\r"},
      {"Choice [1-5, A=Abort, S=Save]: ", "s"},
  };
  size_t from = 0;
  for (const auto& [shown, typed] : steps) {
    ASSERT_TRUE(door->caller.WaitForBytes(shown, from)) << shown << "\n" << door->Dump();
    from = door->caller.Received().size();
    door->caller.Send(typed);
  }
  ASSERT_TRUE(door->caller.WaitForBytes("PAUSE", from)) << door->Dump();
  // The euro sign has no form in the code page: a question mark, echoed and saved.
  EXPECT_NE(door->caller.Received().find("Caf ? Board"), std::string::npos) << door->Dump();
  EXPECT_NE(door->ReadFile("BBSBASE.DAT").find("Caf ? Board"), std::string::npos);
  door->caller.Send(" ");
  EXPECT_EQ(door->WaitExit(), 0) << door->Dump();
}

}  // namespace
}  // namespace talmo::harness
