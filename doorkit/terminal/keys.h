// Terminal bytes to keys: characters, the SysOp function keys as scan codes, other escape
// sequences swallowed, a lone ESC settled by a short time-out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talmo {

// Keyboard scan codes of the keys the door acts on.
inline constexpr uint8_t kScanEscape = 0x01;
inline constexpr uint8_t kScanF2 = 0x3C;
inline constexpr uint8_t kScanF7 = 0x41;
inline constexpr uint8_t kScanF8 = 0x42;
inline constexpr uint8_t kScanF9 = 0x43;
inline constexpr uint8_t kScanF10 = 0x44;

// One keystroke as the PC keyboard reports it.
struct Key {
  uint8_t character = 0;  // 0 for an extended key
  uint8_t scanCode = 0;   // set for extended keys and the lone ESC

  friend bool operator==(const Key&, const Key&) = default;
};

// A byte-at-a-time state machine over what a terminal sends for its keys. Feed it any split of
// the bytes; the keys come out the same.
class KeyDecoder {
 public:
  // Where the decoder stands between two bytes.
  enum class State : uint8_t {
    kGround,           // between keys
    kEscape,           // after ESC
    kSequenceStart,    // after ESC [
    kControlSequence,  // after ESC [ and a parameter or intermediate byte
    kSingleShift,      // after ESC O
    kConsoleFunction,  // after ESC [ [ (the Linux console's F1 to F5)
  };

  // Feeds bytes; complete keys are appended to keys.
  void Feed(std::string_view bytes, std::vector<Key>& keys);
  // The time-out settles what is pending: a lone ESC becomes the ESC key, a cut-off sequence
  // is dropped.
  void Timeout(std::vector<Key>& keys);
  // True while bytes wait for the rest of a sequence (or for the time-out).
  bool Pending() const { return state_ != State::kGround; }

 private:
  void Step(uint8_t byte, std::vector<Key>& keys);

  State state_ = State::kGround;
  std::string sequence_;
};

}  // namespace talmo
