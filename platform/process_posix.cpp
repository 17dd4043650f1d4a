#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "platform/dospath.h"
#include "platform/platform.h"

namespace talmo {

std::string ProgramPathFromHost(const char* argv0) {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  std::string path = argv0 ? argv0 : "talmo";
  if (!path.empty() && path[0] != '/') path = CurrentDirectory() + path;
  return path;
}

void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace talmo
