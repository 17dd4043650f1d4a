#include "platform/dos_error.h"

namespace talmo {

std::string_view DosErrorText(int error) {
  switch (error) {
    case kDosOk:
      return "no error";
    case kFileNotFound:
      return "file not found";
    case kPathNotFound:
      return "path not found";
    case kTooManyOpenFiles:
      return "too many open files";
    case kAccessDenied:
      return "access denied";
    case kInvalidHandle:
      return "invalid handle";
    case kDiskReadError:
      return "file too short or unreadable";
    case kDiskWriteError:
      return "disk write error";
    case kFileNotOpen:
      return "file not open";
    case kSharingViolation:
      return "sharing violation";
    default:
      return "unknown error";
  }
}

}  // namespace talmo
