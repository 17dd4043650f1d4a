// Files opened through one seam, with host errors mapped to DOS / run-time error numbers.
// Sharing modes have no POSIX equivalent: a deny-none open is a plain open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/sys.h"

namespace talmo {

struct DirectoryFacts;

enum class LockOutcome {
  kTaken,        // this open holds the lock now
  kBusy,         // another open holds it
  kCannotOpen,   // the file cannot be opened for writing
  kUnavailable,  // the host cannot lock it
};

enum class FileAccess { kRead, kWrite, kReadWrite };
// kCreateNew makes the file only where none of that name exists, and fails otherwise.
enum class FileCreation { kOpenExisting, kCreateOrTruncate, kOpenOrCreate, kCreateNew };

// Which file an open reaches, whatever name it had: equal for two opens of the same file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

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

  // Opens a DOS path (resolved through the drive mapping and case-insensitive lookup); facts,
  // where given, are what the start has found of directories so far (ResolveDosPath).
  int Open(const Environment& env, std::string_view dosPath, FileAccess access,
           FileCreation creation = FileCreation::kOpenExisting, DirectoryFacts* facts = nullptr);
  // Opens a host path as it stands. An open that may write or create follows a symbolic link
  // only when the link belongs to the user the program runs as or to root: another user's link
  // in a shared directory is refused with error 5 and nothing is written through it; so is
  // another user's link among the directories on the way. Reading follows any link. A read-only
  // open never waits for a FIFO's writer.
  int OpenHost(const std::string& hostPath, FileAccess access,
               FileCreation creation = FileCreation::kOpenExisting);

  // The permission bits (before the umask) of a file that a later open creates; 0666 unless set.
  void SetCreationMode(mode_t mode) { creationMode_ = mode; }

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
  // Writes a line of a log in one call, so that lines that other processes append meanwhile
  // never land inside it; a write cut short (a full disk) is taken back, so the file keeps the
  // line whole or not at all, and the error is returned.
  int WriteWhole(std::string_view bytes);
  int Seek(int64_t position);
  int SeekEnd(int64_t* position);
  // The size in bytes, or -1 with the error left in LastError.
  int64_t Size();
  // The size the file had when it was opened, without asking the host again: enough to size the
  // read of a small file that nobody is writing.
  int64_t SizeAtOpen() const { return fd_ >= 0 ? opened_.size : -1; }
  int Truncate(int64_t length);
  // From now on every write lands at the end of the file as it is at that moment, so that
  // other processes appending to the same file never overwrite each other's lines.
  int AppendAtEnd();
  // Takes this open's write lock on the whole file once, without waiting (Sys::TryWriteLock);
  // it lasts until the open is closed.
  LockOutcome TryWriteLock();
  // Makes what was written durable before, for example, the file is renamed over another.
  int Sync();
  int Close();

  const std::string& HostPath() const { return hostPath_; }
  // The file name and the host's explanation of the last failure, for error reports.
  std::string Describe() const;
  int Descriptor() const { return fd_; }
  // The host's errno of the last failure (0 when none was kept).
  int HostError() const { return lastErrno_; }
  // Why the last open was refused by the door itself (a link of another user), or empty.
  const std::string& Refusal() const { return refusal_; }
  // The open file's device and inode; false when it is not open. The open found them: an open
  // file stays the same file.
  bool Identity(FileIdentity* identity);
  // Whether the open file is a regular file (not a FIFO, device or socket), as the open found.
  bool IsRegularFile();
  // Whether the open file has more names than one (hard links), which a rename over one of
  // them would part.
  bool HasOtherNames();
  // The host path that was opened after any link was followed.
  const std::string& OpenedPath() const { return openedPath_; }
  // The file's owner, group and permission bits as they are now; false when unknown.
  bool Ownership(uid_t* owner, gid_t* group, mode_t* mode);
  // Gives the file an owner and group (fchown) and permission bits (fchmod).
  int SetOwnership(uid_t owner, gid_t group, mode_t mode);

 private:
  int Fail(bool writing);
  // Takes fd as this open's descriptor and notes what it is; a directory is refused (error 5).
  int Adopt(int fd);
  // What an open of openedPath_ that failed with hostError returns (the DOS error).
  int OpenFailed(int hostError, bool writing);
  int OpenForWriting(int flags, int* fd);
  int FollowTrustedLink();
  int FollowTrustedDirectoryLinks();
  // What an operation on a file that is not open returns (the run time's "file not open").
  int NotOpen();

  // What the open found of the file: its kind and identity, which stay while it is open, and its
  // size then.
  struct Opened {
    mode_t mode = 0;
    FileIdentity identity;
    int64_t size = -1;
  };

  Sys* sys_;
  int fd_ = -1;
  Opened opened_;
  int lastErrno_ = 0;
  mode_t creationMode_ = 0666;
  // Why the last open was refused, when the host's errno does not say it.
  std::string refusal_;
  std::string hostPath_;
  std::string openedPath_;
};

// Makes a rename or a creation in the directory of a host path durable; 0 or the DOS error.
int SyncDirectoryOf(const std::string& hostPath, Sys& sys = RealSys());

// Erases a file named by its host path; 0 or the DOS error.
int EraseHostFile(const std::string& hostPath);

// Renames one host path to another, replacing the target in one step; 0 or the DOS error.
int RenameHostFile(const std::string& from, const std::string& to, Sys& sys = RealSys());

// Reads a whole file named by a DOS path; 0 or the DOS error.
int ReadWholeFile(const Environment& env, std::string_view dosPath, std::string* contents);

}  // namespace talmo
