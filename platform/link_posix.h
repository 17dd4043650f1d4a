// The caller link on host descriptors: the connection the BBS hands the door (standard input and
// output, or the descriptor in TALMO_LINK_FD) — a pseudo-terminal, a socket or a pair of pipes.
// The comm layer's send buffer is written out without blocking; carrier lasts until the link
// reports end of file, hang-up or an error. A TCP socket speaks telnet unless TALMO_TELNET says
// otherwise. The serial device (serial_posix.h) is the same kind of link with modem lines.
#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/comm_device.h"
#include "platform/environment.h"
#include "platform/sys.h"
#include "platform/telnet.h"
#include "platform/waiter.h"

namespace talmo {

// How a connection the door was handed is taken over; the plain form (a serial device the
// door opened itself, a test's line) takes none of it.
struct LinkOpening {
  // Raw mode on a terminal is set discarding what the caller typed before.
  bool discardTypedAhead = false;
  // A terminal is read and written through an opening of the door's own, non-blocking from
  // the start, so that the flags of the opening the BBS shares are never touched; where the
  // host will not open it again, the shared opening is made non-blocking for the run.
  bool ownTerminalOpening = false;
  // The waiter whose waits end what a quiet read has found (nullptr: every read asks the line).
  const Waiter* waiter = nullptr;
};

class PosixLinkDevice : public CommDevice {
 public:
  // What the descriptors are; shown in the identification text.
  enum class Kind : uint8_t { kTerminal, kSocket, kTcpSocket, kPipe, kOther };

  // Takes the descriptors over for the run: non-blocking (a socket is read and written without
  // waiting instead, its shared flags left alone), and raw mode on a terminal. Without a telnet
  // choice, a TCP socket speaks telnet and anything else does not. readInfo, when given, is what
  // readFd and writeFd were found to be already.
  PosixLinkDevice(Sys& sys, int readFd, int writeFd, std::string name, std::optional<bool> telnet,
                  const struct stat* readInfo = nullptr, const struct stat* writeInfo = nullptr,
                  LinkOpening opening = {});
  ~PosixLinkDevice() override;

  bool TypedAheadDiscarded() const override { return typedAheadDiscarded_; }
  bool DoublesByte255() const override { return telnet_; }
  std::string OpeningBytes() override;
  size_t WriteOut(std::string_view bytes) override;
  size_t ReadIn(char* out, size_t max, SendBuffer& answers) override;
  void ReadAfresh() override { quietRead_ = false; }
  bool Carrier() override;
  void DropLine() override;
  std::string Identification() override;
  int ReadDescriptor() const override { return lost_ ? -1 : readFd_; }
  int WriteDescriptor() const override { return lost_ ? -1 : writeFd_; }
  void Release() override;
  void Deinitialise() override;

  Kind kind() const { return kind_; }
  bool telnet() const { return telnet_; }

 protected:
  // The link is gone: nothing more is read, output is dropped.
  void MarkLost();
  bool lost() const { return lost_; }
  // Closes the descriptors after the release (the link is given up), and any standard
  // descriptor that is the same connection.
  void CloseDescriptors();
  bool SameFile(int a, int b);

  Sys& sys_;
  int readFd_;
  int writeFd_;
  std::string name_;

 private:
  Kind kind_ = Kind::kOther;
  bool telnet_ = false;
  TelnetFilter filter_;
  // What one read brings, before and after the telnet filter; kept for the run, so that reading
  // takes no memory of its own.
  std::string raw_;
  std::string data_;
  std::string replies_;
  bool Socket() const { return kind_ == Kind::kSocket || kind_ == Kind::kTcpSocket; }

  // The last read found nothing, and no wait has come since.
  bool QuietReadFresh() const;
  void NoteQuietRead();

  bool lost_ = false;
  // The last read found nothing waiting, which a line that hung up would not: the carrier test
  // after it needs to ask no more, once. With a waiter, the finding stands for the reads after
  // it too, until the door writes to the caller, waits, or looks at the line again (a key that
  // comes meanwhile makes the next wait's poll return, and the read after it takes the key). A
  // raw mode set discarding what was typed counts as such a read.
  bool quietRead_ = false;
  bool quietReadAnsweredCarrier_ = false;
  // The waiter's count of waits at that read.
  uint64_t quietReadWaits_ = 0;
  const Waiter* waiter_ = nullptr;
  // The BBS's descriptors, while the link is read and written through an opening of its own
  // (readFd_ and writeFd_); -1 otherwise.
  int sharedReadFd_ = -1;
  int sharedWriteFd_ = -1;
  bool released_ = false;
  bool closed_ = false;
  int savedReadFlags_ = -1;
  int savedWriteFlags_ = -1;
  bool rawApplied_ = false;
  bool typedAheadDiscarded_ = false;
  termios savedMode_{};
};

// Raw mode for a link or serial line: no line editing, echo, signals or translation; speed and
// character format (size, parity, stop bits) are left as they were.
termios RawLineMode(const termios& mode);

// What a descriptor is, as far as the link cares; a terminal's modes go to *mode when it is given.
// info, when given, is what the descriptor was found to be already.
PosixLinkDevice::Kind LinkKindOf(Sys& sys, int fd, termios* mode = nullptr,
                                 const struct stat* info = nullptr);

// What the standard descriptors (0, 1, 2) were at the start, one fstat each. One that was closed
// then got /dev/null and is noted as closed, with no facts about it.
struct StandardFiles {
  bool open[3] = {false, false, false};
  struct stat info[3] = {};
  // The facts about fd, or nullptr for one above the three or one found closed.
  const struct stat* Info(int fd) const {
    return fd >= 0 && fd < 3 && open[fd] ? &info[fd] : nullptr;
  }
  // Whether standard input and output were open, that is whether a link on them can answer.
  bool StandardIoOpen() const { return open[0] && open[1]; }
};

// Where the link is: its descriptors and the name shown for it.
struct LinkPlace {
  int readFd = 0;
  int writeFd = 1;
  std::string name = "stdio link";
  bool onStandardIo = true;
  // What readFd and writeFd are (one fstat each, or the start's facts about a standard
  // descriptor).
  struct stat readInfo = {};
  struct stat writeInfo = {};
};

// Finds the link the BBS handed over: TALMO_LINK_FD when it holds a descriptor number, otherwise
// the descriptor a drop file named (-1: none), otherwise standard input and output. Nothing when
// that descriptor is not open: the driver does not answer. A standard descriptor found at the
// start (standard) is not asked about again.
std::optional<LinkPlace> FindPosixLink(Sys& sys, const Environment& env, int descriptor,
                                       const StandardFiles* standard = nullptr);

// Run first thing, before the program opens any descriptor: what the standard descriptors are,
// with /dev/null put on those that were closed, so that no descriptor opened later (a pipe, a
// log) is taken for the link or the console.
StandardFiles TakeStandardFiles(Sys& sys);
// The same where only whether standard input and output were open matters, that is whether a
// link on them can answer.
bool GuardStandardDescriptors(Sys& sys);

// Closes every descriptor above the standard three but those in keep: the link, and whatever the
// program itself holds open at that point. The rest came from the parent; a copy of the caller's
// end of the connection left open by the BBS would keep the door from ever seeing the caller hang
// up. Where the kernel cannot close a range, each open one is closed in turn.
void CloseInheritedDescriptors(Sys& sys, std::vector<int> keep);

// Takes the link over; a TCP socket speaks telnet unless TALMO_TELNET is 0 (1 forces it on). A
// terminal gets an opening of the link's own. waiter: whose waits end a quiet read's answer.
std::unique_ptr<CommDevice> OpenPosixLink(Sys& sys, const Environment& env, const LinkPlace& place,
                                          const Waiter* waiter = nullptr);

}  // namespace talmo
