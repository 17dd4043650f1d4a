// talmo-show's files through the platform's DOS files, opened for reading only.
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console_posix.h"
#include "platform/dos_error.h"
#include "platform/dosfile.h"
#include "platform/environment.h"
#include "platform/file_view.h"
#include "tools/show.h"
#include "validator/host_problem.h"

namespace talmo {
namespace {

// The most of a file given in place: more than the largest user file a BBS keeps (32,767
// records of 1,567 bytes). Anything larger is read block by block, so that a stray huge file
// never holds that much of the host's memory at once.
constexpr int64_t kMostInPlace = int64_t{64} << 20;

class PosixShowFile final : public ShowFile {
 public:
  PosixShowFile(DosFile file, int64_t size) : file_(std::move(file)), size_(size) {}
  int64_t Size() const override { return size_; }
  Result Read(std::span<uint8_t> buffer, size_t* got) override {
    *got = 0;
    while (*got < buffer.size()) {
      size_t piece = 0;
      if (file_.Read(buffer.data() + *got, buffer.size() - *got, &piece) != 0)
        return Result::Failure(file_.Describe());
      if (piece == 0) break;
      *got += piece;
    }
    return Result::Ok();
  }
  std::span<const uint8_t> InPlace() override {
    if (!mapped_ && size_ <= kMostInPlace) {
      mapped_ = true;
      view_ = MapForReading(file_, static_cast<size_t>(size_));
    }
    return view_.Bytes();
  }

 private:
  DosFile file_;
  int64_t size_;
  bool mapped_ = false;
  FileView view_;
};

class PosixShowHost final : public ShowHost {
 public:
  PosixShowHost(const Environment& env, Clock& clock) : env_(env), clock_(clock) {}
  std::unique_ptr<ShowFile> Open(const std::string& path, PathKind kind,
                                 OpenFailure* failure) override {
    DosFile file;
    int result = kind == PathKind::kDos ? file.Open(env_, path, FileAccess::kRead)
                                        : file.OpenHost(path, FileAccess::kRead);
    int64_t size = result == 0 ? file.Size() : -1;
    if (result != 0 || size < 0) {
      failure->missing = result == kFileNotFound || result == kPathNotFound;
      failure->dosError = result;
      failure->error = file.Describe();
      return nullptr;
    }
    return std::make_unique<PosixShowFile>(std::move(file), size);
  }
  int TodayYear() override { return clock_.Now().year; }
  bool Utf8Terminal() override { return LocaleIsUtf8(); }
  // The door's own words for where the path led, so that both send the SysOp to one fix.
  std::string WhereItLed(const std::string& dosPath, const OpenFailure& failure) override {
    return failure.dosError != 0 ? PathHint(env_, dosPath, failure.dosError) : std::string();
  }

 private:
  const Environment& env_;
  Clock& clock_;
};

}  // namespace

std::unique_ptr<ShowHost> MakePosixShowHost(const Environment& env, Clock& clock) {
  return std::make_unique<PosixShowHost>(env, clock);
}

}  // namespace talmo
