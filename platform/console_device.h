// The local console of the BBS machine: a byte sink for output and a byte source for keys.
// The door's local screen logic sits above this; here are only bytes and the terminal mode.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace talmo {

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // False when headless: no terminal to draw on and no keys can arrive. Asked before every
  // output request, so it is a plain read of what the device keeps up to date.
  bool Present() const { return present_; }
  // True when output in code page 437 must be converted to UTF-8.
  virtual bool Utf8() const = 0;
  // True when the output is a terminal that screen drawing can address (not a pipe or file).
  virtual bool Terminal() const { return Present(); }
  // Writes bytes as they are (already converted); a failure returns the DOS error number.
  virtual int Write(std::string_view bytes) = 0;
  // Appends up to most of the key bytes that have arrived, without waiting; false at end of
  // input. The rest stay with the terminal for a later call.
  virtual bool ReadAvailable(std::string* bytes, size_t most) = 0;
  // The descriptor to wait on for keys, or -1.
  virtual int InputDescriptor() const = 0;
  // Raw mode for the run; Restore puts back what was found (safe to call more than once).
  virtual void EnterRawMode() = 0;
  virtual void Restore() = 0;
  // True once when the terminal no longer shows what was drawn on it: a terminal newly attached,
  // or one that reads again after output for it was dropped. The screen is then drawn whole.
  virtual bool TakeRedrawNeeded() { return false; }
  // A remote session ending before its link opened: the console leaves the place where the
  // caller's link would be, so that the caller sees nothing meant for the SysOp. The descriptor
  // is the link's as the session names it (-1: the usual place).
  virtual void LeaveCallerLink(int /*linkDescriptor*/) {}

 protected:
  bool present_ = false;
};

// A console that records what was written and delivers scripted key bytes, for tests.
class FakeConsoleDevice : public ConsoleDevice {
 public:
  FakeConsoleDevice() { present_ = true; }
  FakeConsoleDevice(const FakeConsoleDevice&) = delete;
  FakeConsoleDevice& operator=(const FakeConsoleDevice&) = delete;
  bool Utf8() const override { return utf8; }
  bool Terminal() const override { return present && terminal; }
  int Write(std::string_view bytes) override {
    if (failWrites) return 101;
    ++writes;
    written.append(bytes);
    return 0;
  }
  bool ReadAvailable(std::string* bytes, size_t most) override {
    const size_t taken = std::min(most, pendingKeys.size());
    bytes->append(pendingKeys, 0, taken);
    pendingKeys.erase(0, taken);
    for (size_t i = 0; !endlessKeys.empty() && taken + i < most; ++i)
      *bytes += endlessKeys[(endlessAt++) % endlessKeys.size()];
    // As with a pipe, the end shows once what came before it has been read.
    return !endOfInput || !pendingKeys.empty();
  }
  int InputDescriptor() const override { return -1; }
  void EnterRawMode() override { raw = true; }
  void Restore() override {
    raw = false;
    ++restores;
  }
  void LeaveCallerLink(int linkDescriptor) override {
    ++callerLinkLeaves;
    leftLinkDescriptor = linkDescriptor;
    // What was written so far stays where the caller's link would be.
    written += "<left the caller's link>";
  }

  // Set by tests at any time: the device's own flag under a public name.
  bool& present = present_;
  bool utf8 = false;
  // A plain byte sink unless a test asks for a drawable terminal.
  bool terminal = false;
  bool failWrites = false;
  bool endOfInput = false;
  bool raw = false;
  int restores = 0;
  int callerLinkLeaves = 0;
  int leftLinkDescriptor = -2;
  std::string written;
  // How many Write calls there were.
  int writes = 0;
  std::string pendingKeys;
  // Typed over and over after pendingKeys, without end, as by a program piped in.
  std::string endlessKeys;
  size_t endlessAt = 0;
};

}  // namespace talmo
