// Files opened through one seam, with host errors mapped to DOS / run-time error numbers.
// Sharing modes have no POSIX equivalent: a deny-none open is a plain open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/sys.h"

namespace talmo {

enum class FileAccess { kRead, kWrite, kReadWrite };
// kCreateNew makes the file only where none of that name exists, and fails otherwise.
enum class FileCreation { kOpenExisting, kCreateOrTruncate, kOpenOrCreate, kCreateNew };

// One open file. Every operation returns 0 or the DOS error number of what failed; the host's
// explanation of the last failure is kept for the run-time error report.
class DosFile {
 public:
  explicit DosFile(Sys& sys = RealSys()) : sys_(&sys) {}
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;

  // Opens a DOS path (resolved through the drive mapping and case-insensitive lookup).
  int Open(const Environment& env, std::string_view dosPath, FileAccess access,
           FileCreation creation = FileCreation::kOpenExisting);
  // Opens a host path as it stands.
  int OpenHost(const std::string& hostPath, FileAccess access,
               FileCreation creation = FileCreation::kOpenExisting);

  bool IsOpen() const { return fd_ >= 0; }
  // Reads up to count bytes; *got tells how many arrived (0 at the end of the file).
  int Read(void* buffer, size_t count, size_t* got);
  // Reads up to count bytes from the position on, as a seek and a read would, in one call per
  // block; the file position is left where it was.
  int ReadAt(int64_t position, void* buffer, size_t count, size_t* got);
  // Reads exactly count bytes; a short read is error 100.
  int ReadExact(void* buffer, size_t count);
  // Writes all bytes; a failed or short write is 101 (or what errno maps to).
  int Write(const void* buffer, size_t count);
  int Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  int Seek(int64_t position);
  int SeekEnd(int64_t* position);
  // The size in bytes, or -1 with the error left in LastError.
  int64_t Size();
  int Truncate(int64_t length);
  // From now on every write lands at the end of the file as it is at that moment, so that
  // other processes appending to the same file never overwrite each other's lines.
  int AppendAtEnd();
  // Makes what was written durable before, for example, the file is renamed over another.
  int Sync();
  int Close();

  const std::string& HostPath() const { return hostPath_; }
  // The file name and the host's explanation of the last failure, for error reports.
  std::string Describe() const;
  int Descriptor() const { return fd_; }

 private:
  int Fail(bool writing);

  Sys* sys_;
  int fd_ = -1;
  int lastErrno_ = 0;
  std::string hostPath_;
};

// Erases a file named by its host path; 0 or the DOS error.
int EraseHostFile(const std::string& hostPath);

// Renames one DOS path to another, replacing the target in one step; 0 or the DOS error.
int RenameDosFile(const Environment& env, std::string_view from, std::string_view to,
                  Sys& sys = RealSys());

// Reads a whole file named by a DOS path; 0 or the DOS error.
int ReadWholeFile(const Environment& env, std::string_view dosPath, std::string* contents);

}  // namespace talmo
