#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_status_posix.h"
#include "platform/file_view.h"

namespace talmo {

FileView::~FileView() {
  if (at_) munmap(const_cast<void*>(at_), length_);
}

FileView::FileView(FileView&& other) noexcept
    : at_(std::exchange(other.at_, nullptr)), length_(std::exchange(other.length_, 0)) {}

FileView& FileView::operator=(FileView&& other) noexcept {
  if (this != &other) {
    FileView gone(std::move(*this));
    at_ = std::exchange(other.at_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

FileView MapForReading(const DosFile& file, size_t length) {
  struct stat info {};
  if (length == 0 || !file.IsOpen() || FileStatus(file.Descriptor(), &info) != 0 ||
      !S_ISREG(info.st_mode) || info.st_size < 0 || static_cast<uint64_t>(info.st_size) < length)
    return {};
  // Private, so that nothing the program does could reach the file; populated at once, so that
  // the pass over it takes no fault per page.
  void* at = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.Descriptor(), 0);
  if (at == MAP_FAILED) return {};
  return FileView(at, length);
}

namespace {

// Set once before the handler is installed and only read by it: a signal handler can reach
// nothing else.
const char* gShrunkMessage = "";

extern "C" void EndOnBusError(int) {
  // Only calls that are safe in a signal handler.
  [[maybe_unused]] ssize_t written = write(2, gShrunkMessage, strlen(gShrunkMessage));
  _exit(2);
}

}  // namespace

void EndOnShrunkMappedFiles(const char* message) {
  gShrunkMessage = message;
  struct sigaction action {};
  action.sa_handler = EndOnBusError;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

}  // namespace talmo
