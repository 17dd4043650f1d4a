// Environment variables, behind an interface so that tests give their own.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace talmo {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> Get(const std::string& name) const = 0;
};

class PosixEnvironment : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override;
};

// A fixed set of variables for tests.
class MapEnvironment : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> values;
};

}  // namespace talmo
