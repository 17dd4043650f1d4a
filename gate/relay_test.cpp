#include "gate/relay.h"

#include <gtest/gtest.h>

#include <string>

namespace talmo::gate {
namespace {

std::string Take(ByteQueue& queue) {
  std::string bytes(queue.Front());
  queue.Consume(bytes.size());
  return bytes;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

TEST(ByteQueue, HoldsAtMostItsCapacityAndKeepsOrder) {
  ByteQueue queue(8);
  EXPECT_EQ(queue.Append("abcdef"), 6u);
  queue.Consume(4);
  // The sent part makes room without the string growing past the capacity.
  EXPECT_EQ(queue.Append("ghijklmn"), 6u);
  EXPECT_EQ(queue.Room(), 0u);
  EXPECT_EQ(queue.Append("x"), 0u);
  EXPECT_EQ(Take(queue), "efghijkl");
  EXPECT_TRUE(queue.Empty());
}

TEST(CallerRelay, FoldsTheCallersTelnetForTheBbsAndEscapesItsReplies) {
  CallerRelay relay;
  // The gate's offer goes first: WILL ECHO, WILL SUPPRESS-GO-AHEAD.
  EXPECT_EQ(Take(relay.ToCaller()), Bytes({255, 251, 1, 255, 251, 3}));
  struct Case {
    std::string fromCaller;
    std::string toBbs;
    std::string reply;
  } cases[] = {
      {"NEW\r\n", "NEW\r", ""},
      {std::string("pw\r\0", 4), "pw\r", ""},
      {"a\r", "a\r", ""},  // the LF of this CR LF comes in the next read
      {"\nb", "b", ""},
      {Bytes({255, 253, 24}) + "x", "x", Bytes({255, 252, 24})},  // DO TERMINAL-TYPE refused
      {Bytes({255, 250, 31, 0, 80, 0, 25, 255, 240}) + "y", "y", ""},
      {Bytes({255, 255}), Bytes({255}), ""},
  };
  for (const Case& c : cases) {
    relay.FromCaller(c.fromCaller);
    EXPECT_EQ(Take(relay.ToBbs()), c.toBbs);
    EXPECT_EQ(Take(relay.ToCaller()), c.reply);
  }
  relay.FromBbs(Bytes({'A', 255, 'B'}));
  EXPECT_EQ(Take(relay.ToCaller()), Bytes({'A', 255, 255, 'B'}));
}

TEST(CallerRelay, LendingFeedsTheDoorAloneUntilItGivesTheLineBack) {
  CallerRelay relay;
  Take(relay.ToCaller());
  relay.FromCaller("R");  // the door's menu key, still waiting for COM1
  ASSERT_TRUE(relay.Lend());
  EXPECT_FALSE(relay.Lend());  // one door at a time
  EXPECT_FALSE(relay.FeedsBbs());
  EXPECT_EQ(relay.BbsReadRoom(), 0u);
  relay.FromCaller("y\r\n");
  EXPECT_EQ(Take(relay.ToDoor()), "y\r");
  relay.FromDoor("Accepted\r\n");
  EXPECT_EQ(Take(relay.ToCaller()), "Accepted\r\n");

  relay.FromCaller("late");  // typed for the door, never read by it
  relay.DoorEnded();
  EXPECT_EQ(relay.state(), LineState::kGivingBack);
  EXPECT_EQ(relay.CallerReadRoom(), 0u);  // the caller waits while the door's last output drains
  relay.FromDoor("bye");
  EXPECT_EQ(Take(relay.ToCaller()), "bye");
  relay.GiveBack();
  EXPECT_EQ(relay.state(), LineState::kRelaying);
  EXPECT_TRUE(relay.ToDoor().Empty());
  EXPECT_EQ(Take(relay.ToBbs()), "R");  // what the BBS had not taken is still its own
  relay.FromCaller("Q");
  EXPECT_EQ(Take(relay.ToBbs()), "Q");
}

TEST(CallerRelay, AHangUpEndsEveryQueueAndEveryLend) {
  CallerRelay relay;
  relay.FromCaller("abc");
  ASSERT_TRUE(relay.Lend());
  relay.FromDoor("out");
  relay.CallerGone();
  EXPECT_EQ(relay.state(), LineState::kCallerGone);
  EXPECT_TRUE(relay.ToCaller().Empty());
  EXPECT_TRUE(relay.ToBbs().Empty());
  EXPECT_EQ(relay.CallerReadRoom(), 0u);
  EXPECT_EQ(relay.DoorReadRoom(), 0u);
  EXPECT_FALSE(relay.Lend());
  relay.GiveBack();
  EXPECT_EQ(relay.state(), LineState::kCallerGone);
}

TEST(CallerRelay, ASideThatStopsReadingStopsTheSideFeedingIt) {
  CallerRelay relay;
  const std::string flood(CallerRelay::kQueueBytes, static_cast<char>(255));
  // The BBS floods a caller who does not read: each 255 doubles, so the BBS is read only while
  // twice what it sends still fits.
  while (size_t room = relay.BbsReadRoom()) relay.FromBbs(flood.substr(0, room));
  EXPECT_LE(relay.ToCaller().Size(), CallerRelay::kQueueBytes);
  EXPECT_EQ(relay.CallerReadRoom(), relay.ToCaller().Room());
  Take(relay.ToCaller());
  // The caller floods a BBS that does not read.
  while (size_t room = relay.CallerReadRoom()) relay.FromCaller(std::string(room, 'x'));
  EXPECT_EQ(relay.ToBbs().Size(), CallerRelay::kQueueBytes);
  EXPECT_EQ(relay.CallerReadRoom(), 0u);
  // Requests the gate must answer are bounded by the room for answers as well.
  Take(relay.ToBbs());
  std::string requests;
  while (requests.size() + 3 <= CallerRelay::kQueueBytes) requests += Bytes({255, 251, 24});
  relay.FromCaller(requests.substr(0, relay.CallerReadRoom()));
  EXPECT_LE(relay.ToCaller().Size(), CallerRelay::kQueueBytes);
}

}  // namespace
}  // namespace talmo::gate
