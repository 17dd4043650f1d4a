#include "gate/relay.h"

#include <algorithm>

namespace talmo::gate {

ByteQueue::ByteQueue(size_t capacity) : capacity_(capacity) { data_.reserve(capacity); }

void ByteQueue::Consume(size_t count) {
  start_ += std::min(count, Size());
  if (start_ == data_.size()) Clear();
}

size_t ByteQueue::Append(std::string_view bytes) {
  size_t taken = std::min(bytes.size(), Room());
  // The sent part goes when the rest would not fit behind it, so the string never grows past
  // its capacity.
  if (data_.size() + taken > capacity_) {
    data_.erase(0, start_);
    start_ = 0;
  }
  data_.append(bytes.data(), taken);
  return taken;
}

void ByteQueue::Clear() {
  data_.clear();
  start_ = 0;
}

CallerRelay::CallerRelay() { toCaller_.Append(TelnetFilter::Offer()); }

size_t CallerRelay::CallerReadRoom() const {
  const ByteQueue* target = state_ == LineState::kRelaying ? &toBbs_
                            : state_ == LineState::kLent   ? &toDoor_
                                                           : nullptr;
  if (target == nullptr) return 0;
  return std::min(target->Room(), toCaller_.Room());
}

size_t CallerRelay::BbsReadRoom() const {
  return state_ == LineState::kRelaying ? toCaller_.Room() / 2 : 0;
}

size_t CallerRelay::DoorReadRoom() const {
  bool doorSpeaks = state_ == LineState::kLent || state_ == LineState::kGivingBack;
  return doorSpeaks ? toCaller_.Room() / 2 : 0;
}

void CallerRelay::FromCaller(std::string_view raw) {
  data_.clear();
  replies_.clear();
  telnet_.Receive(raw, &data_, &replies_);
  toCaller_.Append(replies_);
  if (state_ == LineState::kRelaying)
    toBbs_.Append(data_);
  else if (state_ == LineState::kLent)
    toDoor_.Append(data_);
}

void CallerRelay::ToCallerEncoded(std::string_view bytes) {
  encoded_.clear();
  for (char c : bytes) TelnetFilter::Encode(static_cast<uint8_t>(c), &encoded_);
  toCaller_.Append(encoded_);
}

void CallerRelay::FromBbs(std::string_view bytes) {
  if (state_ == LineState::kRelaying) ToCallerEncoded(bytes);
}

void CallerRelay::FromDoor(std::string_view bytes) {
  if (state_ == LineState::kLent || state_ == LineState::kGivingBack) ToCallerEncoded(bytes);
}

bool CallerRelay::Lend() {
  if (state_ != LineState::kRelaying) return false;
  toDoor_.Clear();
  state_ = LineState::kLent;
  return true;
}

void CallerRelay::DoorEnded() {
  if (state_ == LineState::kLent) state_ = LineState::kGivingBack;
}

void CallerRelay::GiveBack() {
  if (state_ != LineState::kLent && state_ != LineState::kGivingBack) return;
  toDoor_.Clear();
  state_ = LineState::kRelaying;
}

void CallerRelay::CallerGone() {
  state_ = LineState::kCallerGone;
  toCaller_.Clear();
  toBbs_.Clear();
  toDoor_.Clear();
}

}  // namespace talmo::gate
