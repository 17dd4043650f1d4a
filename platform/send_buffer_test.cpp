#include "platform/send_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace talmo {
namespace {

TEST(SendBufferTest, NothingGoesInPastTheCapacity) {
  SendBuffer send(8);
  EXPECT_TRUE(send.TryAppend("abcde"));
  EXPECT_FALSE(send.TryAppend("fghi"));  // whole or nothing
  EXPECT_EQ(send.Pending(), "abcde");
  EXPECT_EQ(send.AppendSome("fghi"), 3u);
  EXPECT_EQ(send.room(), 0u);
  EXPECT_FALSE(send.AppendProtocol("x"));
  EXPECT_EQ(send.Pending(), "abcdefgh");
  send.Consume(3);
  EXPECT_EQ(send.Pending(), "defgh");
  EXPECT_TRUE(send.TryAppend("ijk"));
  EXPECT_EQ(send.Pending(), "defghijk");
}

TEST(SendBufferTest, ByteFFIsDoubledOnEveryWayInButProtocolBytesAreNot) {
  const std::string ff(1, '\xff');
  SendBuffer send(16);
  send.DoubleByte255(true);
  send.AppendProtocol("\xff\xfb\x01");
  EXPECT_TRUE(send.TryAppend("a" + ff));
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
  // Without doubling FF goes in as it is.
  send.DoubleByte255(false);
  EXPECT_TRUE(send.TryAppend(ff));
  EXPECT_EQ(send.room(), 0u);
  send.Consume(send.size() - 2);
  EXPECT_EQ(send.Pending(), "f\xff");
}

}  // namespace
}  // namespace talmo
