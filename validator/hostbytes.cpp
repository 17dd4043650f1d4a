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

}  // namespace hostbytes

}  // namespace talmo
