// Terminal bytes to keys: characters, the SysOp function keys as scan codes, other escape
// sequences swallowed, a lone ESC settled by a short time-out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmo {

struct Key {
  uint8_t character = 0;  // 0 for an extended key
  uint8_t scanCode = 0;   // 3Ch F2, 41h F7, 42h F8, 43h F9, 44h F10 for extended keys
};

class KeyDecoder {
 public:
  // Feeds bytes; complete keys are appended to keys.
  void Feed(std::string_view bytes, std::vector<Key>& keys);
  // The time-out settled a pending lone ESC (or a cut-off sequence).
  void Timeout(std::vector<Key>& keys);
  bool Pending() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace talmo
