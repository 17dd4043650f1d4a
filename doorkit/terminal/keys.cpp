// The key decoder. Sequences follow ECMA-48's shape (ESC [ parameters intermediates final,
// ESC O final) with these departures, all to look like a PC keyboard to the door:
// - ESC [ [ letter, the Linux console's F1 to F5, is a sequence of its own;
// - ESC followed by a byte that starts no sequence is the ESC key, and the byte counts on its
//   own (so a terminal's Alt+key arrives as ESC and the key);
// - a byte that cannot continue a sequence drops the sequence and then counts on its own;
// - DEL (7Fh), which terminals send for the Backspace key, is the PC's Backspace (08h);
// - 8-bit CSI and SS3 are not recognised: bytes from 80h up are code page 437 characters.
#include "doorkit/terminal/keys.h"

namespace talmo {
namespace {

using State = KeyDecoder::State;

enum class Action : uint8_t {
  kCharacter,  // the byte is a key of its own
  kBackspace,  // the Backspace key
  kBegin,      // ESC starts a sequence
  kCollect,    // the byte continues the sequence
  kFinish,     // the byte ends the sequence: a function key or nothing
  kEscapeKey,  // the ESC before was the ESC key; take the byte afresh
  kAbandon,    // the byte cannot continue: drop the sequence, take the byte afresh
};

struct Transition {
  State from;
  uint8_t low, high;
  Action action;
  State to;
};

// First row that matches the state and the byte wins.
constexpr Transition kTransitions[] = {
    {State::kGround, 0x1B, 0x1B, Action::kBegin, State::kEscape},
    {State::kGround, 0x7F, 0x7F, Action::kBackspace, State::kGround},
    {State::kGround, 0x00, 0xFF, Action::kCharacter, State::kGround},

    {State::kEscape, '[', '[', Action::kCollect, State::kSequenceStart},
    {State::kEscape, 'O', 'O', Action::kCollect, State::kSingleShift},
    {State::kEscape, 0x00, 0xFF, Action::kEscapeKey, State::kGround},

    {State::kSequenceStart, '[', '[', Action::kCollect, State::kConsoleFunction},
    {State::kSequenceStart, 0x20, 0x3F, Action::kCollect, State::kControlSequence},
    {State::kSequenceStart, 0x40, 0x7E, Action::kFinish, State::kGround},
    {State::kSequenceStart, 0x00, 0xFF, Action::kAbandon, State::kGround},

    {State::kControlSequence, 0x20, 0x3F, Action::kCollect, State::kControlSequence},
    {State::kControlSequence, 0x40, 0x7E, Action::kFinish, State::kGround},
    {State::kControlSequence, 0x00, 0xFF, Action::kAbandon, State::kGround},

    // Some terminals put a modifier parameter after ESC O.
    {State::kSingleShift, 0x20, 0x3F, Action::kCollect, State::kSingleShift},
    {State::kSingleShift, 0x40, 0x7E, Action::kFinish, State::kGround},
    {State::kSingleShift, 0x00, 0xFF, Action::kAbandon, State::kGround},

    {State::kConsoleFunction, 0x40, 0x7E, Action::kFinish, State::kGround},
    {State::kConsoleFunction, 0x00, 0xFF, Action::kAbandon, State::kGround},
};

struct FunctionKey {
  std::string_view sequence;
  uint8_t scanCode;
};

// The five keys the door acts on, as xterm, VT220-style terminals and the Linux console send
// them. F7 to F10 are the same in all three. Modified forms (Shift+F2 and the like) are other
// keys on a PC and are swallowed with every other sequence.
constexpr FunctionKey kFunctionKeys[] = {
    {"\x1bOQ", kScanF2},   {"\x1b[12~", kScanF2}, {"\x1b[[B", kScanF2},   {"\x1b[18~", kScanF7},
    {"\x1b[19~", kScanF8}, {"\x1b[20~", kScanF9}, {"\x1b[21~", kScanF10},
};

// Longer sequences are still consumed to their end, but no more of them is kept: they match
// no function key anyway.
constexpr size_t kLongestKept = 16;

const Transition& Find(State state, uint8_t byte) {
  for (const Transition& row : kTransitions)
    if (row.from == state && byte >= row.low && byte <= row.high) return row;
  // Every state ends with a row for all bytes.
  __builtin_unreachable();
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<Key>& keys) {
  for (char c : bytes) Step(static_cast<uint8_t>(c), keys);
}

void KeyDecoder::Step(uint8_t byte, std::vector<Key>& keys) {
  const Transition& row = Find(state_, byte);
  switch (row.action) {
    case Action::kCharacter:
      keys.push_back({byte, 0});
      break;
    case Action::kBackspace:
      keys.push_back({0x08, 0});
      break;
    case Action::kBegin:
      sequence_.assign(1, static_cast<char>(byte));
      break;
    case Action::kCollect:
      if (sequence_.size() < kLongestKept) sequence_ += static_cast<char>(byte);
      break;
    case Action::kFinish:
      if (sequence_.size() < kLongestKept) sequence_ += static_cast<char>(byte);
      for (const FunctionKey& key : kFunctionKeys)
        if (sequence_ == key.sequence) keys.push_back({0, key.scanCode});
      sequence_.clear();
      break;
    case Action::kEscapeKey:
      keys.push_back({0x1B, kScanEscape});
      sequence_.clear();
      state_ = State::kGround;
      Step(byte, keys);
      return;
    case Action::kAbandon:
      sequence_.clear();
      state_ = State::kGround;
      Step(byte, keys);
      return;
  }
  state_ = row.to;
}

void KeyDecoder::Timeout(std::vector<Key>& keys) {
  if (state_ == State::kEscape) keys.push_back({0x1B, kScanEscape});
  state_ = State::kGround;
  sequence_.clear();
}

}  // namespace talmo
