// Placeholder decoder: every byte is a character.
#include "doorkit/terminal/keys.h"

namespace talmo {

void KeyDecoder::Feed(std::string_view bytes, std::vector<Key>& keys) {
  for (char c : bytes) keys.push_back({static_cast<uint8_t>(c), 0});
}

void KeyDecoder::Timeout(std::vector<Key>&) { pending_.clear(); }

}  // namespace talmo
