// A small host BBS on disk for the validator's tests: RENEGADE.DAT, USERS.DAT and SYSOP.LOG
// written byte by byte from the classic layout (not by the door's own encoder), under a
// temporary directory mapped as drive C, and a fake door whose keys are typed one per wait.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "doorkit/testing/fake_door.h"
#include "validator/state.h"

namespace talmo::testbbs {

using Bytes = std::vector<uint8_t>;

inline void Poke(Bytes& bytes, size_t offset, std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) bytes[offset++] = v;
}

inline void PokeCounted(Bytes& bytes, size_t offset, const std::string& text) {
  bytes[offset] = static_cast<uint8_t>(text.size());
  std::memcpy(bytes.data() + offset + 1, text.data(), text.size());
}

// One applicant's record of 1567 bytes; every byte not set here is distinctive filler.
struct User {
  std::string name;
  std::string phone = "212-634-5789";
  std::string birthDate = "03/15/80";
  std::string street = "12 Main Street";
  std::string zipCode = "12345-6789";

  Bytes Encode(uint8_t seed = 0) const {
    Bytes bytes(1567);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3 + seed);
    PokeCounted(bytes, 0, name);
    PokeCounted(bytes, 74, "OLDPASS");
    PokeCounted(bytes, 95, phone);
    PokeCounted(bytes, 108, birthDate);
    PokeCounted(bytes, 135, street);
    PokeCounted(bytes, 197, zipCode);
    PokeCounted(bytes, 316, "New applicant");
    Poke(bytes, 370, {0x01, 0x10, 0x20});  // flags 0, 12 and 21
    Poke(bytes, 375, {0x0C, 0, 0, 0});     // letters B and C
    Poke(bytes, 451, {5, 5});
    return bytes;
  }
};

// RENEGADE.DAT: USERS.DAT in C:\RG\DATA, SYSOP.LOG in C:\RG\LOGS\ (with its final backslash),
// level B "Regular User" (security 50) and level C "Visiting SysOp" (security 80, add only).
inline Bytes RenegadeDat() {
  Bytes block(9471, 0);
  PokeCounted(block, 0, "C:\\RG\\DATA");
  PokeCounted(block, 123, "C:\\RG\\LOGS\\");
  Poke(block, 2307 + 2 * 50, {0x34, 0x12});
  Poke(block, 2307 + 2 * 80, {0x78, 0x56});
  const size_t b = 7031 + 55, c = 7031 + 2 * 55;
  PokeCounted(block, b, "Regular User");
  Poke(block, b + 26, {50, 40, 0x02, 0, 0, 0, 0x20, 0, 0});  // letter A; flag 5
  Poke(block, b + 41, {30, 0});                              // 30 days
  PokeCounted(block, b + 46, "REGULAR");
  PokeCounted(block, c, "Visiting SysOp");
  Poke(block, c + 26, {80, 70, 0x00, 0x00, 0x00, 0x04});  // letter Z (code 90: byte 3, bit 2)
  Poke(block, c + 44, {1});
  PokeCounted(block, c + 46, "SYSOP");
  return block;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadText(const std::filesystem::path& path) {
  Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Makes a file impossible to open for writing, even for root (where permission bits do not
// stop anyone): the immutable attribute then, plain permissions otherwise. False if neither
// can be had here.
inline bool MakeReadOnly(const std::filesystem::path& path) {
  if (geteuid() != 0) return chmod(path.c_str(), 0444) == 0;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_IMMUTABLE_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

inline void MakeWritable(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
  }
  chmod(path.c_str(), 0644);
}

// The BBS on disk and a local door in front of it.
struct Bbs {
  Bbs() {
    char pattern[] = "/tmp/talmo-bbs-XXXXXX";
    root = mkdtemp(pattern);
    fake.env.values["TALMO_DRIVE_C"] = root.string();
    fake.door.session.UserName = "Joe Caller";
    // Plain text on both sides, so that tests read what was written as it was written.
    fake.door.session.Display.LocalDisplay = 1;
    fake.door.session.Display.RemoteEmulation = 1;
    state.config.renegadeDir = "C:\\RG\\";
    state.config.passLevel = 'B';
    state.config.sysopLevel = 'C';
    state.config.useSysopValidator = 'N';
    WriteFile(renegadeDat(), RenegadeDat());
    WriteFile(sysopLog(), std::string("Earlier line\r\n"));
    fake.waiter.onWait = [this](const WaitSet&) { return TypeNextKey(); };
  }
  ~Bbs() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      MakeWritable(entry.path());
    std::filesystem::remove_all(root);
  }

  std::filesystem::path renegadeDat() const { return root / "RG" / "RENEGADE.DAT"; }
  std::filesystem::path usersDat() const { return root / "RG" / "DATA" / "USERS.DAT"; }
  std::filesystem::path sysopLog() const { return root / "RG" / "LOGS" / "SYSOP.LOG"; }

  void WriteUsers(const std::vector<User>& users) {
    Bytes bytes;
    uint8_t seed = 0;
    for (const User& user : users) {
      Bytes record = user.Encode(seed++);
      bytes.insert(bytes.end(), record.begin(), record.end());
    }
    WriteFile(usersDat(), bytes);
  }

  // Each wait of the door for input gets the next key; when none is left the keyboard ends,
  // which the door takes as a lost carrier.
  bool TypeNextKey() {
    if (keys.empty()) {
      fake.console.endOfInput = true;
      return false;
    }
    fake.console.pendingKeys += keys.front();
    keys.pop_front();
    return true;
  }
  void Type(const std::string& text) { keys.insert(keys.end(), text.begin(), text.end()); }

  // Runs the operation; the exit code when it ended the program, -1 when it returned.
  template <typename Operation>
  int Run(Operation operation) {
    try {
      operation();
    } catch (const ProgramEnd& end) {
      report = end.report;
      return end.exitCode;
    }
    return -1;
  }

  std::string Screen() const { return fake.console.written; }

  std::filesystem::path root;
  FakeDoor fake;
  ValidatorState state;
  std::deque<char> keys;
  std::string report;
};

}  // namespace talmo::testbbs
