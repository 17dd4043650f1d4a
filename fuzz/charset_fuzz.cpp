// A caller's bytes into the UTF-8 decoder and the cursor report reader: whatever the bytes, the
// code page text must not depend on how the bytes were split into reads, and the door never holds
// more than arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "doorkit/terminal/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using talmo::Utf8Decoder;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  Utf8Decoder once;
  const std::string whole = talmo::Utf8ToCp437(once, bytes);
  if (whole.size() > size) std::abort();

  Utf8Decoder byByte;
  std::string single;
  for (char c : bytes) single += talmo::Utf8ToCp437(byByte, std::string_view(&c, 1));
  if (single != whole || byByte.needed != once.needed) std::abort();

  // What the door sends back out of it is the caller's own text again, for the code page's part.
  Utf8Decoder again;
  if (talmo::Utf8ToCp437(again, talmo::Cp437ToUtf8(whole)) != whole) std::abort();

  talmo::CursorReportReader reader;
  for (char c : bytes) {
    std::optional<int> column = reader.Feed(static_cast<uint8_t>(c));
    if (column && (*column < 0 || *column > 9999)) std::abort();
  }
  return 0;
}
