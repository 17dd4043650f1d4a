// A read-only view of the start of an open file, mapped rather than copied: a pass over a whole
// file then reads the host's cached pages where they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/dosfile.h"

namespace talmo {

class FileView {
 public:
  FileView() = default;
  FileView(const void* at, size_t length) : at_(at), length_(length) {}
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  FileView(FileView&& other) noexcept;
  FileView& operator=(FileView&& other) noexcept;

  // Empty where the file could not be mapped.
  std::span<const uint8_t> Bytes() const { return {static_cast<const uint8_t*>(at_), length_}; }

 private:
  const void* at_ = nullptr;
  size_t length_ = 0;
};

// Maps the first length bytes of a regular file open for reading. An empty view where there is
// nothing to map, where the file is not a regular one (a pipe, a device), where it now holds
// fewer bytes than that, or where the host refuses: the caller reads the file instead.
FileView MapForReading(const DosFile& file, size_t length);

// A mapped file that another program cuts short faults where its pages were: from now on such a
// fault ends the program at once with exit code 2 and message (a line) on standard error,
// instead of a bare "Bus error". For programs that only read, and so have nothing to put back.
void EndOnShrunkMappedFiles(const char* message);

}  // namespace talmo
