// What an operation that can fail in a way its caller expects returns (a file that exists but
// cannot be opened, a level the BBS would refuse): success, or the message saying why not, for
// the caller to show or log. The ends of the program are no such failure: they unwind to main as
// ProgramEnd.
#pragma once

#include <string>
#include <utility>

namespace talmo {

class [[nodiscard]] Result {
 public:
  static Result Ok() { return Result(); }
  static Result Failure(std::string message) {
    Result failed;
    failed.failed_ = true;
    failed.message_ = std::move(message);
    return failed;
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Why the operation failed; empty after a success.
  const std::string& message() const { return message_; }

 private:
  Result() = default;
  bool failed_ = false;
  std::string message_;
};

}  // namespace talmo
