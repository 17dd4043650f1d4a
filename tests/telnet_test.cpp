// A caller on a TCP connection: the door speaks telnet on it.
#include <gtest/gtest.h>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

const std::string kIac = "\xFF";
const std::string kWill = "\xFB";
const std::string kWont = "\xFC";
const std::string kDo = "\xFD";
const std::string kDont = "\xFE";
const std::string kEcho = "\x01";
const std::string kSuppressGoAhead = "\x03";
const std::string kTerminalType = "\x18";
const std::string kWindowSize = "\x1F";

std::unique_ptr<DoorRun> StartOverTcp(std::vector<std::string> args) {
  auto door = std::make_unique<DoorRun>(DoorOptions{.args = std::move(args), .link = Link::kTcp});
  // The callers of these tests have accounts: only an applicant is asked the questions.
  Bbs bbs;
  bbs.users = {{.name = "NEW CALLER"},
               {.name = "AB\xFF"
                        "CD"}};
  InstallBbs(*door, bbs);
  if (!door->Start()) ADD_FAILURE() << door->Error();
  return door;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

TEST(TelnetTest, OffersEchoAndSuppressGoAheadAndRefusesWhatItDoesNotSupport) {
  auto door = StartOverTcp({"/C1"});
  ASSERT_TRUE(door->caller.WaitFor("[1] ANSI Color")) << door->Dump();
  EXPECT_NE(door->caller.Telnet().find(kIac + kWill + kEcho), std::string::npos);
  EXPECT_NE(door->caller.Telnet().find(kIac + kWill + kSuppressGoAhead), std::string::npos);
  door->caller.Send(kIac + kWill + kWindowSize + kIac + kDo + kTerminalType);
  door->caller.Send("1");
  // The title's clear screen follows at once, so the text is looked for in the bytes received.
  ASSERT_TRUE(door->caller.WaitForBytes("Thank you.  Please enjoy the game.")) << door->Dump();
  EXPECT_NE(door->caller.Telnet().find(kIac + kDont + kWindowSize), std::string::npos)
      << door->Dump();
  EXPECT_NE(door->caller.Telnet().find(kIac + kWont + kTerminalType), std::string::npos)
      << door->Dump();
}

// TALMO_TELNET forces telnet on or off whatever the link is.
TEST(TelnetTest, EnvironmentForcesTelnetOnOrOff) {
  const struct {
    Link link;
    const char* setting;
    bool offered;
  } cases[] = {{Link::kTcp, "0", false}, {Link::kSocketPair, "1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "TALMO_TELNET=" << c.setting);
    DoorRun door({.args = {"/C1"}, .link = c.link, .environment = {{"TALMO_TELNET", c.setting}}});
    InstallBbs(door, Bbs{});
    ASSERT_TRUE(door.Start()) << door.Error();
    ASSERT_TRUE(door.caller.WaitForBytes("[1] ANSI Color")) << door.Dump();
    const bool offered = door.caller.Received().find(kIac + kWill + kEcho) != std::string::npos;
    EXPECT_EQ(offered, c.offered) << door.Dump();
  }
}

// The password question draws itself again for every key that is not Y or N, so the number of
// drawings counts the keys that reached the door before the answer.
TEST(TelnetTest, OnlyRealKeysReachTheDoor) {
  const std::string kQuestion = "Would you like to use this on the BBS?";
  const struct {
    const char* name;
    std::string bytes;
    size_t drawings;
  } cases[] = {
      {"negotiation and a subnegotiation",
       kIac + kWill + kWindowSize + kIac + "\xFA" + kWindowSize + std::string("\x00P\x00\x18", 4) +
           kIac + "\xF0" + kIac + kDo + kTerminalType,
       1},
      {"CR NUL is one CR", std::string("\r\0", 2), 2},
      {"CR LF is one CR", "\r\n", 2},
      {"IAC IAC is one key", kIac + kIac, 2},
  };
  for (const auto& c : cases) {
    auto door = StartOverTcp({"/C1", "/N:NEW_CALLER"});
    ASSERT_TRUE(door->caller.WaitFor("[1] ANSI Color")) << door->Dump();
    door->caller.Send("1");
    ASSERT_TRUE(door->caller.WaitFor("PAUSE")) << door->Dump();
    door->caller.Send(" ");
    ASSERT_TRUE(door->caller.WaitFor(kQuestion)) << door->Dump();
    door->caller.Send(c.bytes + "N");
    ASSERT_TRUE(door->caller.WaitFor("Are you calling from within the USA?")) << c.name << "\n"
                                                                              << door->Dump();
    EXPECT_EQ(Count(door->caller.Received(), kQuestion), c.drawings) << c.name << "\n"
                                                                     << door->Dump();
  }
}

// The caller's name reaches the caller's screen as it is: its byte 255 goes out doubled.
TEST(TelnetTest, ByteFFInOutputIsDoubled) {
  auto door = StartOverTcp({"/C1",
                            "/N:AB\xFF"
                            "CD"});
  ASSERT_TRUE(door->caller.WaitFor("[1] ANSI Color")) << door->Dump();
  door->caller.Send("1");
  ASSERT_TRUE(door->caller.WaitFor("PAUSE")) << door->Dump();
  door->caller.Send(" ");
  for (const char* question :
       {"Would you like to use this on the BBS?", "Are you calling from within the USA?",
        "Are you a Visiting SysOp?"}) {
    ASSERT_TRUE(door->caller.WaitFor(question)) << door->Dump();
    door->caller.Send("N");
  }
  ASSERT_TRUE(door->caller.WaitForBytes("Processing AB")) << door->Dump();
  EXPECT_NE(door->caller.Received().find("Processing AB\xFF\xFF"
                                         "CD's application"),
            std::string::npos)
      << door->Dump();
  EXPECT_TRUE(door->caller.screen().Contains("Processing AB\u00A0CD's application"));
}

// A caller who asks for options again and again and never reads: what the door answers must not
// pile up, and once the caller reads again the door goes on with its keys.
TEST(TelnetTest, FloodOfRequestsFromACallerWhoDoesNotReadLeavesTheDoorsSizeFlat) {
  auto door = StartOverTcp({"/C1"});
  ASSERT_TRUE(door->caller.WaitFor("[1] ANSI Color")) << door->Dump();
  std::string requests;
  while (requests.size() < (1u << 20)) {
    requests += kIac + kDo + "\x50" + kIac + kWill + kTerminalType;
    // Requests that do change a state, and so are answered every time.
    if (requests.size() % 4096 < 6) requests += kIac + kDont + kEcho + kIac + kDo + kEcho;
  }
  const long before = door->PeakResidentKiBSoFar();
  ASSERT_GT(before, 0);
  size_t flooded = 0;
  for (int round = 0; round < 32; ++round) {
    const size_t sent = door->caller.SendUnread(requests, 2.0);
    flooded += sent;
    if (sent < requests.size()) break;
  }
  EXPECT_GT(flooded, 4u << 20) << "the door stopped reading long before its buffer was full";
  EXPECT_LT(door->PeakResidentKiBSoFar() - before, 8 * 1024) << "after " << flooded << " bytes";
  door->caller.Send("1");
  ASSERT_TRUE(door->caller.WaitForBytes("Thank you.  Please enjoy the game.")) << door->Dump();
}

}  // namespace
}  // namespace talmo::harness
