// One caller's line through the gate, as plain bytes: the caller speaks telnet, the BBS's COM1
// and a door borrowing the line get plain bytes. While a door has the line nothing reaches the
// BBS; when the door ends, the rest of its output is passed on before the BBS gets the line back.
// Every queue has a fixed size: a side that stops reading makes the gate stop reading the side
// that feeds it, so no amount of input grows the gate's memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/telnet.h"

namespace talmo::gate {

// Bytes waiting for one descriptor, at most a fixed number.
class ByteQueue {
 public:
  explicit ByteQueue(size_t capacity);
  size_t Size() const { return data_.size() - start_; }
  bool Empty() const { return Size() == 0; }
  size_t Room() const { return capacity_ - Size(); }
  size_t Capacity() const { return capacity_; }
  std::string_view Front() const { return std::string_view(data_).substr(start_); }
  void Consume(size_t count);
  // Appends what fits; returns how much that was.
  size_t Append(std::string_view bytes);
  void Clear();

 private:
  std::string data_;
  size_t start_ = 0;
  size_t capacity_;
};

enum class LineState {
  kRelaying,    // the caller and the BBS's COM1
  kLent,        // the caller and a door's program; the BBS waits
  kGivingBack,  // the door's program has ended: its last output still goes out
  kCallerGone,  // the caller hung up: nothing more is carried
};

class CallerRelay {
 public:
  static constexpr size_t kQueueBytes = 16 * 1024;

  // The caller's side starts with the gate's telnet offer.
  CallerRelay();

  LineState state() const { return state_; }

  // How much may be read from each side now (0: leave it unread until its reader catches up).
  // Telnet never makes the caller's bytes longer, nor its answers longer than the requests; a
  // byte for the caller is at most doubled (255 is escaped).
  size_t CallerReadRoom() const;
  size_t BbsReadRoom() const;
  size_t DoorReadRoom() const;

  void FromCaller(std::string_view raw);
  void FromBbs(std::string_view bytes);
  void FromDoor(std::string_view bytes);

  // What waits for each side. COM1 is fed only while relaying, the door only while it has the line.
  ByteQueue& ToCaller() { return toCaller_; }
  ByteQueue& ToBbs() { return toBbs_; }
  ByteQueue& ToDoor() { return toDoor_; }
  bool FeedsBbs() const { return state_ == LineState::kRelaying; }
  bool FeedsDoor() const { return state_ == LineState::kLent; }

  // A door asks for the line: granted only while the BBS has it.
  bool Lend();
  // The door's program has ended: its output is still passed on until GiveBack.
  void DoorEnded();
  // The BBS has the line again; what the caller typed for the door and it never read is dropped.
  void GiveBack();
  // The caller hung up: everything waiting is dropped.
  void CallerGone();

 private:
  void ToCallerEncoded(std::string_view bytes);

  LineState state_ = LineState::kRelaying;
  TelnetFilter telnet_;
  ByteQueue toCaller_{kQueueBytes};
  ByteQueue toBbs_{kQueueBytes};
  ByteQueue toDoor_{kQueueBytes};
  // Kept for the run, so that relaying takes no memory of its own.
  std::string data_;
  std::string replies_;
  std::string encoded_;
};

}  // namespace talmo::gate
