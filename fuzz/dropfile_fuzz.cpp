// Drop-file bytes into every reader: the line reader for each kind (DOOR32.SYS included), the
// two record layouts and the older layout. No input may crash a reader or give a name longer
// than its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "doorkit/session/dropfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talmo;
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  static constexpr char kLineKinds[] = "2456DFGHMRSWT";
  const char letter = kLineKinds[data[0] % (sizeof kLineKinds - 1)];
  if (const LineLayout* layout = FindLineLayout(letter)) {
    if (auto facts = ParseLineDropFile(bytes, *layout)) {
      if (facts->name.size() > 255) std::abort();
    }
  }
  for (const std::string& line : DropFileLines(bytes)) {
    if (line.size() > 255) std::abort();
  }
  if (DecodePcboardRecord(bytes).name.size() > 25) std::abort();
  LastUserRecord last = DecodeLastUserRecord(bytes);
  if (last.name.size() > 32 || last.secondName.size() > 36) std::abort();
  if (DecodeOldPcboardRecord(bytes).name.size() > 25) std::abort();
  return 0;
}
