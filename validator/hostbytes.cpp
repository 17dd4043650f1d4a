#include "validator/hostbytes.h"

namespace talmo {
namespace hostbytes {

std::string ReadCounted(std::span<const uint8_t> bytes, CountedField field) {
  return std::string(CountedText(bytes, field));
}

void WriteCounted(std::span<uint8_t> bytes, CountedField field, std::string_view text) {
  if (text.size() > field.capacity) text = text.substr(0, field.capacity);
  bytes[field.offset] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    bytes[field.offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

uint16_t ReadU16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

void WriteU16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void WriteU32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace hostbytes

}  // namespace talmo
