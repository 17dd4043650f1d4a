// A small host BBS on disk for the validator's tests (the files of classic_fixture.h under a
// temporary directory mapped as drive C), and a fake door whose keys are typed one per wait.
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
#include "validator/classic_fixture.h"
#include "validator/state.h"

namespace talmo::testbbs {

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

// Works in a directory for the test's length (the door and the tools look for some files in the
// current directory).
struct InDirectory {
  explicit InDirectory(const std::filesystem::path& dir)
      : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(previous); }
  std::filesystem::path previous;
};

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

  void WriteUsers(const std::vector<User>& users) { WriteFile(usersDat(), UsersDat(users)); }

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

  // Runs the operation, then the exit steps it installed, as at the end of the program; the exit
  // code when it ended the program, -1 when it returned.
  template <typename Operation>
  int Run(Operation operation) {
    int code = -1;
    try {
      operation();
    } catch (const ProgramEnd& end) {
      report = end.report;
      code = end.exitCode;
    }
    fake.exits.Run();
    return code;
  }

  std::string Screen() const { return fake.console.written; }

  std::filesystem::path root;
  FakeDoor fake;
  ValidatorState state;
  std::deque<char> keys;
  std::string report;
};

}  // namespace talmo::testbbs
