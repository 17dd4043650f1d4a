// The gate's settings: the configuration file a SysOp writes once, and the two command lines
// (the gate itself, and the door side that borrows the caller). Plain text handling only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmo::gate {

inline constexpr const char* kDefaultConfigPath = "/etc/talmo/gate.conf";
// More nodes than this is a typing error rather than a BBS: each node is a whole emulator.
inline constexpr int kMostNodes = 250;

struct GateConfig {
  std::string listenHost = "127.0.0.1";
  int listenPort = 2323;
  int nodes = 1;
  std::string runDir;
  // The node command as words, before the placeholders are filled in.
  std::vector<std::string> nodeCommand;
  // NAME=value lines for the node command and for the door's program.
  std::vector<std::string> nodeEnv;
  std::vector<std::string> doorEnv;
  // Where the door's program starts (empty: where the emulator was started).
  std::string doorDir;
};

// The configuration file's text, or the first fault found ("line 3: ...").
struct ConfigResult {
  std::optional<GateConfig> config;
  std::string error;
};
ConfigResult ParseConfig(std::string_view text);

// Words of a command as a shell splits plain words and '...' / "..." quotes; a backslash is an
// ordinary character, so that DOS paths stay as written. Nothing when a quote is left open.
std::optional<std::vector<std::string>> SplitWords(std::string_view text);

// Every {node} and {com1} in text replaced.
std::string FillPlaceholders(std::string_view text, int node, std::string_view com1);

// The per-node places inside the run directory.
std::string Com1Path(const GateConfig& config, int node);
std::string ControlSocketPath(const GateConfig& config, int node);

// "address:port", "[v6 address]:port" or ":port"; port 0 takes any free port.
bool ParseListen(std::string_view text, std::string* host, int* port);

// NAME=value with a name of letters, digits and underscores not starting with a digit.
bool IsAssignment(std::string_view text);

// What the gate sends a door with the caller's line: the SysOp's settings for its program.
struct DoorGrant {
  std::vector<std::string> env;
  std::string dir;
};
// The gate's answer fits in one message of this size, however many settings there are.
inline constexpr size_t kMostGrantBytes = 4096;
std::string EncodeGrant(const DoorGrant& grant);
std::string EncodeRefusal(std::string_view reason);
// The grant, or nothing with the refusal's reason (or a note that the answer made no sense).
std::optional<DoorGrant> DecodeGrant(std::string_view answer, std::string* refusal);

// What `talmo-gate door` was asked for.
struct DoorCommand {
  std::string configPath = kDefaultConfigPath;
  std::optional<int> node;
  std::vector<std::string> program;
};
struct GateCommand {
  enum class Kind { kGate, kDoor, kHelp, kVersion } kind = Kind::kGate;
  std::string configPath = kDefaultConfigPath;
  DoorCommand door;
};
struct CommandResult {
  std::optional<GateCommand> command;
  std::string error;
};
CommandResult ParseCommandLine(const std::vector<std::string>& args);

// A node number as text: 1 to kMostNodes.
std::optional<int> ParseNode(std::string_view text);

std::string UsageText();

}  // namespace talmo::gate
