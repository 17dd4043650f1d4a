#include "gate/config.h"

#include <charconv>

namespace talmo::gate {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::optional<int> ParseNumber(std::string_view text, int lowest, int highest) {
  int value = 0;
  auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc() || end != text.data() + text.size() || value < lowest ||
      value > highest)
    return std::nullopt;
  return value;
}

}  // namespace

bool ParseListen(std::string_view text, std::string* host, int* port) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view address = text.substr(0, colon);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  else if (address.find(':') != std::string_view::npos)
    return false;  // an IPv6 address needs its brackets
  auto number = ParseNumber(text.substr(colon + 1), 0, 65535);
  if (!number) return false;
  *host = address.empty() ? "0.0.0.0" : std::string(address);
  *port = *number;
  return true;
}

bool IsAssignment(std::string_view text) {
  size_t equals = text.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  for (size_t i = 0; i < equals; ++i) {
    char c = text[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::optional<std::vector<std::string>> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote)
        quote = 0;
      else
        word.push_back(c);
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (quote != 0) return std::nullopt;
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string FillPlaceholders(std::string_view text, int node, std::string_view com1) {
  std::string out;
  while (!text.empty()) {
    if (text.starts_with("{node}")) {
      out += std::to_string(node);
      text.remove_prefix(6);
    } else if (text.starts_with("{com1}")) {
      out += com1;
      text.remove_prefix(6);
    } else {
      out.push_back(text.front());
      text.remove_prefix(1);
    }
  }
  return out;
}

std::string Com1Path(const GateConfig& config, int node) {
  return config.runDir + "/node" + std::to_string(node) + ".com1";
}

std::string ControlSocketPath(const GateConfig& config, int node) {
  return config.runDir + "/node" + std::to_string(node) + ".sock";
}

ConfigResult ParseConfig(std::string_view text) {
  GateConfig config;
  bool haveCommand = false;
  int lineNumber = 0;
  auto fault = [&](const std::string& what) {
    return ConfigResult{std::nullopt, "line " + std::to_string(lineNumber) + ": " + what};
  };
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fault("not NAME = value");
    std::string_view name = Trim(line.substr(0, equals));
    std::string_view value = Trim(line.substr(equals + 1));
    if (name == "listen") {
      if (!ParseListen(value, &config.listenHost, &config.listenPort))
        return fault("listen wants address:port, e.g. 127.0.0.1:2323");
    } else if (name == "nodes") {
      auto nodes = ParseNumber(value, 1, kMostNodes);
      if (!nodes) return fault("nodes wants a number from 1 to " + std::to_string(kMostNodes));
      config.nodes = *nodes;
    } else if (name == "run-dir") {
      if (value.empty() || value.front() != '/') return fault("run-dir wants a full path");
      config.runDir = value;
      while (config.runDir.size() > 1 && config.runDir.back() == '/') config.runDir.pop_back();
    } else if (name == "node-command") {
      auto words = SplitWords(value);
      if (!words) return fault("node-command has a quote left open");
      if (words->empty()) return fault("node-command is empty");
      config.nodeCommand = std::move(*words);
      haveCommand = true;
    } else if (name == "door-dir") {
      if (value.empty() || value.front() != '/') return fault("door-dir wants a full path");
      config.doorDir = value;
    } else if (name == "node-env" || name == "door-env") {
      if (!IsAssignment(value)) return fault(std::string(name) + " wants NAME=value");
      (name == "node-env" ? config.nodeEnv : config.doorEnv).emplace_back(value);
    } else {
      return fault("unknown setting \"" + std::string(name) + "\"");
    }
  }
  if (EncodeGrant({config.doorEnv, config.doorDir}).size() > kMostGrantBytes)
    return {std::nullopt, "door-env and door-dir are longer than " +
                              std::to_string(kMostGrantBytes) + " bytes together"};
  if (!haveCommand) return {std::nullopt, "no node-command set"};
  if (config.runDir.empty()) return {std::nullopt, "no run-dir set"};
  return {config, ""};
}

std::string EncodeGrant(const DoorGrant& grant) {
  std::string answer = "OK\n";
  for (const std::string& var : grant.env) answer += "env " + var + "\n";
  if (!grant.dir.empty()) answer += "dir " + grant.dir + "\n";
  return answer;
}

std::string EncodeRefusal(std::string_view reason) { return "NO\n" + std::string(reason); }

std::optional<DoorGrant> DecodeGrant(std::string_view answer, std::string* refusal) {
  if (answer.starts_with("NO\n")) {
    *refusal = answer.substr(3);
    return std::nullopt;
  }
  if (!answer.starts_with("OK\n")) {
    *refusal = "an answer that is not the gate's";
    return std::nullopt;
  }
  DoorGrant grant;
  answer.remove_prefix(3);
  while (!answer.empty()) {
    size_t end = answer.find('\n');
    std::string_view line = answer.substr(0, end);
    answer.remove_prefix(end == std::string_view::npos ? answer.size() : end + 1);
    if (line.starts_with("env ") && IsAssignment(line.substr(4)))
      grant.env.emplace_back(line.substr(4));
    else if (line.starts_with("dir /"))
      grant.dir = line.substr(4);
  }
  return grant;
}

std::optional<int> ParseNode(std::string_view text) { return ParseNumber(text, 1, kMostNodes); }

CommandResult ParseCommandLine(const std::vector<std::string>& args) {
  GateCommand command;
  size_t i = 0;
  if (!args.empty() && args[0] == "door") {
    command.kind = GateCommand::Kind::kDoor;
    i = 1;
  }
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool door = command.kind == GateCommand::Kind::kDoor;
    if (arg == "--help" || arg == "-h") {
      command.kind = GateCommand::Kind::kHelp;
      return {command, ""};
    } else if (arg == "--version") {
      command.kind = GateCommand::Kind::kVersion;
      return {command, ""};
    } else if (arg == "--config" && i + 1 < args.size()) {
      command.configPath = command.door.configPath = args[++i];
    } else if (door && arg == "--node" && i + 1 < args.size()) {
      command.door.node = ParseNode(args[++i]);
      if (!command.door.node) return {std::nullopt, "--node wants a node number, not " + args[i]};
    } else if (door && arg == "--") {
      command.door.program.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      if (command.door.program.empty()) return {std::nullopt, "no program after --"};
      return {command, ""};
    } else {
      return {std::nullopt, "unknown argument \"" + arg + "\""};
    }
  }
  if (command.kind == GateCommand::Kind::kDoor)
    return {std::nullopt, "door wants -- PROGRAM [ARGS...]"};
  return {command, ""};
}

std::string UsageText() {
  return "usage: talmo-gate [--config FILE]\n"
         "       talmo-gate door [--config FILE] [--node N] -- PROGRAM [ARGS...]\n"
         "The gate answers telnet callers and starts a BBS node for each; `door`, run inside a\n"
         "node, lends that node's caller to PROGRAM as its standard input and output.\n"
         "FILE defaults to " +
         std::string(kDefaultConfigPath) + ".\n";
}

}  // namespace talmo::gate
