// An advisory write lock that the door's runs on several nodes take, one at a time, before they
// change a shared file. It is held on a lock file of its own beside that file, which only those
// who may write the shared file can open at all: a user who may only read the shared file can
// neither hold the writers off nor take a read lock that would. Only programs that take the
// same lock wait for it: the BBS itself takes none.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/dosfile.h"
#include "platform/environment.h"
#include "platform/sys.h"

namespace talmo {

// Who may open a lock file: the permission bits and the group that it is given.
struct LockFileAccess {
  mode_t mode = 0660;
  gid_t group = static_cast<gid_t>(-1);  // -1: left as the host makes it
  // Besides this user and root, the one user whose lock file is trusted (the shared file's
  // owner); -1: none.
  uid_t owner = static_cast<uid_t>(-1);
};

// The lock file's access for a shared file of these permission bits, group and owner: read and
// write for the owner, and for the group and others only where they may write the shared file.
LockFileAccess WritersOnly(mode_t sharedMode, gid_t sharedGroup,
                           uid_t sharedOwner = static_cast<uid_t>(-1));

// The exclusive lock on one lock file, given up when the object goes.
class FileLock {
 public:
  explicit FileLock(Sys& sys = RealSys()) : sys_(&sys), file_(sys) {}
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Tries once, without waiting, to take the lock on the lock file named by a DOS path, which
  // is opened for reading and writing and stays open between attempts. A missing lock file is
  // made with the access given. One that is there already is used as it is, and only when it is
  // a regular file of one name, of this user, of root or of the access's owner: anything else
  // cannot be opened (error 5). A lock file erased while another open held it is opened anew,
  // so the lock is always on the file that the name holds now. *error gets the DOS error, and
  // Reason() what it was, when the file cannot be opened or the host cannot lock.
  LockOutcome TryLock(const Environment& env, std::string_view dosPath,
                      const LockFileAccess& access, int* error);
  bool Held() const { return held_; }
  // The lock file's name and why the last attempt could not open or lock it.
  const std::string& Reason() const { return reason_; }
  // Gives up the lock and closes the lock file.
  void Release();
  // Erases the lock file, so that nothing of the lock stays in the directory, and then gives
  // the lock up. An open waiting on the erased file finds that the name no longer holds it and
  // opens the name anew; one that makes the file anew meanwhile only starts after this holder
  // has done its work.
  void ReleaseAndErase();

 private:
  // Opens (or makes) the lock file into file_; 0 or the DOS error, with reason_ set.
  int OpenLockFile(const Environment& env, std::string_view dosPath, const LockFileAccess& access);
  // Closes a lock file that is not to be used; error 5.
  int Refuse(std::string why);

  Sys* sys_;
  DosFile file_;
  bool held_ = false;
  std::string reason_;
};

// The hexadecimal digits (0-9, A-F) that the door draws for a file of its own between its prefix
// and its extension, as in BBS0A3F7.NEW.
inline constexpr size_t kDrawnNameDigits = 5;

// Whether name is prefix, kDrawnNameDigits upper-case hexadecimal digits, "." and extension,
// exactly as the door makes its own names.
bool IsDrawnName(std::string_view name, std::string_view prefix, std::string_view extension);

// Erases the files of a directory whose names are of the door's own making (IsDrawnName) and
// that no open holds a write lock on: files that a writer which always locks its file left
// behind when it died. Any other name is the SysOp's, however like it; links and other
// non-regular files are passed over.
void EraseAbandonedFiles(const std::string& hostDirectory, std::string_view prefix,
                         std::string_view extension, Sys& sys = RealSys());

}  // namespace talmo
