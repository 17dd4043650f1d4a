// Non-blocking for the length of one write, on an opening that others share.
#pragma once

#include <fcntl.h>

namespace talmo {

// The flag reaches whoever shares the opening (the shell, the BBS), so it is set only while
// this object lives and taken off again at once; an opening already non-blocking is left as it
// is.
class NonBlockingWhileWriting {
 public:
  explicit NonBlockingWhileWriting(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0 && fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK) == 0)
      set_ = true;
  }
  ~NonBlockingWhileWriting() {
    if (set_) fcntl(fd_, F_SETFL, flags_);
  }
  NonBlockingWhileWriting(const NonBlockingWhileWriting&) = delete;
  NonBlockingWhileWriting& operator=(const NonBlockingWhileWriting&) = delete;

 private:
  int fd_;
  int flags_;
  bool set_ = false;
};

}  // namespace talmo
