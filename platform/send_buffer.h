// The bytes waiting to go to the caller: one block of storage of a fixed capacity, taken once and
// owned by the comm layer. The door appends each request's bytes whole; the link's driver only
// writes out its front. Nothing goes in past the capacity: a full buffer is the sign to write out
// and wait, never to grow.
//
// On a telnet link byte 255 of the door's data travels doubled; the buffer does the doubling as
// the bytes come in, so that what it holds is what goes on the wire.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace talmo {

class SendBuffer {
 public:
  explicit SendBuffer(size_t capacity) : bytes_(capacity) {}

  size_t capacity() const { return bytes_.size(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Free bytes at the end.
  size_t room() const { return capacity() - size_; }

  // Byte 255 of the data goes doubled from now on (a telnet link).
  void DoubleByte255(bool on) { doubling_ = on; }

  // The whole run goes in, or none of it (false).
  bool TryAppend(std::string_view bytes) {
    if (doubling_ || bytes.size() > room()) return TryAppendDoubled(bytes);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += bytes.size();
    return true;
  }
  // As many leading bytes of the run as there is room for; returns how many went in.
  size_t AppendSome(std::string_view bytes);
  // Bytes of the link's own protocol (telnet's answers), which are never doubled: all or none.
  bool AppendProtocol(std::string_view bytes);

  // What waits to be written out, oldest first.
  std::string_view Pending() const { return {bytes_.data(), size_}; }
  // Drops the first count bytes, which have gone out.
  void Consume(size_t count);
  void Clear() { size_ = 0; }

 private:
  // TryAppend where byte 255 may go doubled, or where the run may not fit.
  bool TryAppendDoubled(std::string_view bytes);

  // Bytes waiting run from the start to size_; the rest is free room.
  std::vector<char> bytes_;
  size_t size_ = 0;
  bool doubling_ = false;
};

}  // namespace talmo
