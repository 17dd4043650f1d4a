#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/dospath.h"

namespace talmo {
namespace {

// Whether users other than the directory's owner may make names in it: others, or a group that
// is more than the owner's own (a user private group is not).
bool WritableByOthers(const struct stat& dir) {
  if ((dir.st_mode & S_IWOTH) != 0) return true;
  if ((dir.st_mode & S_IWGRP) == 0) return false;
  std::vector<char> buffer(16384);
  passwd user{};
  passwd* foundUser = nullptr;
  if (getpwuid_r(dir.st_uid, &user, buffer.data(), buffer.size(), &foundUser) != 0 ||
      foundUser == nullptr || user.pw_gid != dir.st_gid)
    return true;
  const std::string owner = user.pw_name;
  group members{};
  group* foundGroup = nullptr;
  std::vector<char> groupBuffer(65536);
  if (getgrgid_r(dir.st_gid, &members, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0 ||
      foundGroup == nullptr)
    return true;
  for (char** member = members.gr_mem; *member != nullptr; ++member)
    if (owner != *member) return true;
  return false;
}

// Hands each name in dir to take until it answers false; false when dir cannot be listed. Read
// through the descriptor with a buffer of a page: the library's directory stream would take
// 32 KiB of the heap to find one name.
template <typename Take>
bool ListNames(const std::string& dir, Take take) {
  const int listing =
      open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (listing < 0) return false;
  alignas(dirent64) char buffer[4096];
  bool more = true;
  ssize_t got = 0;
  while (more && (got = getdents64(listing, buffer, sizeof buffer)) > 0) {
    for (size_t at = 0; more && at < static_cast<size_t>(got);) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + offsetof(dirent64, d_reclen), sizeof length);
      more = take(static_cast<const char*>(buffer + at + offsetof(dirent64, d_name)));
      at += length;
    }
  }
  close(listing);
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : (dir.back() == '/' ? dir : dir + "/") + name;
}

// The entry of dir named like component: exactly when it exists, else the first that matches
// without case, else the component as given. In a directory that other users may write, the
// names that match without case must all have one owner: one planted beside the BBS's own file
// would otherwise take its lines (an exact name first) or be taken by chance (the first
// listed). Two of different owners are a clash, told in *clash, and no name is taken.
// *dirKnown, when set, is what dir is (its entry found by the step before, a directory and no
// link); it is set in turn to what the entry taken is, when that is known to be such a directory.
std::string MatchComponent(const std::string& dir, const std::string& component, std::string* clash,
                           std::optional<struct stat>* dirKnown) {
  const std::string exact = Join(dir, component);
  const std::optional<struct stat> known = *dirKnown;
  dirKnown->reset();
  if (component == "." || component == "..") return component;
  struct stat exactInfo {};
  const bool exactExists = lstat(exact.c_str(), &exactInfo) == 0;
  struct stat dirInfo {};
  if (known) {
    dirInfo = *known;
  } else if (stat(dir.empty() ? "." : dir.c_str(), &dirInfo) != 0) {
    dirInfo.st_mode = 0;
  }
  const bool shared = dirInfo.st_mode != 0 && WritableByOthers(dirInfo);
  if (exactExists && S_ISDIR(exactInfo.st_mode)) *dirKnown = exactInfo;
  if (exactExists && !shared) return component;
  dirKnown->reset();  // the name taken may yet be another
  std::string found = exactExists ? component : "";
  uid_t owner = exactInfo.st_uid;
  std::vector<std::string> others;
  const bool listed = ListNames(dir, [&](const char* name) {
    if (!EqualsIgnoringCase(name, component) || component == name) return true;
    if (!shared) {
      found = name;
      return false;
    }
    others.push_back(name);
    return true;
  });
  if (!listed) return component;
  for (const std::string& other : others) {
    struct stat info {};
    if (lstat(Join(dir, other).c_str(), &info) != 0) continue;
    if (found.empty()) {
      found = other;
      owner = info.st_uid;
    } else if (info.st_uid != owner) {
      *clash = Join(dir, found) + " and " + Join(dir, other) +
               " differ only in case and have different owners in a directory that other "
               "users may write: neither is used";
      return found;
    }
  }
  return found.empty() ? component : found;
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
  std::optional<struct stat> dirKnown;
  for (const std::string& component : components) {
    std::string name = MatchComponent(host, component, &result.clash, &dirKnown);
    if (host.empty())
      host = name;
    else if (host.back() == '/')
      host += name;
    else
      host += "/" + name;
    if (!result.clash.empty()) {
      result.hostPath = host;
      result.dosError = 5;
      return result;
    }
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
