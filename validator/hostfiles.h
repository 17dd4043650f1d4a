// The host BBS's files as far as the door uses them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace talmo {

struct Door;
struct ValidatorState;

struct ValidationLevel {
  std::string description;  // 25
  uint8_t primaryLevel = 0;
  uint8_t secondaryLevel = 0;
  uint8_t letterFlags[4] = {};
  uint8_t flagsToSet[3] = {};
  uint32_t levelLong = 0;
  uint16_t expiryDays = 0;
  uint8_t levelByte = 0;
  bool addOnly = false;
  std::string levelText;  // 8
};

struct HostConfig {
  std::string dataDir;
  std::string logDir;
  std::array<uint16_t, 256> LevelWordTable{};
  std::array<ValidationLevel, 26> levels{};
  // The BBS's name for the farewell line; empty when the format has none.
  std::string bbsName;
};

// Reads RENEGADE.DAT from renegadeDir, or ends the run with exit code 1.
void LoadHostConfig(Door& door, ValidatorState& state);

}  // namespace talmo
