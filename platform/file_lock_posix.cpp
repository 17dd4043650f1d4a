#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ascii.h"
#include "platform/dos_error.h"
#include "platform/dospath.h"
#include "platform/file_lock.h"

namespace talmo {
namespace {

// How often a lock taken on a file that was replaced meanwhile is tried again at once.
constexpr int kReplacedFileRetries = 4;

}  // namespace

LockFileAccess WritersOnly(mode_t sharedMode, gid_t sharedGroup, uid_t sharedOwner) {
  LockFileAccess access;
  access.mode = 0600 | ((sharedMode & S_IWGRP) ? 0060 : 0) | ((sharedMode & S_IWOTH) ? 0006 : 0);
  access.group = sharedGroup;
  access.owner = sharedOwner;
  return access;
}

int FileLock::Refuse(std::string why) {
  reason_ = file_.HostPath() + ": " + std::move(why);
  file_.Close();
  return kAccessDenied;
}

int FileLock::OpenLockFile(const Environment& env, std::string_view dosPath,
                           const LockFileAccess& access) {
  file_.SetCreationMode(access.mode);
  int error = file_.Open(env, dosPath, FileAccess::kReadWrite, FileCreation::kCreateNew);
  const bool made = error == 0;
  if (!made && file_.HostError() == EEXIST)
    error = file_.Open(env, dosPath, FileAccess::kReadWrite, FileCreation::kOpenExisting);
  if (error != 0) {
    reason_ = file_.Describe();
    return error;
  }
  struct stat st {};
  if (sys_->Fstat(file_.Descriptor(), &st) != 0) {
    reason_ = file_.HostPath() + ": " + std::strerror(errno);
    file_.Close();
    return kDiskReadError;
  }
  if (made) {
    // The umask may have taken bits off, and the group is the creator's: both are set as meant
    // on the file this open made, and on no other.
    if ((st.st_mode & 07777) != access.mode ||
        (access.group != static_cast<gid_t>(-1) && st.st_gid != access.group))
      file_.SetOwnership(st.st_uid,
                         access.group == static_cast<gid_t>(-1) ? st.st_gid : access.group,
                         access.mode);
    return 0;
  }
  // A name that another user put there is no lock of the writers': their FIFO or device, a
  // second name of some other file (whose mode a lock would then rewrite), a file of theirs.
  if (!S_ISREG(st.st_mode)) return Refuse("not a regular file");
  // Its holder erased it after this open found the name: no name is left, so it is made anew.
  if (st.st_nlink == 0) {
    file_.Close();
    return kFileNotFound;
  }
  if (st.st_nlink != 1) return Refuse("a second name of another file");
  if (st.st_uid != geteuid() && st.st_uid != 0 && st.st_uid != access.owner)
    return Refuse("owned by a user who does not own the shared file");
  return 0;
}

LockOutcome FileLock::TryLock(const Environment& env, std::string_view dosPath,
                              const LockFileAccess& access, int* error) {
  if (held_) return LockOutcome::kTaken;
  for (int attempt = 0; attempt <= kReplacedFileRetries; ++attempt) {
    if (!file_.IsOpen()) {
      *error = OpenLockFile(env, dosPath, access);
      // Erased by its holder between the two opens: it is made anew.
      if (*error == kFileNotFound) continue;
      if (*error != 0) return LockOutcome::kCannotOpen;
    }
    LockOutcome outcome = file_.TryWriteLock();
    if (outcome == LockOutcome::kUnavailable) {
      *error = DosErrorFromErrno(file_.HostError(), true);
      reason_ = file_.Describe();
    }
    if (outcome != LockOutcome::kTaken) return outcome;
    // An erased lock file keeps its lock, but others open the name anew and find it free.
    DosFile now(*sys_);
    FileIdentity locked, named;
    if (now.OpenHost(file_.OpenedPath(), FileAccess::kRead) == 0 && now.Identity(&named) &&
        file_.Identity(&locked) && locked == named) {
      held_ = true;
      return LockOutcome::kTaken;
    }
    file_.Close();
  }
  return LockOutcome::kBusy;
}

void FileLock::ReleaseAndErase() {
  if (held_) EraseHostFile(file_.OpenedPath());
  Release();
}

void FileLock::Release() {
  // Closing the open gives the lock up.
  file_.Close();
  held_ = false;
}

bool IsDrawnName(std::string_view name, std::string_view prefix, std::string_view extension) {
  const size_t digitsEnd = prefix.size() + kDrawnNameDigits;
  if (name.size() != digitsEnd + 1 + extension.size() || name.substr(0, prefix.size()) != prefix ||
      name[digitsEnd] != '.' || name.substr(digitsEnd + 1) != extension)
    return false;
  for (size_t i = prefix.size(); i < digitsEnd; ++i)
    if (!IsAsciiDigit(name[i]) && (name[i] < 'A' || name[i] > 'F')) return false;
  return true;
}

void EraseAbandonedFiles(const std::string& hostDirectory, std::string_view prefix,
                         std::string_view extension, Sys& sys) {
  DIR* directory = opendir(hostDirectory.c_str());
  if (directory == nullptr) return;
  while (dirent* entry = readdir(directory)) {
    std::string_view name = entry->d_name;
    if (!IsDrawnName(name, prefix, extension)) continue;
    const std::string path = hostDirectory + "/" + std::string(name);
    int fd = sys.Open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) continue;
    struct stat st {};
    // A living writer holds its file's lock from creating it to renaming it.
    if (sys.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && sys.TryWriteLock(fd) == 0)
      unlink(path.c_str());
    sys.Close(fd);
  }
  closedir(directory);
}

}  // namespace talmo
