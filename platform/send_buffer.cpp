#include "platform/send_buffer.h"

#include <algorithm>

namespace talmo {

namespace {

constexpr char kByte255 = static_cast<char>(0xFF);

}  // namespace

bool SendBuffer::TryAppendDoubled(std::string_view bytes) {
  const size_t doubled =
      doubling_ ? static_cast<size_t>(std::count(bytes.begin(), bytes.end(), kByte255)) : 0;
  if (bytes.size() + doubled > room()) return false;
  AppendSome(bytes);
  return true;
}

size_t SendBuffer::AppendSome(std::string_view bytes) {
  if (!doubling_) {
    const size_t taken = std::min(bytes.size(), room());
    std::copy_n(bytes.begin(), taken, bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += taken;
    return taken;
  }
  size_t taken = 0;
  for (char byte : bytes) {
    const size_t needed = byte == kByte255 ? 2 : 1;
    if (needed > room()) break;
    bytes_[size_++] = byte;
    if (needed == 2) bytes_[size_++] = byte;
    ++taken;
  }
  return taken;
}

bool SendBuffer::AppendProtocol(std::string_view bytes) {
  if (bytes.size() > room()) return false;
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
  size_ += bytes.size();
  return true;
}

void SendBuffer::Consume(size_t count) {
  count = std::min(count, size_);
  std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(count),
            bytes_.begin() + static_cast<std::ptrdiff_t>(size_), bytes_.begin());
  size_ -= count;
}

}  // namespace talmo
