// Terminal bytes into the key decoder: whatever the bytes, the keys must not depend on how the
// bytes were split into reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "doorkit/terminal/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using talmo::Key;
  using talmo::KeyDecoder;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::vector<Key> whole;
  KeyDecoder once;
  once.Feed(bytes, whole);
  once.Timeout(whole);

  std::vector<Key> single;
  KeyDecoder byByte;
  for (char c : bytes) byByte.Feed(std::string_view(&c, 1), single);
  byByte.Timeout(single);
  if (whole != single) std::abort();

  // Split once, at a point the data chooses.
  size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  std::vector<Key> split;
  KeyDecoder twice;
  twice.Feed(bytes.substr(0, cut), split);
  twice.Feed(bytes.substr(cut), split);
  twice.Timeout(split);
  if (whole != split) std::abort();
  if (byByte.Pending() || once.Pending()) std::abort();
  return 0;
}
