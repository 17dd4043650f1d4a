#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/dos_error.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/file_status_posix.h"

namespace talmo {
namespace {

// A chain of links longer than this is a loop, as the host itself would judge.
constexpr int kMostLinksFollowed = 8;
// The same for the links among the directories of a path, as the host counts them.
constexpr int kMostDirectoryLinksFollowed = 40;

// The directory part of a host path: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The flags of an open; a write that reaches a symbolic link adds O_NOFOLLOW itself.
int OpenFlags(FileAccess access, FileCreation creation) {
  int flags = access == FileAccess::kRead    ? O_RDONLY
              : access == FileAccess::kWrite ? O_WRONLY
                                             : O_RDWR;
  if (creation == FileCreation::kCreateOrTruncate) flags |= O_CREAT | O_TRUNC;
  if (creation == FileCreation::kOpenOrCreate) flags |= O_CREAT;
  if (creation == FileCreation::kCreateNew) flags |= O_CREAT | O_EXCL;
  // A FIFO that nobody writes would hold a plain read-only open for ever.
  if (access == FileAccess::kRead && creation == FileCreation::kOpenExisting) flags |= O_NONBLOCK;
  return flags;
}

}  // namespace

DosFile::~DosFile() {
  if (fd_ >= 0) sys_->Close(fd_);
}

DosFile::DosFile(DosFile&& other) noexcept
    : sys_(other.sys_),
      fd_(other.fd_),
      opened_(other.opened_),
      lastErrno_(other.lastErrno_),
      creationMode_(other.creationMode_),
      refusal_(std::move(other.refusal_)),
      hostPath_(std::move(other.hostPath_)),
      openedPath_(std::move(other.openedPath_)) {
  other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) sys_->Close(fd_);
    sys_ = other.sys_;
    fd_ = other.fd_;
    opened_ = other.opened_;
    lastErrno_ = other.lastErrno_;
    creationMode_ = other.creationMode_;
    refusal_ = std::move(other.refusal_);
    hostPath_ = std::move(other.hostPath_);
    openedPath_ = std::move(other.openedPath_);
    other.fd_ = -1;
  }
  return *this;
}

int DosFile::Fail(bool writing) {
  lastErrno_ = errno;
  return DosErrorFromErrno(lastErrno_, writing);
}

int DosFile::Open(const Environment& env, std::string_view dosPath, FileAccess access,
                  FileCreation creation, DirectoryFacts* facts) {
  // A read looks the last name up by opening it, with the flags of the open it stands for.
  const bool reading = access == FileAccess::kRead && creation == FileCreation::kOpenExisting;
  ResolvedPath resolved =
      reading ? ResolveDosPath(
                    env, dosPath,
                    [this](const char* path) {
                      return sys_->Open(
                          path, OpenFlags(FileAccess::kRead, FileCreation::kOpenExisting), 0);
                    },
                    facts)
              : ResolveDosPath(env, dosPath, LastNameOpener(), facts);
  if (!resolved.clash.empty()) {
    if (fd_ >= 0) Close();
    hostPath_ = openedPath_ = resolved.hostPath;
    lastErrno_ = EACCES;
    refusal_ = resolved.clash;
    return resolved.dosError;
  }
  if (resolved.dosError != 0) {
    hostPath_ = std::string(dosPath);
    lastErrno_ = ENOENT;
    return resolved.dosError;
  }
  if (resolved.fd < 0 && resolved.openError == 0)
    return OpenHost(resolved.hostPath, access, creation);
  if (fd_ >= 0) Close();
  hostPath_ = openedPath_ = resolved.hostPath;
  refusal_.clear();
  return resolved.fd >= 0 ? Adopt(resolved.fd) : OpenFailed(resolved.openError, false);
}

int DosFile::OpenHost(const std::string& hostPath, FileAccess access, FileCreation creation) {
  if (fd_ >= 0) Close();
  hostPath_ = hostPath;
  openedPath_ = hostPath;
  refusal_.clear();
  const int flags = OpenFlags(access, creation);
  const bool mayWrite = access != FileAccess::kRead || creation != FileCreation::kOpenExisting;
  int fd = -1;
  if (!mayWrite) {
    fd = sys_->Open(openedPath_.c_str(), flags, 0);
  } else if (int error = OpenForWriting(flags, &fd); error != 0) {
    return error;
  }
  return fd >= 0 ? Adopt(fd) : OpenFailed(errno, access != FileAccess::kRead);
}

// Opens openedPath_ to write, following only links of this user or root. The host is asked
// first for an open that follows no link at all: one call for a path without links, where
// the directories were otherwise looked at one by one. A path with a link on it takes the
// checks of each link, and the open after them again follows none, so that a directory
// swapped for a link meanwhile is refused, never followed. A host without that open takes the
// checks and an open that does not follow a last link. *fd is the descriptor, or -1 with errno
// telling why the open failed; a link refused is its error.
int DosFile::OpenForWriting(int flags, int* fd) {
  *fd = sys_->OpenFollowingNoLinks(openedPath_.c_str(), flags, creationMode_);
  if (*fd >= 0 || (errno != ELOOP && errno != ENOSYS && errno != EPERM)) return kDosOk;
  // EPERM is also a filter's answer to a call it does not know; a real refusal comes again.
  const bool followsNoLinks = errno == ELOOP;
  for (int links = 0;; ++links) {
    if (int error = FollowTrustedDirectoryLinks(); error != 0) return error;
    *fd = followsNoLinks ? sys_->OpenFollowingNoLinks(openedPath_.c_str(), flags, creationMode_)
                         : sys_->Open(openedPath_.c_str(), flags | O_NOFOLLOW, creationMode_);
    if (*fd >= 0 || errno != ELOOP || links == kMostLinksFollowed) return kDosOk;
    if (int error = FollowTrustedLink(); error != 0) return error;
  }
}

int DosFile::OpenFailed(int hostError, bool writing) {
  lastErrno_ = hostError;
  if (hostError == ENOENT) {
    // A missing directory on the way is "path not found", a missing file "file not found".
    std::string parent = DirectoryOf(openedPath_);
    struct stat st {};
    return (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? kFileNotFound : kPathNotFound;
  }
  return DosErrorFromErrno(hostError, writing);
}

int DosFile::Adopt(int fd) {
  fd_ = fd;
  struct stat st {};
  if (sys_->Fstat(fd_, &st) != 0) {
    opened_ = Opened{};
  } else {
    opened_ = Opened{st.st_mode,
                     {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
                     static_cast<int64_t>(st.st_size)};
  }
  if (S_ISDIR(opened_.mode)) {
    sys_->Close(fd_);
    fd_ = -1;
    lastErrno_ = EISDIR;
    return kAccessDenied;
  }
  return kDosOk;
}

// The last name of openedPath_ is a symbolic link. The link itself is opened and its owner
// checked on that open, and the target is read from the same open, so a link put in its place
// meanwhile is never the one followed.
int DosFile::FollowTrustedLink() {
  int link = sys_->Open(openedPath_.c_str(), O_PATH | O_NOFOLLOW, 0);
  if (link < 0) return Fail(true);
  struct stat st {};
  char target[4096];
  ssize_t length = -1;
  int saved = ELOOP;
  if (sys_->Fstat(link, &st) != 0) {
    saved = errno;
  } else if (S_ISLNK(st.st_mode)) {
    if (st.st_uid != geteuid() && st.st_uid != 0) {
      sys_->Close(link);
      lastErrno_ = EACCES;
      refusal_ = "a symbolic link owned by another user is not followed for writing";
      // Access denied, as the host would say of a file the user may not write.
      return kAccessDenied;
    }
    length = sys_->ReadLink(link, target, sizeof target);
    if (length < 0) saved = errno;
  }
  sys_->Close(link);
  if (length < 0 || static_cast<size_t>(length) >= sizeof target) {
    lastErrno_ = length < 0 ? saved : ENAMETOOLONG;
    return DosErrorFromErrno(lastErrno_, true);
  }
  std::string named(target, static_cast<size_t>(length));
  if (named.empty() || named[0] != '/') named = DirectoryOf(openedPath_) + "/" + named;
  openedPath_ = named;
  return kDosOk;
}

// The directories on the way to the last name are checked as the last name is: a link among
// them is followed only when it belongs to this user or to root, and openedPath_ then names the
// directories it leads to. Another user's link (a LOGS planted in a shared directory) is
// refused with error 5, so that nothing is written under the directory it names.
int DosFile::FollowTrustedDirectoryLinks() {
  const size_t slash = openedPath_.find_last_of('/');
  if (slash == std::string::npos) return kDosOk;
  std::deque<std::string> pending;
  const auto push = [&pending](std::string_view path) {
    std::deque<std::string> names;
    for (size_t at = 0; at <= path.size();) {
      size_t end = std::min(path.find('/', at), path.size());
      if (end > at) names.emplace_back(path.substr(at, end - at));
      at = end + 1;
    }
    pending.insert(pending.begin(), names.begin(), names.end());
  };
  push(std::string_view(openedPath_).substr(0, slash));
  std::string at = openedPath_[0] == '/' ? "/" : "";
  const auto under = [](const std::string& dir, const std::string& name) {
    return dir.empty() ? name : (dir.back() == '/' ? dir + name : dir + "/" + name);
  };
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    const std::string next = under(at, name);
    struct stat st {};
    if (name == ".." || lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (st.st_uid != geteuid() && st.st_uid != 0) {
      lastErrno_ = EACCES;
      refusal_ = next + " is a symbolic link owned by another user, not followed for writing";
      return kAccessDenied;
    }
    if (++links > kMostDirectoryLinksFollowed) {
      lastErrno_ = ELOOP;
      return DosErrorFromErrno(ELOOP, true);
    }
    char target[4096];
    const ssize_t length = readlink(next.c_str(), target, sizeof target);
    if (length < 0 || static_cast<size_t>(length) >= sizeof target) {
      lastErrno_ = length < 0 ? errno : ENAMETOOLONG;
      return DosErrorFromErrno(lastErrno_, true);
    }
    if (target[0] == '/') at = "/";
    push(std::string_view(target, static_cast<size_t>(length)));
  }
  if (links > 0) openedPath_ = under(at, openedPath_.substr(slash + 1));
  return kDosOk;
}

int DosFile::NotOpen() {
  lastErrno_ = EBADF;
  return kFileNotOpen;
}

int DosFile::Read(void* buffer, size_t count, size_t* got) {
  *got = 0;
  if (fd_ < 0) return NotOpen();
  char* out = static_cast<char*>(buffer);
  while (*got < count) {
    ssize_t n = sys_->Read(fd_, out + *got, count - *got);
    if (n < 0) return Fail(false);
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return kDosOk;
}

int DosFile::ReadAt(int64_t position, void* buffer, size_t count, size_t* got) {
  *got = 0;
  if (fd_ < 0) return NotOpen();
  char* out = static_cast<char*>(buffer);
  while (*got < count) {
    ssize_t n = sys_->ReadAt(fd_, out + *got, count - *got,
                             static_cast<off_t>(position + static_cast<int64_t>(*got)));
    if (n < 0) return Fail(false);
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return kDosOk;
}

int DosFile::ReadExact(void* buffer, size_t count) {
  size_t got = 0;
  int error = Read(buffer, count, &got);
  if (error != 0) return error;
  if (got != count) {
    lastErrno_ = 0;
    return kDiskReadError;
  }
  return kDosOk;
}

int DosFile::Write(const void* buffer, size_t count) {
  if (fd_ < 0) return NotOpen();
  const char* in = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = sys_->Write(fd_, in + done, count - done);
    if (n < 0) return Fail(true);
    if (n == 0) {
      errno = ENOSPC;
      return Fail(true);
    }
    done += static_cast<size_t>(n);
  }
  return kDosOk;
}

int DosFile::Seek(int64_t position) {
  if (fd_ < 0) return NotOpen();
  if (sys_->Seek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return Fail(false);
  return kDosOk;
}

int DosFile::SeekEnd(int64_t* position) {
  if (fd_ < 0) return NotOpen();
  off_t end = sys_->Seek(fd_, 0, SEEK_END);
  if (end < 0) return Fail(false);
  *position = end;
  return kDosOk;
}

int64_t DosFile::Size() {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return -1;
  }
  struct stat st {};
  if (FileStatus(fd_, &st) != 0) {
    lastErrno_ = errno;
    return -1;
  }
  return st.st_size;
}

int DosFile::Truncate(int64_t length) {
  if (fd_ < 0) return NotOpen();
  if (sys_->Truncate(fd_, static_cast<off_t>(length)) < 0) return Fail(true);
  return kDosOk;
}

int DosFile::AppendAtEnd() {
  if (fd_ < 0) return NotOpen();
  int flags = sys_->Fcntl(fd_, F_GETFL, 0);
  if (flags < 0 || sys_->Fcntl(fd_, F_SETFL, flags | O_APPEND) < 0) return Fail(true);
  return kDosOk;
}

int DosFile::Close() {
  if (fd_ < 0) return kDosOk;
  int fd = fd_;
  fd_ = -1;
  if (sys_->Close(fd) < 0 && errno != EINTR) return Fail(true);
  return kDosOk;
}

std::string DosFile::Describe() const {
  std::string text = hostPath_;
  if (!refusal_.empty()) return text + ": " + refusal_;
  if (lastErrno_ != 0) text += std::string(": ") + std::strerror(lastErrno_);
  return text;
}

int DosFile::WriteWhole(std::string_view bytes) {
  if (fd_ < 0) return NotOpen();
  ssize_t n = sys_->Write(fd_, bytes.data(), bytes.size());
  if (n < 0) return Fail(true);
  if (static_cast<size_t>(n) == bytes.size()) return kDosOk;
  // The part that was written ends where the file position now stands.
  off_t end = sys_->Seek(fd_, 0, SEEK_CUR);
  if (end >= n) sys_->Truncate(fd_, end - n);
  errno = ENOSPC;
  return Fail(true);
}

bool DosFile::Identity(FileIdentity* identity) {
  if (fd_ < 0 || opened_.mode == 0) {
    lastErrno_ = fd_ < 0 ? EBADF : EIO;
    return false;
  }
  *identity = opened_.identity;
  return true;
}

bool DosFile::IsRegularFile() { return fd_ >= 0 && S_ISREG(opened_.mode); }

bool DosFile::HasOtherNames() {
  struct stat st {};
  return fd_ >= 0 && sys_->Fstat(fd_, &st) == 0 && st.st_nlink > 1;
}

bool DosFile::Ownership(uid_t* owner, gid_t* group, mode_t* mode) {
  struct stat st {};
  if (fd_ < 0 || sys_->Fstat(fd_, &st) != 0) {
    lastErrno_ = fd_ < 0 ? EBADF : errno;
    return false;
  }
  *owner = st.st_uid;
  *group = st.st_gid;
  *mode = st.st_mode & 07777;
  return true;
}

int DosFile::SetOwnership(uid_t owner, gid_t group, mode_t mode) {
  if (fd_ < 0) return NotOpen();
  // The owner first: a change of owner clears the set-id bits that the mode then restores.
  if (sys_->Fchown(fd_, owner, group) < 0) return Fail(true);
  if (sys_->Fchmod(fd_, mode) < 0) return Fail(true);
  return kDosOk;
}

int SyncDirectoryOf(const std::string& hostPath, Sys& sys) {
  int fd = sys.Open(DirectoryOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return DosErrorFromErrno(errno, true);
  int result = sys.Fsync(fd) < 0 ? DosErrorFromErrno(errno, true) : kDosOk;
  sys.Close(fd);
  return result;
}

int EraseHostFile(const std::string& hostPath) {
  if (unlink(hostPath.c_str()) == 0) return kDosOk;
  return DosErrorFromErrno(errno, true);
}

LockOutcome DosFile::TryWriteLock() {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return LockOutcome::kUnavailable;
  }
  if (sys_->TryWriteLock(fd_) == 0) return LockOutcome::kTaken;
  lastErrno_ = errno;
  return lastErrno_ == EAGAIN ? LockOutcome::kBusy : LockOutcome::kUnavailable;
}

int DosFile::Sync() {
  if (fd_ < 0) return NotOpen();
  if (sys_->Fsync(fd_) < 0) return Fail(true);
  return kDosOk;
}

int RenameHostFile(const std::string& from, const std::string& to, Sys& sys) {
  if (sys.Rename(from.c_str(), to.c_str()) < 0) return DosErrorFromErrno(errno, true);
  return kDosOk;
}

int ReadWholeFile(const Environment& env, std::string_view dosPath, std::string* contents) {
  contents->clear();
  DosFile file;
  int error = file.Open(env, dosPath, FileAccess::kRead);
  if (error != 0) return error;
  char buffer[8192];
  for (;;) {
    size_t got = 0;
    error = file.Read(buffer, sizeof buffer, &got);
    if (error != 0) return error;
    if (got == 0) break;
    contents->append(buffer, got);
  }
  return file.Close();
}

}  // namespace talmo
