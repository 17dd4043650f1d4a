// The local console on host descriptors: a terminal (raw mode for the run, restored at every
// end) or a pipe, or nothing at all (headless).
#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_device.h"
#include "platform/sys.h"
#include "platform/waiter.h"

namespace talmo {

// A descriptor the device owns (the SysOp's watch window), its own opening of the terminal on
// standard output, or (where that cannot be opened again) the shared opening for the time of each
// write, is written without blocking: what the terminal does not take at once is held,
// up to a bound, and written as it reads again; past the bound the console's copy is dropped
// until it reads again, and then a notice says so. The caller's session never waits for the
// SysOp's terminal.
class PosixConsoleDevice : public ConsoleDevice, public HeldOutput {
 public:
  PosixConsoleDevice() = default;
  ~PosixConsoleDevice() override;
  // Uses these descriptors from now on (-1 for none); the device does not own stdio. What either
  // was found to be already (fstat), when given, spares asking again.
  void Attach(int inputFd, int outputFd, bool ownsDescriptors = false,
              const struct stat* inputInfo = nullptr, const struct stat* outputInfo = nullptr);
  // No console: output is dropped, no keys arrive.
  void Detach();
  // A terminal on a shared output descriptor (the process's standard output) is written from now
  // on through an opening of its own, non-blocking as an owned one is: the flag cannot go on the
  // shared opening for longer than a write, which the shell and the BBS hold too. Where the
  // terminal cannot be opened again (no permission, a multiplexer's master side) the shared
  // opening is made non-blocking for each write alone. The opening is made with the first
  // write, as raw mode is entered with the first use: a console that leaves standard input and
  // output to the caller's link before then never touches them.
  void WriteTerminalWithoutWaiting();

  bool Utf8() const override { return utf8_; }
  // Looked at the first time it is asked: a console that leaves standard output to the caller's
  // link before then never asks.
  bool Terminal() const override;
  int Write(std::string_view bytes) override;
  bool ReadAvailable(std::string* bytes, size_t most) override;
  int InputDescriptor() const override { return inputFd_; }
  // The descriptors the device holds of its own (the watch window, its own opening of the
  // terminal); they are not the parent's to be let go.
  std::vector<int> OwnDescriptors() const;
  void EnterRawMode() override;
  void Restore() override;
  bool TakeRedrawNeeded() override;
  void LeaveCallerLink(int linkDescriptor) override;
  // What LeaveCallerLink does on this host (it knows where the link goes).
  void OnLeaveCallerLink(std::function<void(int)> leave) { leaveCallerLink_ = std::move(leave); }
  int HeldOutputDescriptor() const override;
  void WriteHeldOutput() override;

  // The most output held for a terminal that is not reading; more drops the console's copy.
  static constexpr size_t kHeldLimit = 64 * 1024;

 private:
  // Writes what the descriptor takes now, counting it in done; a DOS error number or 0.
  int WriteOut(std::string_view bytes, size_t* done);
  int WriteHeld();
  // After a drop: when the terminal has room again, the notice is held to go first.
  bool ResumeIfReading();
  // At the end: what is still held gets a short while to go out.
  void DrainHeld();
  // What EnterRawMode and WriteTerminalWithoutWaiting asked for, done at the first use.
  void PrepareTerminal();
  void OpenOwnOutput();

  int inputFd_ = -1;
  int outputFd_ = -1;
  bool owns_ = false;
  // outputFd_ is the device's own opening of a terminal whose shared descriptor it was given.
  bool ownsOutput_ = false;
  // Whether a shared outputFd_ is a file, which never holds a write, or the null device, which
  // needs none: looked at once, at the first write (unless known at attaching), so an output
  // that is never written costs nothing.
  enum class SharedOutput { kUnknown, kNull, kNeverWaits, kMayWait };
  SharedOutput sharedOutput_ = SharedOutput::kUnknown;
  static SharedOutput SharedOutputOf(const struct stat& info);
  bool utf8_ = false;
  mutable bool terminalKnown_ = false;
  mutable bool terminal_ = false;
  // What fstat found the descriptors to be, where the one who attached them knew it.
  std::optional<struct stat> inputInfo_;
  std::optional<struct stat> outputInfo_;
  // The first use after attaching draws the whole screen on a terminal.
  bool firstRedraw_ = false;
  // The terminal went away (its window closed, the line hung up): what is written is dropped.
  bool outputGone_ = false;
  bool rawWanted_ = false;
  bool rawActive_ = false;
  bool ownOutputWanted_ = false;
  std::string held_;
  bool dropping_ = false;
  bool redrawNeeded_ = false;
  // The drop notice goes again after the redraw that follows a resumption.
  bool noticeAfterRedraw_ = false;
  bool noticeAgain_ = false;
  std::function<void(int)> leaveCallerLink_;
  termios saved_{};
};

// Whether the locale asks for UTF-8 (LC_ALL, LC_CTYPE, LANG).
bool LocaleIsUtf8();

// Whether the descriptor is a terminal (and not a pipe, a file or closed).
bool DescriptorIsTerminal(int fd);

// Whether two descriptors reach one file: the same socket, pipe, terminal or file, however
// opened. False when either is closed.
bool DescriptorsReachOneFile(int a, int b);

// The same from what fstat found about each: one socket, pipe or file, or one device however it
// was reached.
bool ReachOneFile(const struct stat& first, const struct stat& second);

// A non-blocking opening of the terminal on fd of the process's own, with the access asked for
// (O_RDWR, O_WRONLY), through the process's record of the descriptor: -1 where the host will
// not open it (errno ENOENT: no such record, as without /proc), or where known (what fd was found
// to be) is no terminal or one whose name opens another terminal (TerminalOpensAgainAsItself).
int OpenTerminalAgain(Sys& sys, int fd, const struct stat& known, int access);
// Whether a terminal's device, opened again, is that same terminal: not the names that lead to
// whichever terminal they mean at the open (the controlling terminal's, the console's, the
// current virtual console's) or to a new one (the pseudo-terminal multiplexer).
bool TerminalOpensAgainAsItself(const struct stat& known);

// Whether any of descriptors reaches one file with any of others, each looked at once.
bool AnyReachesOneOf(const std::vector<int>& descriptors, const std::vector<int>& others);

// Opens the SysOp's watch window named by TALMO_LOCAL for reading and writing, without making it
// the controlling terminal: only a terminal device will do, reached through no symbolic link but
// this user's or root's, and none of the callerDescriptors (the caller's own line). A regular
// file would be overwritten with screen output, a FIFO would hand the door's output back as the
// SysOp's keys. The descriptor, or -1 with *refusal saying why.
int OpenWatchWindow(const std::string& path, const std::vector<int>& callerDescriptors,
                    std::string* refusal);

}  // namespace talmo
