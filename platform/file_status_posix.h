// The status of an open descriptor.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

namespace talmo {

// fstat(2) asked with an empty name of the door's own: the C library's fstat hands the kernel an
// empty name from the library's read-only data, and the kernel's read of it brings a 64 KiB
// stretch of the library into the door's memory.
inline int FileStatus(int fd, struct stat* info) { return fstatat(fd, "", info, AT_EMPTY_PATH); }

}  // namespace talmo
