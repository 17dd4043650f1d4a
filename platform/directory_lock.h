// An advisory lock on a directory that the door's runs on several nodes take, one at a time,
// before they replace a file in it. The lock is held on the directory itself, so renaming a
// file over another inside it keeps the lock, and nothing is made in the directory for it.
// Only programs that take the same lock wait for it: the BBS itself takes none.
#pragma once

#include <string_view>

#include "platform/environment.h"
#include "platform/sys.h"

namespace talmo {

enum class LockOutcome {
  kTaken,        // this object holds the lock now
  kBusy,         // another open of the directory holds it
  kUnavailable,  // the directory cannot be opened, or the host cannot lock it
};

// The exclusive lock on one directory, given up when the object goes.
class DirectoryLock {
 public:
  explicit DirectoryLock(Sys& sys = RealSys()) : sys_(&sys) {}
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Tries once, without waiting, to take the lock on the directory named by a DOS path; the
  // directory stays open between attempts. *error gets the DOS error when unavailable.
  LockOutcome TryLock(const Environment& env, std::string_view dosDirectory, int* error);
  bool Held() const { return held_; }
  // Gives up the lock and closes the directory.
  void Release();

 private:
  Sys* sys_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace talmo
