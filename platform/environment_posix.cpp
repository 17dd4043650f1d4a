#include <cstdlib>

#include "platform/environment.h"

namespace talmo {

std::optional<std::string> PosixEnvironment::Get(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace talmo
