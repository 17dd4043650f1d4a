#include "platform/send_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace talmo {
namespace {

TEST(SendBufferTest, NothingGoesInPastTheCapacity) {
  SendBuffer send(8);
  EXPECT_TRUE(send.TryAppend("abcde"));
  EXPECT_FALSE(send.TryAppend("fghi"));  // whole or nothing
  EXPECT_EQ(send.AppendSome("fghi"), 3u);
  EXPECT_EQ(send.room(), 0u);
  EXPECT_FALSE(send.AppendProtocol("x"));
  EXPECT_EQ(send.Reserve(1), nullptr);
  EXPECT_EQ(send.Pending(), "abcdefgh");
  send.Consume(3);
  EXPECT_EQ(send.Pending(), "defgh");
  char* out = send.Reserve(3);
  ASSERT_NE(out, nullptr);
  out[0] = 'i';
  out[1] = 'j';
  send.Commit(out, 3, 2);
  EXPECT_EQ(send.Pending(), "defghij");
}

TEST(SendBufferTest, ByteFFIsDoubledOnEveryWayInButProtocolBytesAreNot) {
  const std::string ff(1, '\xff');
  SendBuffer send(16);
  send.DoubleByte255(true);
  send.AppendProtocol("\xff\xfb\x01");
  EXPECT_TRUE(send.TryAppend("a" + ff));
  // Bytes put in place would go out undoubled: there is no place while doubling, even with room.
  EXPECT_EQ(send.Reserve(1), nullptr);
  EXPECT_TRUE(send.TryAppend(ff + "b" + ff));
  EXPECT_EQ(send.Pending(),
            "\xff\xfb\x01"
            "a\xff\xff"
            "\xff\xff"
            "b\xff\xff");
  // Room for the byte but not for its double: it waits for the next run.
  EXPECT_EQ(send.room(), 5u);
  EXPECT_FALSE(send.TryAppend("cdef" + ff));
  EXPECT_EQ(send.AppendSome("cdef" + ff), 4u);
  EXPECT_EQ(send.room(), 1u);
  // Without doubling the free room is a place again, and FF goes in as it is.
  send.DoubleByte255(false);
  EXPECT_TRUE(send.TryAppend(ff));
  EXPECT_EQ(send.room(), 0u);
  send.Consume(send.size() - 2);
  char* out = send.Reserve(14);
  ASSERT_NE(out, nullptr);
  out[0] = '\xff';
  send.Commit(out, 14, 1);
  EXPECT_EQ(send.Pending(), "f\xff\xff");
}

// A text copied in pieces gives the bytes of a plain copy at every length and every start.
TEST(SendBufferTest, LineGoesInAsAPlainCopyWouldPutIt) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>(i * 37 + 11);
  for (size_t start = 0; start < 16; ++start) {
    for (size_t length = 0; length <= text.size(); ++length) {
      for (bool lineEnd : {false, true}) {
        SendBuffer send(start + length + 2);
        const std::string before(start, '.');
        ASSERT_TRUE(send.TryAppend(before));
        ASSERT_TRUE(send.TryAppendLine(std::string_view(text).substr(0, length), lineEnd))
            << start << " " << length;
        ASSERT_EQ(send.Pending(), before + text.substr(0, length) + (lineEnd ? "\r\n" : ""))
            << start << " " << length << " " << lineEnd;
      }
    }
  }
}

// Room for a line end is needed whether one is asked for or not; short of it nothing goes in,
// and while doubling nothing goes in at all.
TEST(SendBufferTest, LineGoesInWholeOrNotAtAll) {
  SendBuffer send(8);
  EXPECT_FALSE(send.TryAppendLine("abcdefg", false));
  EXPECT_TRUE(send.empty());
  EXPECT_TRUE(send.TryAppendLine("abcdef", false));
  EXPECT_EQ(send.Pending(), "abcdef");
  send.Clear();
  send.DoubleByte255(true);
  EXPECT_FALSE(send.TryAppendLine("ab", true));
  EXPECT_TRUE(send.empty());
}

TEST(SendBufferDeathTest, CommittingPastTheEndIsCaught) {
  SendBuffer send(8);
  ASSERT_TRUE(send.TryAppend("abcde"));
  char* out = send.Reserve(3);
  ASSERT_NE(out, nullptr);
  EXPECT_DEATH(send.Commit(out, 3, 4), "wrote past its end");
}

}  // namespace
}  // namespace talmo
