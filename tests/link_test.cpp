// A remote caller on the link the BBS hands the door: standard input/output or TALMO_LINK_FD.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

struct LinkCase {
  const char* name;
  Link link;
  bool onStdio;
};

void PrintTo(const LinkCase& link, std::ostream* out) { *out << link.name; }

// Every kind of link the BBS may hand over, with the local console where it then goes.
const LinkCase kLinks[] = {
    {"SocketOnStdio", Link::kSocketPair, true}, {"PipesOnStdio", Link::kPipePair, true},
    {"PtyOnStdio", Link::kPty, true},           {"SocketByDescriptor", Link::kSocketPair, false},
    {"PtyByDescriptor", Link::kPty, false},
};

class LinkTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  // Starts a remote door on the link and answers the display-mode menu with ANSI colour.
  void StartAtTitle(std::vector<std::string> extraArgs = {}) {
    DoorOptions options{
        .args = {"/C1"}, .link = GetParam().link, .linkOnStdio = GetParam().onStdio};
    options.args.insert(options.args.end(), extraArgs.begin(), extraArgs.end());
    door = std::make_unique<DoorRun>(options);
    InstallBbs(*door, Bbs{});
    ASSERT_TRUE(door->Start()) << door->Error();
    ASSERT_TRUE(door->caller.WaitFor("[1] ANSI Color")) << door->Dump();
    door->caller.Send("1");
    ASSERT_TRUE(door->caller.WaitFor("[■ PAUSE ■]")) << door->Dump();
  }

  std::unique_ptr<DoorRun> door;
};

TEST_P(LinkTest, CallerIsServedAndTheLocalConsoleMirrorsTheSession) {
  StartAtTitle();
  // The title's clear screen has erased it from the screen since; it was sent all the same.
  EXPECT_NE(door->caller.Received().find("Thank you.  Please enjoy the game."), std::string::npos);
  EXPECT_TRUE(door->caller.screen().Contains("Vigilor(tm): TALMO NEW USER VALIDATOR"));
  EXPECT_TRUE(door->local.WaitFor("Vigilor(tm): TALMO NEW USER VALIDATOR")) << door->Dump();
  EXPECT_TRUE(door->local.WaitFor("PAUSE")) << door->Dump();
}

TEST_P(LinkTest, ClosingTheCallersEndWhileWaitingIsALostCarrier) {
  StartAtTitle();
  door->caller.Close();
  EXPECT_TRUE(door->local.WaitFor("Carrier Dropped.")) << door->Dump();
  EXPECT_TRUE(door->local.screen().Contains("Program timeout.  Carrier Dropped."));
  EXPECT_EQ(door->WaitExit(), 0) << door->Dump();
}

TEST_P(LinkTest, WithoutCarrierCheckingAClosedLinkIsNotALostCarrier) {
  StartAtTitle({"/K"});
  door->caller.Close();
  // Nothing ends the wait but idleness, which takes minutes: the door is still there.
  door->local.Settle(1.0, 3.0);
  EXPECT_TRUE(door->Running()) << door->Dump();
  EXPECT_FALSE(door->local.screen().Contains("Carrier Dropped.")) << door->Dump();
  door->Signal(SIGTERM);
  EXPECT_EQ(door->WaitExit(), 0) << door->Dump();
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talmo::harness
