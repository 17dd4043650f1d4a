// Test support for the session tests: a fake door whose drive C: is a fresh temporary
// directory, whose error log lies there, and whose local screen is plain text.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "doorkit/testing/fake_door.h"

namespace talmo {

struct SessionDoor {
  explicit SessionDoor(std::vector<std::string> args = {}) : fake(std::move(args)) {
    char pattern[] = "/tmp/talmo-session-XXXXXX";
    root = mkdtemp(pattern);
    fake.env.values["TALMO_DRIVE_C"] = root;
    SetProgramInfoText(fake.door.info, kLogFileSlot, "C:\\TALMO.LOG");
    // Plain text through the standard output, so the local console holds exactly what was shown.
    fake.door.session.Display.LocalDisplay = 1;
  }
  ~SessionDoor() { std::filesystem::remove_all(root); }

  // Writes a file under drive C: (name relative to its root).
  void Write(const std::string& name, const std::string& bytes) {
    std::filesystem::path path = std::filesystem::path(root) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(std::filesystem::path(root) / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::path(root) / name);
  }

  // Runs body; the exit code when it ended the program, nullopt when it returned.
  template <typename Body>
  std::optional<int> Run(Body body) {
    try {
      body();
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    }
    return std::nullopt;
  }

  // The number of the fatal error shown on the local screen, 0 when none was.
  int FatalNumber() const {
    const std::string& shown = fake.console.written;
    size_t at = shown.find("\r\nERROR ");
    return at == std::string::npos ? 0 : std::stoi(shown.substr(at + 8));
  }

  FakeDoor fake;
  std::string root;
};

}  // namespace talmo
