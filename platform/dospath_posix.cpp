#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <vector>

#include "platform/dospath.h"

namespace talmo {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir named like component: exactly when it exists, else the first that matches
// without case, else the component as given.
std::string MatchComponent(const std::string& dir, const std::string& component) {
  std::string exact = dir.empty() ? component : (dir.back() == '/' ? dir : dir + "/") + component;
  if (component == "." || component == ".." || Exists(exact)) return component;
  DIR* handle = opendir(dir.empty() ? "." : dir.c_str());
  if (handle == nullptr) return component;
  std::string found = component;
  while (dirent* entry = readdir(handle)) {
    if (EqualsIgnoringCase(entry->d_name, component)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(handle);
  return found;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

ResolvedPath ResolveDosPath(const Environment& env, std::string_view dosPath) {
  ResolvedPath result;
  std::string path(dosPath);
  std::string root;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    std::string variable = "TALMO_DRIVE_";
    variable += static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    auto mapped = env.Get(variable);
    if (!mapped || mapped->empty()) {
      result.dosError = 3;
      return result;
    }
    root = *mapped;
    // "C:FILE" is taken from the drive's root.
    path[1] = '/';
    path.erase(0, 1);
  }
  std::vector<std::string> components;
  std::string current;
  bool absolute = false;
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '\\' || c == '/') {
      if (i == 0) absolute = true;
      if (!current.empty()) components.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) components.push_back(current);
  bool trailingSeparator = !path.empty() && (path.back() == '\\' || path.back() == '/');

  std::string host;
  if (!root.empty()) {
    host = root;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
  } else if (absolute) {
    host = "/";
  }
  for (const std::string& component : components) {
    std::string name = MatchComponent(host, component);
    if (host.empty())
      host = name;
    else if (host.back() == '/')
      host += name;
    else
      host += "/" + name;
  }
  if (trailingSeparator && !host.empty() && host.back() != '/') host += "/";
  if (host.empty()) host = ".";
  result.hostPath = host;
  return result;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  std::string dir(buffer.data());
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace talmo
