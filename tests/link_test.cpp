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
  void StartAtTitle(std::vector<std::string> extraArgs = {}, bool callerEndsLeaked = false) {
    DoorOptions options{
        .args = {"/C1"}, .link = GetParam().link, .linkOnStdio = GetParam().onStdio};
    options.callerEndsLeaked = callerEndsLeaked;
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

TEST_P(LinkTest, CallerSeesTheTitleInColourAndTheLocalConsoleMirrorsIt) {
  StartAtTitle();
  Screen& screen = door->caller.screen();
  // The title: the letters row by row in white, grey, dark grey, grey, white; its line in blue.
  auto top = screen.Find("┌─────");
  ASSERT_TRUE(top) << door->Dump();
  const int rowColours[] = {15, 7, 8, 7, 15};
  for (int row = 0; row < 5; ++row) {
    int column = row == 0 ? top->second : top->second + 2;
    EXPECT_EQ(screen.At(top->first + row, column).PcForeground(), rowColours[row])
        << "title row " << row << "\n"
        << door->Dump();
  }
  auto line = screen.Find("Vigilor(tm): TALMO NEW USER VALIDATOR");
  ASSERT_TRUE(line) << door->Dump();
  EXPECT_EQ(screen.At(line->first, line->second).PcForeground(), 9);
  // The pause: dark grey brackets, light grey bullets, a white word.
  auto pause = screen.Find("[■ PAUSE ■]");
  ASSERT_TRUE(pause) << door->Dump();
  const struct {
    int offset;
    int colour;
  } expected[] = {{0, 8}, {1, 7}, {3, 15}, {9, 7}, {10, 8}};
  for (const auto& cell : expected) {
    EXPECT_EQ(screen.At(pause->first, pause->second + cell.offset).PcForeground(), cell.colour)
        << "pause column " << cell.offset << "\n"
        << door->Dump();
  }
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

// The BBS left the door copies of the caller's ends: they are let go at the start, so the
// caller's hang-up still ends the door.
TEST_P(LinkTest, CopiesOfTheCallersEndsLeftToTheDoorDoNotHideTheHangUp) {
  StartAtTitle({}, true);
  door->caller.Close();
  EXPECT_TRUE(door->local.WaitFor("Carrier Dropped.")) << door->Dump();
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
  EXPECT_EQ(door->WaitExit(), 128 + SIGTERM) << door->Dump();
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest, ::testing::ValuesIn(kLinks),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace talmo::harness
