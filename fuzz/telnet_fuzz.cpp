// Bytes from a telnet caller into the link's telnet filter: what reaches the door and what is
// answered must not depend on how the bytes were split into reads, and data the door sends
// (without CR, which the wire turns into CR NUL) must come back unchanged through the filter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using talmo::TelnetFilter;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  TelnetFilter whole;
  std::string wholeData, wholeReplies;
  whole.Receive(bytes, &wholeData, &wholeReplies);

  TelnetFilter single;
  std::string singleData, singleReplies;
  for (char c : bytes) single.Receive(std::string_view(&c, 1), &singleData, &singleReplies);
  if (wholeData != singleData || wholeReplies != singleReplies) std::abort();

  std::string plain;
  for (char c : bytes) {
    if (c != '\r') plain += c;
  }
  std::string wire;
  for (char c : plain) TelnetFilter::Encode(static_cast<uint8_t>(c), &wire);
  TelnetFilter back;
  std::string backData, backReplies;
  back.Receive(wire, &backData, &backReplies);
  if (backData != plain || !backReplies.empty()) std::abort();
  return 0;
}
