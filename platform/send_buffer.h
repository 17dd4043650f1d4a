// The bytes waiting to go to the caller: one block of storage of a fixed capacity, taken once and
// owned by the comm layer. The door encodes its requests into it in place (Reserve, then Commit
// what it used) or appends runs; the link's driver only writes out its front. Nothing goes in past
// the capacity: a full buffer is the sign to write out and wait, never to grow.
//
// On a telnet link byte 255 of the door's data travels doubled; the buffer does the doubling as
// the bytes come in, so that what it holds is what goes on the wire. Bytes put in place could not
// be doubled without moving them, so a doubling buffer offers no place (Reserve gives nullptr)
// and its writers send runs instead.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace talmo {

class SendBuffer {
 public:
  explicit SendBuffer(size_t capacity);
  ~SendBuffer();
  SendBuffer(const SendBuffer&) = delete;
  SendBuffer& operator=(const SendBuffer&) = delete;

  size_t capacity() const { return static_cast<size_t>(end_ - begin_); }
  size_t size() const { return static_cast<size_t>(next_ - begin_); }
  bool empty() const { return next_ == begin_; }
  // Free bytes at the end.
  size_t room() const { return static_cast<size_t>(end_ - next_); }

  // Byte 255 of the data goes doubled from now on (a telnet link).
  void DoubleByte255(bool on) {
    doubling_ = on;
    limit_ = on ? begin_ : end_;
  }

  // The whole run goes in, or none of it (false): the usual case of a screen's short runs is one
  // compare and a copy.
  bool TryAppend(std::string_view bytes) {
    if (Over(bytes.size())) return TryAppendSlow(bytes);
    std::memcpy(next_, bytes.data(), bytes.size());
    next_ += bytes.size();
    return true;
  }
  // A text of the door's (a few hundred bytes at most) and, where lineEnd is set, CR LF after
  // it: both when they fit now, otherwise nothing (false), and always nothing while doubling.
  bool TryAppendLine(std::string_view text, bool lineEnd) {
    // Room for a line end is asked for every time, so that one is put whether it counts or not.
    if (Over(text.size() + 2)) return false;
    char* const at = next_;
    CopyShort(at, text.data(), text.size());
    at[text.size()] = '\r';
    at[text.size() + 1] = '\n';
    next_ = at + text.size() + (lineEnd ? 2 : 0);
    return true;
  }
  // As many leading bytes of the run as there is room for; returns how many went in.
  size_t AppendSome(std::string_view bytes);
  // Bytes of the link's own protocol (telnet's answers), which are never doubled: all or none.
  bool AppendProtocol(std::string_view bytes);

  // Where up to count bytes may be put in place, or nullptr when there is no room for them or the
  // buffer is doubling; the bytes put there count once Commit says how many of them were used.
  char* Reserve(size_t count) {
    // Taken once in the constructor, so never null: a caller's null test is then the room test.
    if (next_ == nullptr) __builtin_unreachable();
    return Over(count) ? nullptr : next_;
  }
  // Takes the first used bytes put at place, which the last Reserve gave for reserved bytes. More
  // than were reserved is a fault of the encoder, which has written past its end; Reserve has
  // already measured the reservation against the room.
  void Commit(char* place, size_t reserved, size_t used) {
    if (used > reserved) Overrun();
    next_ = place + used;
  }

  // What waits to be written out, oldest first.
  std::string_view Pending() const { return {begin_, size()}; }
  // Drops the first count bytes, which have gone out.
  void Consume(size_t count);
  void Clear() { next_ = begin_; }

 private:
  // More than fits before limit_: no room, or any count at all while doubling.
  bool Over(size_t count) const { return static_cast<std::ptrdiff_t>(count) > limit_ - next_; }
  bool TryAppendSlow(std::string_view bytes);
  // Copies count bytes in pieces of 16, 8 or 4, the last piece overlapping the one before where
  // the count is no multiple of the piece: a general copy of a length not known in advance takes
  // longer to get going than a short text takes to copy.
  static void CopyShort(char* to, const char* from, size_t count) {
    if (count >= 16) {
      for (size_t at = 0; at + 16 < count; at += 16) std::memcpy(to + at, from + at, 16);
      std::memcpy(to + count - 16, from + count - 16, 16);
    } else if (count >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + count - 4, from + count - 4, 4);
    } else {
      for (size_t at = 0; at < count; ++at) to[at] = from[at];
    }
  }
  [[noreturn]] static void Overrun();

  // Taken once; bytes waiting run from begin_ to next_, free room from next_ to end_.
  char* const begin_;
  char* next_;
  char* const end_;
  // Where the runs copied as they are may reach: end_, or begin_ while doubling, so that every
  // fast path above is one compare.
  char* limit_;
  bool doubling_ = false;
};

}  // namespace talmo
