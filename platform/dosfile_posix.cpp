#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dosfile.h"
#include "platform/dospath.h"

namespace talmo {

DosFile::~DosFile() {
  if (fd_ >= 0) sys_->Close(fd_);
}

DosFile::DosFile(DosFile&& other) noexcept
    : sys_(other.sys_),
      fd_(other.fd_),
      lastErrno_(other.lastErrno_),
      hostPath_(std::move(other.hostPath_)) {
  other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) sys_->Close(fd_);
    sys_ = other.sys_;
    fd_ = other.fd_;
    lastErrno_ = other.lastErrno_;
    hostPath_ = std::move(other.hostPath_);
    other.fd_ = -1;
  }
  return *this;
}

int DosFile::Fail(bool writing) {
  lastErrno_ = errno;
  return DosErrorFromErrno(lastErrno_, writing);
}

int DosFile::Open(const Environment& env, std::string_view dosPath, FileAccess access,
                  FileCreation creation) {
  ResolvedPath resolved = ResolveDosPath(env, dosPath);
  if (resolved.dosError != 0) {
    hostPath_ = std::string(dosPath);
    lastErrno_ = ENOENT;
    return resolved.dosError;
  }
  return OpenHost(resolved.hostPath, access, creation);
}

int DosFile::OpenHost(const std::string& hostPath, FileAccess access, FileCreation creation) {
  if (fd_ >= 0) Close();
  hostPath_ = hostPath;
  int flags = access == FileAccess::kRead    ? O_RDONLY
              : access == FileAccess::kWrite ? O_WRONLY
                                             : O_RDWR;
  if (creation == FileCreation::kCreateOrTruncate) flags |= O_CREAT | O_TRUNC;
  if (creation == FileCreation::kOpenOrCreate) flags |= O_CREAT;
  if (creation == FileCreation::kCreateNew) flags |= O_CREAT | O_EXCL;
  fd_ = sys_->Open(hostPath.c_str(), flags, 0666);
  if (fd_ < 0) {
    int saved = errno;
    lastErrno_ = saved;
    if (saved == ENOENT) {
      // A missing directory on the way is "path not found", a missing file "file not found".
      std::string parent = hostPath;
      size_t slash = parent.find_last_of('/');
      parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : parent.substr(0, slash));
      struct stat st {};
      return (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 2 : 3;
    }
    return DosErrorFromErrno(saved, access != FileAccess::kRead);
  }
  struct stat st {};
  if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    sys_->Close(fd_);
    fd_ = -1;
    lastErrno_ = EISDIR;
    return 5;
  }
  return 0;
}

int DosFile::Read(void* buffer, size_t count, size_t* got) {
  *got = 0;
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return 103;
  }
  char* out = static_cast<char*>(buffer);
  while (*got < count) {
    ssize_t n = sys_->Read(fd_, out + *got, count - *got);
    if (n < 0) return Fail(false);
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return 0;
}

int DosFile::ReadAt(int64_t position, void* buffer, size_t count, size_t* got) {
  *got = 0;
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return 103;
  }
  char* out = static_cast<char*>(buffer);
  while (*got < count) {
    ssize_t n = sys_->ReadAt(fd_, out + *got, count - *got,
                             static_cast<off_t>(position + static_cast<int64_t>(*got)));
    if (n < 0) return Fail(false);
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return 0;
}

int DosFile::ReadExact(void* buffer, size_t count) {
  size_t got = 0;
  int error = Read(buffer, count, &got);
  if (error != 0) return error;
  if (got != count) {
    lastErrno_ = 0;
    return 100;
  }
  return 0;
}

int DosFile::Write(const void* buffer, size_t count) {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return 103;
  }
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
  return 0;
}

int DosFile::Seek(int64_t position) {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return 103;
  }
  if (sys_->Seek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return Fail(false);
  return 0;
}

int DosFile::SeekEnd(int64_t* position) {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return 103;
  }
  off_t end = sys_->Seek(fd_, 0, SEEK_END);
  if (end < 0) return Fail(false);
  *position = end;
  return 0;
}

int64_t DosFile::Size() {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return -1;
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    lastErrno_ = errno;
    return -1;
  }
  return st.st_size;
}

int DosFile::Truncate(int64_t length) {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return 103;
  }
  if (sys_->Truncate(fd_, static_cast<off_t>(length)) < 0) return Fail(true);
  return 0;
}

int DosFile::AppendAtEnd() {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return 103;
  }
  int flags = sys_->Fcntl(fd_, F_GETFL, 0);
  if (flags < 0 || sys_->Fcntl(fd_, F_SETFL, flags | O_APPEND) < 0) return Fail(true);
  return 0;
}

int DosFile::Close() {
  if (fd_ < 0) return 0;
  int fd = fd_;
  fd_ = -1;
  if (sys_->Close(fd) < 0 && errno != EINTR) return Fail(true);
  return 0;
}

std::string DosFile::Describe() const {
  std::string text = hostPath_;
  if (lastErrno_ != 0) text += std::string(": ") + std::strerror(lastErrno_);
  return text;
}

int EraseHostFile(const std::string& hostPath) {
  if (unlink(hostPath.c_str()) == 0) return 0;
  return DosErrorFromErrno(errno, true);
}

int DosFile::Sync() {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return 103;
  }
  if (sys_->Fsync(fd_) < 0) return Fail(true);
  return 0;
}

int RenameDosFile(const Environment& env, std::string_view from, std::string_view to, Sys& sys) {
  ResolvedPath source = ResolveDosPath(env, from);
  if (source.dosError != 0) return source.dosError;
  ResolvedPath target = ResolveDosPath(env, to);
  if (target.dosError != 0) return target.dosError;
  if (sys.Rename(source.hostPath.c_str(), target.hostPath.c_str()) < 0) {
    return DosErrorFromErrno(errno, true);
  }
  return 0;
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
