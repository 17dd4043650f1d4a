// The DOS and run-time error numbers that file operations return (0 for success), and what each
// means in words for the SysOp.
#pragma once

#include <string_view>

namespace talmo {

// Unscoped on purpose: the numbers are also the exit codes of the run-time error report, and
// file operations hand them on as plain ints.
enum DosError : int {
  kDosOk = 0,
  kFileNotFound = 2,
  // A missing directory, or a drive with no TALMO_DRIVE_X mapping.
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  // Permission denied, a read-only file system, or a directory where a file was expected.
  kAccessDenied = 5,
  kInvalidHandle = 6,
  // A read past the end of a file, or a read that failed.
  kDiskReadError = 100,
  // A write that failed, or a full disk.
  kDiskWriteError = 101,
  kFileNotOpen = 103,
  // Another task holds the file (DOS's critical-error path).
  kSharingViolation = 163,
};

// "file not found", "path not found", ...; "unknown error" for a number not listed.
std::string_view DosErrorText(int error);

}  // namespace talmo
