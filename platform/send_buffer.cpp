#include "platform/send_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace talmo {

namespace {

constexpr char kByte255 = static_cast<char>(0xFF);

size_t WireSize(std::string_view bytes, bool doubling) {
  return bytes.size() +
         (doubling ? static_cast<size_t>(std::count(bytes.begin(), bytes.end(), kByte255)) : 0);
}

}  // namespace

SendBuffer::SendBuffer(size_t capacity)
    : begin_(new char[capacity]), next_(begin_), end_(begin_ + capacity), limit_(end_) {}

SendBuffer::~SendBuffer() { delete[] begin_; }

bool SendBuffer::TryAppendSlow(std::string_view bytes) {
  if (WireSize(bytes, doubling_) > room()) return false;
  return AppendSome(bytes) == bytes.size();
}

size_t SendBuffer::AppendSome(std::string_view bytes) {
  if (!doubling_) {
    const size_t taken = std::min(bytes.size(), room());
    std::memcpy(next_, bytes.data(), taken);
    next_ += taken;
    return taken;
  }
  size_t taken = 0;
  for (char byte : bytes) {
    const size_t needed = byte == kByte255 ? 2 : 1;
    if (needed > room()) break;
    *next_++ = byte;
    if (needed == 2) *next_++ = byte;
    ++taken;
  }
  return taken;
}

bool SendBuffer::AppendProtocol(std::string_view bytes) {
  if (bytes.size() > room()) return false;
  std::memcpy(next_, bytes.data(), bytes.size());
  next_ += bytes.size();
  return true;
}

void SendBuffer::Consume(size_t count) {
  count = std::min(count, size());
  std::memmove(begin_, begin_ + count, size() - count);
  next_ -= count;
}

void SendBuffer::Overrun() {
  std::fputs("send buffer: an encoder wrote past its end\n", stderr);
  std::abort();
}

}  // namespace talmo
