#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/directory_lock.h"
#include "platform/dospath.h"

namespace talmo {

DirectoryLock::~DirectoryLock() { Release(); }

LockOutcome DirectoryLock::TryLock(const Environment& env, std::string_view dosDirectory,
                                   int* error) {
  if (held_) return LockOutcome::kTaken;
  if (fd_ < 0) {
    ResolvedPath resolved = ResolveDosPath(env, dosDirectory);
    if (resolved.dosError != 0) {
      *error = resolved.dosError;
      return LockOutcome::kUnavailable;
    }
    fd_ = sys_->Open(resolved.hostPath.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd_ < 0) {
      // A directory that is not there is a path not found, whichever component is missing.
      *error = errno == ENOENT ? 3 : DosErrorFromErrno(errno, false);
      return LockOutcome::kUnavailable;
    }
  }
  // A lock belongs to the open, not the process: another open of the same directory, in this
  // process or another, is refused it until this one gives it up or is closed.
  if (sys_->Flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
    return LockOutcome::kTaken;
  }
  if (errno == EWOULDBLOCK) return LockOutcome::kBusy;
  *error = DosErrorFromErrno(errno, false);
  return LockOutcome::kUnavailable;
}

void DirectoryLock::Release() {
  if (fd_ < 0) return;
  // Closing the only descriptor of the open gives the lock up.
  sys_->Close(fd_);
  fd_ = -1;
  held_ = false;
}

}  // namespace talmo
