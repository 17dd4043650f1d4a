// The bytes waiting to go to the caller: one block of storage of a fixed capacity, taken once and
// owned by the comm layer. The door encodes its requests into it in place (Reserve, then Commit
// what it used) or appends runs; the link's driver only writes out its front. Nothing goes in past
// the capacity: a full buffer is the sign to write out and wait, never to grow.
//
// On a telnet link byte 255 of the door's data travels doubled; the buffer does the doubling as
// the bytes come in, so that what it holds is what goes on the wire.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace talmo {

class SendBuffer {
 public:
  explicit SendBuffer(size_t capacity);
  SendBuffer(const SendBuffer&) = delete;
  SendBuffer& operator=(const SendBuffer&) = delete;

  size_t capacity() const { return storage_.size(); }
  size_t size() const { return used_; }
  bool empty() const { return used_ == 0; }
  // Free bytes at the end.
  size_t room() const { return storage_.size() - used_; }

  // Byte 255 of the data goes doubled from now on (a telnet link).
  void DoubleByte255(bool on) { doubling_ = on; }

  // The whole run goes in, or none of it (false): the usual case of a screen's short runs is one
  // compare and a copy.
  bool TryAppend(std::string_view bytes) {
    if (doubling_ || bytes.size() > room()) return TryAppendSlow(bytes);
    std::memcpy(storage_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
  }
  // As many leading bytes of the run as there is room for; returns how many went in.
  size_t AppendSome(std::string_view bytes);
  // Bytes of the link's own protocol (telnet's answers), which are never doubled: all or none.
  bool AppendProtocol(std::string_view bytes);

  // Where up to count bytes may be put in place, or nullptr when there is no room for them; the
  // bytes put there count once Commit says how many of them were used.
  char* Reserve(size_t count) {
    const size_t needed = doubling_ ? 2 * count : count;
    if (needed > room()) return nullptr;
    reserved_ = count;
    return storage_.data() + used_;
  }
  // Takes the first count bytes put at the last Reserve; more than were reserved is a fault of
  // the encoder, which would have written past the end.
  void Commit(size_t count) {
    if (count > reserved_) Overrun();
    reserved_ = 0;
    if (doubling_) {
      CommitDoubled(count);
      return;
    }
    used_ += count;
  }

  // What waits to be written out, oldest first.
  std::string_view Pending() const { return {storage_.data(), used_}; }
  // Drops the first count bytes, which have gone out.
  void Consume(size_t count);
  void Clear() { used_ = 0; }

 private:
  bool TryAppendSlow(std::string_view bytes);
  void CommitDoubled(size_t count);
  [[noreturn]] static void Overrun();

  std::vector<char> storage_;
  size_t used_ = 0;
  size_t reserved_ = 0;
  bool doubling_ = false;
};

}  // namespace talmo
