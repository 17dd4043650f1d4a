#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talmo {
namespace {

// Wire bytes written out by hand: IAC 255, SE 240, NOP 241, AYT 246, SB 250, WILL 251, WONT 252,
// DO 253, DONT 254; options ECHO 1, SUPPRESS-GO-AHEAD 3, TERMINAL-TYPE 24, NAWS 31.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

struct FilterCase {
  const char* name;
  std::string in;
  std::string data;
  std::string replies;
};

std::vector<FilterCase> Cases() {
  return {
      {"plain text passes", "abc", "abc", ""},
      {"CR NUL becomes CR", Bytes({'a', 13, 0, 'b'}), Bytes({'a', 13, 'b'}), ""},
      {"CR LF becomes CR", Bytes({13, 10, 'x'}), Bytes({13, 'x'}), ""},
      {"CR CR keeps both", Bytes({13, 13, 0}), Bytes({13, 13}), ""},
      {"LF and NUL alone pass", Bytes({10, 0}), Bytes({10, 0}), ""},
      {"escaped 255 is data", Bytes({255, 255, 'z'}), Bytes({255, 'z'}), ""},
      {"two-byte commands vanish", Bytes({'a', 255, 241, 255, 246, 'b'}), "ab", ""},
      {"subnegotiation vanishes whole",
       Bytes({255, 250, 31, 0, 80, 255, 255, 0, 24, 255, 240, 'k'}), "k", ""},
      {"DO of an offered option is its acknowledgement", Bytes({255, 253, 1, 255, 253, 3}), "", ""},
      {"DO of anything else is refused", Bytes({255, 253, 24}), "", Bytes({255, 252, 24})},
      {"WILL of a caller's option is refused", Bytes({255, 251, 31, 255, 251, 24}), "",
       Bytes({255, 254, 31, 255, 254, 24})},
      {"caller's SUPPRESS-GO-AHEAD is accepted once", Bytes({255, 251, 3, 255, 251, 3}), "",
       Bytes({255, 253, 3})},
      {"DONT ECHO is confirmed, a second one is not", Bytes({255, 254, 1, 255, 254, 1}), "",
       Bytes({255, 252, 1})},
      {"ECHO asked for again after DONT", Bytes({255, 254, 1, 255, 253, 1}), "",
       Bytes({255, 252, 1, 255, 251, 1})},
      {"a refused request asked again is not answered again",
       Bytes({255, 253, 80, 255, 253, 80, 255, 251, 24, 255, 253, 80, 255, 251, 24}), "",
       Bytes({255, 252, 80, 255, 254, 24})},
      {"WONT and DONT of options that are off get no answer", Bytes({255, 252, 24, 255, 254, 24}),
       "", ""},
  };
}

TEST(TelnetFilterTest, StripsCommandsAndAnswersRequests) {
  for (const FilterCase& c : Cases()) {
    TelnetFilter filter;
    std::string data, replies;
    filter.Receive(c.in, &data, &replies);
    EXPECT_EQ(data, c.data) << c.name;
    EXPECT_EQ(replies, c.replies) << c.name;
  }
}

TEST(TelnetFilterTest, SameResultWhateverWhereTheInputIsSplit) {
  for (const FilterCase& c : Cases()) {
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      TelnetFilter filter;
      std::string data, replies;
      filter.Receive(std::string_view(c.in).substr(0, cut), &data, &replies);
      filter.Receive(std::string_view(c.in).substr(cut), &data, &replies);
      EXPECT_EQ(data, c.data) << c.name << " cut at " << cut;
      EXPECT_EQ(replies, c.replies) << c.name << " cut at " << cut;
    }
  }
}

TEST(TelnetFilterTest, OfferAndOutputEscape) {
  EXPECT_EQ(TelnetFilter::Offer(), Bytes({255, 251, 1, 255, 251, 3}));
  std::string out;
  for (int b : {65, 255, 0, 13}) TelnetFilter::Encode(static_cast<uint8_t>(b), &out);
  EXPECT_EQ(out, Bytes({'A', 255, 255, 0, 13}));
}

}  // namespace
}  // namespace talmo
