#include "validator/config.h"

#include <algorithm>

#include "doorkit/terminal/door.h"
#include "platform/dosfile.h"

namespace talmo {
namespace {

class CharStream {
 public:
  explicit CharStream(std::string_view bytes) : bytes_(bytes) {}
  // The next character without taking it; Ctrl-Z at the end.
  char Peek() const { return pos_ < bytes_.size() ? bytes_[pos_] : '\x1A'; }
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  char Next() { return pos_ < bytes_.size() ? bytes_[pos_++] : '\x1A'; }
  // Passes over characters up to and including the next line end: a CR with an LF right after
  // it, a CR alone, or an LF alone. An LF right behind a CR that was taken as a value (the
  // value of an empty CR LF line) is not a line end, so that such a line swallows the next one
  // in a CR LF file and in an LF file alike.
  void SkipLine() {
    while (!AtEnd()) {
      const bool behindCr = pos_ > 0 && bytes_[pos_ - 1] == '\r';
      const char c = bytes_[pos_++];
      if (c == '\r') {
        if (!AtEnd() && bytes_[pos_] == '\n') ++pos_;
        return;
      }
      if (c == '\n' && !behindCr) return;
    }
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

char NormaliseLevel(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return (c >= 'A' && c <= 'Z') ? c : 'B';
}

}  // namespace

ValidatorConfig ParseConfig(std::string_view bytes) {
  CharStream in(bytes);
  ValidatorConfig config;
  while (config.renegadeDir.size() < 255 && in.Peek() != '\r' && in.Peek() != '\n' &&
         in.Peek() != '\x1A')
    config.renegadeDir += in.Next();
  in.SkipLine();
  char values[3];
  for (char& value : values) {
    value = in.Next();
    in.SkipLine();
  }
  config.passLevel = NormaliseLevel(values[0]);
  config.sysopLevel = NormaliseLevel(values[1]);
  char flag = values[2];
  if (flag >= 'a' && flag <= 'z') flag = static_cast<char>(flag - 32);
  config.useSysopValidator = (flag == 'N' || flag == 'Y') ? flag : 'Y';
  return config;
}

ValidatorConfig ReadConfig(Door& door) {
  std::string bytes;
  // A FIFO or a device in the file's place is read for what it has at once, never waited for.
  DosFile file(NoWaitReadSys());
  int error = file.Open(door.platform.env, "TALMO.CFG", FileAccess::kRead,
                        FileCreation::kOpenExisting, door.StartDirectories());
  if (error != 0) {
    // Only on the local console: the caller has seen nothing but a cleared screen.
    LocalWrite(door, "\a\aTALMO.CFG file not found!\r\n");
    EndProgram(1);
  }
  // A regular file is read for as long as it was when it opened, which one read of that size
  // brings; anything else in its place until it has no more.
  const int64_t size = file.IsRegularFile() ? file.SizeAtOpen() : -1;
  const size_t most =
      size >= 0 ? std::min(static_cast<size_t>(size), kConfigReadLimit) : kConfigReadLimit;
  char buffer[4096];
  while (bytes.size() < most) {
    size_t got = 0;
    error = file.Read(buffer, std::min(sizeof buffer, most - bytes.size()), &got);
    if (error != 0) RunTimeError(error, "reading TALMO.CFG: " + file.Describe());
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  file.Close();
  return ParseConfig(bytes);
}

}  // namespace talmo
