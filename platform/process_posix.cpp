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

}  // namespace talmo
