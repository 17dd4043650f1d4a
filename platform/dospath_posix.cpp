#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/ascii.h"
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

// The name all in lower case and all in upper case, where they differ from it and from each
// other: the forms a BBS or a SysOp most often write a name in, tried before a listing.
std::vector<std::string> OneCaseForms(const std::string& name) {
  std::string lower = name;
  std::string upper = name;
  for (char& c : lower) c = AsciiLowerCase(c);
  for (char& c : upper) c = AsciiUpperCase(c);
  std::vector<std::string> forms;
  if (lower != name) forms.push_back(lower);
  if (upper != name && upper != lower) forms.push_back(upper);
  return forms;
}

// In a directory where only its owner makes names, any name that matches without case will do:
// the name as given, then its one-case forms, then the first listed, else the name as given.
// Each is looked for by opening it where openLast is given (the last name of a read: what its
// open gave goes to opened), else with lstat, whose answer goes to *dirKnown when it is a
// directory and no link.
std::string MatchInPrivateDirectory(const std::string& dir, const std::string& component,
                                    std::optional<struct stat>* dirKnown,
                                    const LastNameOpener* openLast, ResolvedPath* opened) {
  int givenError = 0;  // why the name as given did not open
  const auto there = [&](const std::string& name) {
    const std::string path = Join(dir, name);
    if (openLast != nullptr) {
      opened->fd = (*openLast)(path.c_str());
      opened->openError = opened->fd >= 0 ? 0 : errno;
      if (name == component) givenError = opened->openError;
      // A name that is there but does not open (no permission, a loop of links) is taken all
      // the same, with the open's error.
      return opened->openError != ENOENT && opened->openError != ENOTDIR;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) *dirKnown = info;
    return true;
  };
  if (there(component)) return component;
  for (const std::string& form : OneCaseForms(component))
    if (there(form)) return form;
  std::string found = component;
  ListNames(dir, [&](const char* name) {
    if (!EqualsIgnoringCase(name, component)) return true;
    found = name;
    return false;
  });
  // The name taken is the one given, whose open failed, or one listed that is yet to open.
  if (openLast != nullptr) opened->openError = found == component ? givenError : 0;
  return found;
}

// In a directory that other users may write, the names that match without case must all have
// one owner: one planted beside the BBS's own file would otherwise take its lines (an exact
// name first) or be taken by chance (the first listed). Two of different owners are a clash,
// told in *clash, and no name is taken. Else the exact name when it exists, then the first
// listed, else the name as given.
std::string MatchInSharedDirectory(const std::string& dir, const std::string& component,
                                   std::string* clash) {
  struct stat exactInfo {};
  const bool exactExists = lstat(Join(dir, component).c_str(), &exactInfo) == 0;
  std::string found = exactExists ? component : "";
  uid_t owner = exactInfo.st_uid;
  std::vector<std::string> others;
  const bool listed = ListNames(dir, [&](const char* name) {
    if (EqualsIgnoringCase(name, component) && component != name) others.push_back(name);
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

// Whether others may make names in dir, which the step before did not find: what facts hold of
// it, where they are given, else the host's answer, which goes to facts. A directory the host
// cannot tell of counts as private (no name in it is found either) and is not kept.
bool OthersMayWrite(const std::string& dir, DirectoryFacts* facts) {
  if (facts != nullptr)
    for (const DirectoryFacts::Known& known : facts->known)
      if (known.directory == dir) return known.othersMayWrite;
  struct stat info {};
  if (stat(dir.empty() ? "." : dir.c_str(), &info) != 0) return false;
  const bool shared = WritableByOthers(info);
  if (facts != nullptr) facts->known.push_back({dir, shared});
  return shared;
}

// The entry of dir named like component, or the component as given where none is. *dirKnown,
// when set, is what dir is (its entry found by the step before, a directory and no link); it
// is set in turn to what the entry taken is, when that is known to be such a directory. facts,
// where given, are what this start found of dir already.
std::string MatchComponent(const std::string& dir, const std::string& component, std::string* clash,
                           std::optional<struct stat>* dirKnown, DirectoryFacts* facts,
                           const LastNameOpener* openLast, ResolvedPath* opened) {
  const std::optional<struct stat> known = *dirKnown;
  dirKnown->reset();
  if (component == "." || component == "..") return component;
  if (known ? WritableByOthers(*known) : OthersMayWrite(dir, facts))
    return MatchInSharedDirectory(dir, component, clash);
  return MatchInPrivateDirectory(dir, component, dirKnown, openLast, opened);
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLowerCase(a[i]) != AsciiLowerCase(b[i])) return false;
  }
  return true;
}

ResolvedPath ResolveDosPath(const Environment& env, std::string_view dosPath) {
  return ResolveDosPath(env, dosPath, LastNameOpener());
}

ResolvedPath ResolveDosPath(const Environment& env, std::string_view dosPath,
                            const LastNameOpener& openLast, DirectoryFacts* facts) {
  ResolvedPath result;
  std::string path(dosPath);
  std::string root;
  if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])) {
    std::string variable = "TALMO_DRIVE_";
    variable += AsciiUpperCase(path[0]);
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
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    // A name with a separator after it is a directory, never opened as the last name.
    const bool opensLast = openLast && i + 1 == components.size() && !trailingSeparator;
    // Only the first directory is where the path starts.
    std::string name =
        MatchComponent(host, component, &result.clash, &dirKnown, i == 0 ? facts : nullptr,
                       opensLast ? &openLast : nullptr, &result);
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
