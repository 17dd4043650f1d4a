// Counted strings (a length byte, then the characters) inside the fixed-size records of the host
// BBS's files, for every layout; their numbers are read with doorkit/session/le_bytes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "doorkit/session/le_bytes.h"

namespace talmo {

// Byte-level helpers shared by the formats.
namespace hostbytes {

// A counted string field: the length byte at offset, then capacity characters.
struct CountedField {
  size_t offset;
  size_t capacity;
  constexpr size_t End() const { return offset + 1 + capacity; }
};
// A fixed run of bytes.
struct BytesField {
  size_t offset;
  size_t size;
  constexpr size_t End() const { return offset + size; }
};

// The text of a counted string, cut at the field's capacity.
std::string ReadCounted(std::span<const uint8_t> bytes, CountedField field);
// The same text as a view into bytes, for the searches that look at every record.
inline std::string_view CountedText(std::span<const uint8_t> bytes, CountedField field) {
  size_t length = bytes[field.offset];
  if (length > field.capacity) length = field.capacity;
  return std::string_view(reinterpret_cast<const char*>(bytes.data() + field.offset + 1), length);
}
// Writes the length byte and the characters (cut at the capacity); bytes after the text stay.
void WriteCounted(std::span<uint8_t> bytes, CountedField field, std::string_view text);

}  // namespace hostbytes

}  // namespace talmo
