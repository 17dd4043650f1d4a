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

SendBuffer::SendBuffer(size_t capacity) : storage_(capacity) {}

bool SendBuffer::TryAppendSlow(std::string_view bytes) {
  if (WireSize(bytes, doubling_) > room()) return false;
  return AppendSome(bytes) == bytes.size();
}

size_t SendBuffer::AppendSome(std::string_view bytes) {
  if (!doubling_) {
    const size_t taken = std::min(bytes.size(), room());
    std::memcpy(storage_.data() + used_, bytes.data(), taken);
    used_ += taken;
    return taken;
  }
  size_t taken = 0;
  for (char byte : bytes) {
    const size_t needed = byte == kByte255 ? 2 : 1;
    if (needed > room()) break;
    storage_[used_++] = byte;
    if (needed == 2) storage_[used_++] = byte;
    ++taken;
  }
  return taken;
}

bool SendBuffer::AppendProtocol(std::string_view bytes) {
  if (bytes.size() > room()) return false;
  std::memcpy(storage_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return true;
}

void SendBuffer::CommitDoubled(size_t count) {
  // Reserve kept room for every byte twice: the doubled run is spread out from its end.
  char* const start = storage_.data() + used_;
  const size_t doubled = WireSize(std::string_view(start, count), true);
  char* to = start + doubled;
  for (char* from = start + count; from != start;) {
    const char byte = *--from;
    *--to = byte;
    if (byte == kByte255) *--to = byte;
  }
  used_ += doubled;
}

void SendBuffer::Consume(size_t count) {
  count = std::min(count, used_);
  std::memmove(storage_.data(), storage_.data() + count, used_ - count);
  used_ -= count;
}

void SendBuffer::Overrun() {
  std::fputs("send buffer: an encoder used more room than it reserved\n", stderr);
  std::abort();
}

}  // namespace talmo
