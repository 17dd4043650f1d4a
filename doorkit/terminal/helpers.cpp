// Placeholder helpers.
#include "doorkit/terminal/helpers.h"

#include <cstdio>

#include "doorkit/terminal/door.h"

namespace talmo {

int OpenFileShared(Door& door, DosFile& file, std::string_view name, int fileMode, int action) {
  FileAccess access = (fileMode & 3) == 0   ? FileAccess::kRead
                      : (fileMode & 3) == 1 ? FileAccess::kWrite
                                            : FileAccess::kReadWrite;
  return file.Open(door.platform.env, name, access,
                   action == 1 ? FileCreation::kCreateOrTruncate : FileCreation::kOpenExisting);
}

int OpenTextShared(Door& door, DosFile& file, std::string_view name, int fileMode, int action) {
  return OpenFileShared(door, file, name, fileMode, action == 1 ? 1 : 0);
}

bool FileExists(Door& door, std::string_view name) {
  DosFile file;
  return OpenFileShared(door, file, CutTo(std::string(name), 79), kModeReadDenyNone, 0) == 0;
}

bool FileCreatable(Door& door, std::string_view name) {
  std::string cut = CutTo(std::string(name), 79);
  if (FileExists(door, cut)) return true;
  DosFile file;
  if (OpenFileShared(door, file, cut, kModeReadDenyNone, 1) != 0) return false;
  std::string host = file.HostPath();
  file.Close();
  std::remove(host.c_str());
  return true;
}

void DoorMissingFile(Door& door, std::string_view name) {
  DoorWrite(door, "Unable to find the file : ");
  DoorWrite(door, name, true);
  DoorWrite(door, "Please notify SysOp.  Press almost any key to continue.");
  DoorFlushInput(door);
  DoorReadKey(door);
}

void TrimSpaces(std::string& s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) {
    s.clear();
    return;
  }
  s.erase(0, first);
  s.erase(s.find_last_not_of(' ') + 1);
}

int HexDigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch & 0x0F;
  return (ch & 0x0F) + 9;
}

}  // namespace talmo
