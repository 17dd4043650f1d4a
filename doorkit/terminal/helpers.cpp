#include "doorkit/terminal/helpers.h"

#include <cstdio>
#include <string>

#include "platform/dos_error.h"

namespace talmo {
namespace {

constexpr int kOpenAttempts = 10;

// The text-file mark of the end that DOS editors leave after the last line.
constexpr char kEndOfFileMark = 0x1A;

FileAccess AccessOfMode(int fileMode) {
  switch (fileMode & 3) {
    case 0:
      return FileAccess::kRead;
    case 1:
      return FileAccess::kWrite;
    default:
      return FileAccess::kReadWrite;
  }
}

// Repeats an open while another task holds the file, giving up a time slice between tries.
template <typename Attempt>
int RetryWhileDenied(const Files& files, Attempt attempt) {
  int result = 0;
  for (int tries = 1; tries <= kOpenAttempts; ++tries) {
    result = attempt();
    if (result != kAccessDenied || tries == kOpenAttempts) break;
    // One tick's sleep, so that the retries are spread over about half a second; nothing is
    // drawn or written meanwhile.
    if (files.timer.state.DosBusyFlag == 0) {
      WaitSet set;
      set.deadlineMicros = MicrosAtTick(files.timer, TickCount(files.timer) + 1);
      files.waiter.Wait(set);
    }
  }
  return result;
}

}  // namespace

int PositionForAppend(DosFile& file) {
  int64_t size = file.Size();
  if (size < 0) return kDiskReadError;
  int64_t start = size > 128 ? size - 128 : 0;
  std::string tail(static_cast<size_t>(size - start), '\0');
  if (int error = file.Seek(start); error != 0) return error;
  if (int error = file.ReadExact(tail.data(), tail.size()); error != 0) return error;
  size_t mark = tail.find(kEndOfFileMark);
  if (mark == std::string::npos) return file.Seek(size);
  int64_t at = start + static_cast<int64_t>(mark);
  if (int error = file.Truncate(at); error != 0) return error;
  return file.Seek(at);
}

int OpenFileShared(const Files& files, DosFile& file, std::string_view name, int fileMode,
                   int action) {
  const Environment& env = files.env;
  FileAccess access = AccessOfMode(fileMode);
  return RetryWhileDenied(files, [&]() {
    if (action == 1) {
      // Created and closed first, so that the file ends up open with the mode asked for.
      int result = file.Open(env, name, FileAccess::kWrite, FileCreation::kCreateOrTruncate,
                             files.directories);
      if (result != 0) return result;
      if (result = file.Close(); result != 0) return result;
    }
    return file.Open(env, name, access, FileCreation::kOpenExisting, files.directories);
  });
}

// Text files are read or written whole-line; their access follows the action alone.
int OpenTextShared(const Files& files, DosFile& file, std::string_view name, int, int action) {
  const Environment& env = files.env;
  return RetryWhileDenied(files, [&]() {
    switch (action) {
      case 1:
        return file.Open(env, name, FileAccess::kWrite, FileCreation::kCreateOrTruncate,
                         files.directories);
      case 2: {
        int result = file.Open(env, name, FileAccess::kReadWrite, FileCreation::kOpenExisting,
                               files.directories);
        return result != 0 ? result : PositionForAppend(file);
      }
      default:
        return file.Open(env, name, FileAccess::kRead, FileCreation::kOpenExisting,
                         files.directories);
    }
  });
}

bool FileExists(const Files& files, std::string_view name) {
  DosFile file;
  if (OpenFileShared(files, file, CutTo(std::string(name), 79), kModeReadDenyNone, 0) != 0)
    return false;
  file.Close();
  return true;
}

bool FileCreatable(const Files& files, std::string_view name) {
  std::string cut = CutTo(std::string(name), 79);
  // A file that opens exists. Otherwise only a name that nothing holds can be created: not that
  // of a directory, say, nor one on a path that is not there.
  DosFile existing;
  const int found = OpenFileShared(files, existing, cut, kModeReadDenyNone, 0);
  if (found == 0 || found == kSharingViolation) return true;
  if (found != kFileNotFound) return false;
  // The probe is a file of its own beside the one named: a file of the asked name that another
  // task creates meanwhile (the error log of a door failing on another node, say) is never
  // written into and then erased here.
  const size_t separator = cut.find_last_of("\\/:");
  const std::string directory = separator == std::string::npos ? "" : cut.substr(0, separator + 1);
  DosFile probe;
  std::string probeName;
  if (CreateFileOfItsOwn(files, directory, "TLM", "$$$", probe, &probeName) == 0) {
    std::string host = probe.HostPath();
    probe.Close();
    EraseHostFile(host);
    return true;
  }
  return FileExists(files, cut);
}

int CreateFileOfItsOwn(const Files& files, std::string_view directory, std::string_view prefix,
                       std::string_view extension, DosFile& file, std::string* name) {
  int result = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    char drawn[8];
    std::snprintf(drawn, sizeof drawn, "%05X", static_cast<unsigned>(files.rng() & 0xFFFFF));
    *name = std::string(directory) + std::string(prefix) + drawn + "." + std::string(extension);
    result = RetryWhileDenied(files, [&]() {
      return file.Open(files.env, *name, FileAccess::kWrite, FileCreation::kCreateNew,
                       files.directories);
    });
    // Only a name that another task's file holds already is drawn again.
    if (result == 0 || (result != kSharingViolation && !FileExists(files, *name))) return result;
  }
  return result;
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
