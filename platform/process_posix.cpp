#include <limits.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <string_view>

#include "platform/dospath.h"
#include "platform/platform.h"

namespace talmo {

std::string ProgramPathFromHost(const char* argv0) {
  // The name the kernel executed, which it hands every program at its start: no call asks for
  // it. A relative one means little once the directory may change, and a descriptor's name
  // (an exec of an open file) names nothing after the exec closed it; both take the kernel's
  // own record of the file instead.
  const char* executed = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (executed != nullptr && executed[0] == '/') {
    const std::string_view name(executed);
    if (!name.starts_with("/dev/fd/") && !name.starts_with("/proc/")) return std::string(name);
  }
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  std::string path = argv0 ? argv0 : "talmo";
  if (!path.empty() && path[0] != '/') path = CurrentDirectory() + path;
  return path;
}

}  // namespace talmo
