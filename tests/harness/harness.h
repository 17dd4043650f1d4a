// Drives the real door program as a BBS would: a temporary BBS directory, a command line, an
// environment, the caller on a link and, optionally, the SysOp's local console on a
// pseudo-terminal. Both screens are interpreted by libvterm (a real terminal emulator).
//
//   DoorRun door({.args = {"/C1", "/N:NEW_CALLER"}, .link = Link::kSocketPair});
//   InstallBbs(door, Bbs{.users = {{.name = "NEW CALLER"}}});  // bbs.h; or door.WriteFile(...)
//   ASSERT_TRUE(door.Start()) << door.Error();
//   ASSERT_TRUE(door.caller.WaitFor("[1] ANSI Color")) << door.Dump();
//   door.caller.Send("1");                         // keys from the caller (local.Send: SysOp's)
//   ASSERT_TRUE(door.caller.WaitFor("[■ PAUSE ■]")) << door.Dump();
//   auto at = door.caller.screen().Find("PAUSE");  // cells: text, colour, attributes
//   EXPECT_EQ(door.caller.screen().At(at->first, at->second).PcForeground(), 15);
//   door.caller.Close();                           // the caller hangs up (or door.Signal(SIGTERM))
//   ASSERT_TRUE(door.local.WaitFor("Carrier Dropped.")) << door.Dump();
//   EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
//   EXPECT_TRUE(door.local.ModesRestored());
//   EXPECT_EQ(door.ReadFile(kSysopLog), "...");   // files stay until the DoorRun goes
//
// Where things sit: a link on standard input/output (the default) or on the descriptor named by
// TALMO_LINK_FD (linkOnStdio false). The local console is a pseudo-terminal on standard
// input/output when the link is not there (local sessions too), and a pseudo-terminal named by
// TALMO_LOCAL when it is. The serial link is a pseudo-terminal pair whose door end is named by
// TALMO_COM1. Drive C: is the BBS directory (TALMO_DRIVE_C). TCP is a loopback connection; the
// caller's side strips telnet commands before its screen sees them (Received() keeps them, Telnet()
// holds them alone).
//
// Character sets: what the door sends the caller is code page 437 and is decoded to Unicode
// (iconv's IBM437) before libvterm reads it, or read as UTF-8 for a caller with callerUtf8; the
// local console is read as UTF-8 when the door runs under a UTF-8 locale (utf8Locale, the default)
// and as code page 437 otherwise. Texts given to WaitFor are UTF-8 ("■" for the byte FEh).
//
// Every wait has a deadline (seconds) and returns false when it passes; nothing is timed.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmo::harness {

// Seconds on the monotonic clock, for the tests' deadlines.
double Now();

// How the caller reaches the door.
enum class Link {
  kNone,        // no caller (a local session, or a remote one with no link at all)
  kSocketPair,  // a UNIX stream socket pair
  kPipePair,    // two pipes, one per direction
  kPty,         // a pseudo-terminal; the door's end is its controlling terminal
  kTcp,         // a TCP connection on 127.0.0.1 (the door speaks telnet on it)
  kSerialPty,   // a pseudo-terminal pair opened by the door itself through TALMO_COM1
};

// One cell of a screen, as libvterm holds it.
struct Cell {
  std::string text;     // UTF-8, empty for a blank cell
  int foreground = -1;  // ANSI colour index 0-15, -1 for the default colour
  int background = -1;  // ANSI colour index 0-15, -1 for the default colour
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  // The PC text colour (0-15) this cell shows: ANSI order mapped to PC order, bold as bright;
  // the default foreground counts as light grey (7).
  int PcForeground() const;
  // The PC background colour (0-7), the default counting as black.
  int PcBackground() const;
};

// A terminal screen interpreted by libvterm, with the lines that scrolled off its top kept.
class Screen {
 public:
  enum class Charset { kCp437, kUtf8 };
  Screen(int rows, int columns, Charset charset);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Interprets bytes from the door.
  void Feed(std::string_view bytes);
  // Text of one row (0-based), trailing blanks cut.
  std::string Row(int row) const;
  // All rows, one per line.
  std::string Text() const;
  // The lines that scrolled off the top, oldest first.
  const std::vector<std::string>& Scrollback() const { return scrollback_; }
  // Whether the text appears on one row of the screen or of the scrollback.
  bool Contains(std::string_view text) const;
  // Where the text starts on the screen (row, column), if it is there.
  std::optional<std::pair<int, int>> Find(std::string_view text) const;
  Cell At(int row, int column) const;
  std::pair<int, int> Cursor() const;
  // What the terminal answers on its own (cursor reports and the like), taken once.
  std::string TakeAnswers();

 private:
  struct Vt;
  std::string pendingUtf8_;
  std::unique_ptr<Vt> vt_;
  Charset charset_;
  int rows_;
  int columns_;
  std::vector<std::string> scrollback_;
  std::string answers_;
};

class DoorRun;

// One side of the door as a person sees it: the caller or the SysOp at the local console.
class Endpoint {
 public:
  // Whether this side is connected to the door.
  bool Present() const { return writeFd_ >= 0 || readFd_ >= 0; }
  // Sends keys (raw bytes) to the door.
  bool Send(std::string_view bytes);
  // Sends bytes as a caller who never reads does: nothing the door sends is taken meanwhile.
  // Stops when the door has taken nothing for stallSeconds; returns how many bytes went.
  size_t SendUnread(std::string_view bytes, double stallSeconds);
  // Waits until the text is on this screen (or scrolled off it).
  bool WaitFor(std::string_view text, double seconds = kDefaultDeadline);
  // Waits until the bytes have arrived, counting from the offset into Received().
  bool WaitForBytes(std::string_view bytes, size_t from = 0, double seconds = kDefaultDeadline);
  // Reads for a while: until nothing has arrived for quietSeconds (or the deadline).
  void Settle(double quietSeconds = 0.3, double seconds = kDefaultDeadline);
  // Hangs up this side (closes its descriptors).
  void Close();
  // Every byte the door sent this side, as sent.
  const std::string& Received() const { return received_; }
  // Telnet commands the door sent (TCP only), as sent.
  const std::string& Telnet() const { return telnet_; }
  Screen& screen() { return *screen_; }
  // Whether the door's side has gone (end of file or hang-up).
  bool Ended() const { return ended_; }
  // The terminal modes of a pseudo-terminal side, as they are now.
  std::optional<termios> Modes() const;
  // The terminal modes a pseudo-terminal side had before the door started.
  std::optional<termios> InitialModes() const { return initialModes_; }
  // Whether a pseudo-terminal side has the modes back that it had before the door started.
  bool ModesRestored() const;
  // Whether a pseudo-terminal side is in raw mode now (no line editing, no echo).
  bool InRawMode() const;
  // A readable dump of the screen and the last bytes received, for failure messages.
  std::string Dump() const;
  // Stops taking what the door sends this side (a SysOp's terminal that stalls), and takes it
  // again; a pseudo-terminal side's device name, for filling its output queue.
  void StopReading() { reading_ = false; }
  void ResumeReading() { reading_ = true; }
  const std::string& PtyName() const { return ptyName_; }

  static constexpr double kDefaultDeadline = 20.0;

 private:
  friend class DoorRun;
  void Take(std::string_view bytes);
  // Becomes the master of a new pseudo-terminal; the slave and its name are the door's.
  bool AttachPty(int rows, int columns, int* slave, std::string* name);

  DoorRun* owner_ = nullptr;
  int readFd_ = -1;
  int writeFd_ = -1;
  bool isPty_ = false;
  bool telnetMode_ = false;
  bool ended_ = false;
  bool answerQueries_ = true;
  bool reading_ = true;
  std::string ptyName_;
  std::string received_;
  std::string telnet_;
  int telnetState_ = 0;
  std::unique_ptr<Screen> screen_;
  std::optional<termios> initialModes_;
};

// The door's start: command line, links, environment and files.
struct DoorOptions {
  std::vector<std::string> args = {};
  // The program to start; empty for the door under test (TalmoProgram()).
  std::string program = "";
  Link link = Link::kNone;
  // The link on standard input/output; false puts it on descriptor 3, named by TALMO_LINK_FD.
  bool linkOnStdio = true;
  // Whether TALMO_LINK_FD names descriptor 3; false leaves that to the program (a BBS that
  // names the descriptor in DOOR32.SYS, a wrapper script).
  bool linkFdNamed = true;
  // A pseudo-terminal as the local console (where it goes: see the top of this file); false
  // leaves the console on /dev/null (local sessions) or headless (link on stdio).
  bool localConsole = true;
  // LC_ALL=C.UTF-8 for the door; false gives LC_ALL=C.
  bool utf8Locale = true;
  // The caller's terminal answers queries (a cursor position report) as a real one does.
  bool answerQueries = true;
  // Standard error on the caller's link too, as a BBS that hands a door one socket makes it;
  // Stderr() is then empty.
  bool stderrOnLink = false;
  // The door inherits copies of the caller's ends of the link (descriptors 9 and 10), as a BBS
  // that forgot to close them leaves them: only a door that lets them go sees the caller hang up.
  bool callerEndsLeaked = false;
  // The caller's terminal reads what it receives as UTF-8 (a terminal of today) rather than as
  // code page 437 (a BBS terminal program).
  bool callerUtf8 = false;
  // Extra environment variables; the door starts with a small clean environment otherwise.
  std::map<std::string, std::string> environment = {};
  // Files written into the BBS directory before the start: relative name, contents.
  std::map<std::string, std::string> files = {};
  int rows = 25;
  int columns = 80;
  // Changes the serial line's modes before the door opens it (speed, character format); the
  // line starts raw, as a serial line is.
  std::function<void(termios&)> serialModes = nullptr;
};

// One run of the door, from its start to its exit; the directory is removed at the end.
class DoorRun {
 public:
  explicit DoorRun(DoorOptions options);
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  // The BBS directory the door starts in (its current directory), without a final slash.
  const std::string& Dir() const { return dir_; }
  // A path inside the BBS directory.
  std::string Path(std::string_view relative) const;
  void WriteFile(std::string_view relative, std::string_view contents);
  std::string ReadFile(std::string_view relative) const;
  bool FileExists(std::string_view relative) const;
  // The sample data of a fresh Renegade 1.25 installation under RENEGADE\ (drive C: is the BBS
  // directory) and a TALMO.CFG that names it, passing to level B. False when the shared
  // fixtures are not there. (bbs.h builds older-layout host files instead.)
  bool InstallSampleBbs();

  // Starts the program; false (with Error()) when the links could not be made.
  bool Start();
  pid_t Pid() const { return pid_; }
  // The door's peak resident size so far, while it runs, in KiB (0 when it cannot be read).
  long PeakResidentKiBSoFar() const;
  bool Running() const { return pid_ > 0 && !exited_; }
  void Signal(int signal);
  // Waits for the exit: its code, 128 + the signal that ended it, or -1 when the deadline
  // passed (the door is then killed).
  int WaitExit(double seconds = Endpoint::kDefaultDeadline);
  // The door's peak resident set size in KiB, once it has exited.
  long PeakResidentKiB() const { return exited_ ? usage_.ru_maxrss : -1; }
  // What the door wrote to standard error.
  std::string Stderr() const;
  const std::string& Error() const { return error_; }
  // Both screens and standard error, for failure messages.
  std::string Dump() const;
  const DoorOptions& Options() const { return options_; }
  // The options to change before Start(), for a start that needs Dir() (a program or an
  // argument inside the BBS directory).
  DoorOptions& Options() { return options_; }

  Endpoint caller;
  Endpoint local;

  // Reads whatever is waiting on every side, waiting at most timeoutMillis for the first byte.
  void Pump(int timeoutMillis);

 private:
  void Reap(bool block);

  DoorOptions options_;
  std::string root_;
  std::string dir_;
  std::string error_;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  rusage usage_{};
  bool exited_ = false;
  int status_ = 0;
  std::vector<int> keptFds_;  // pseudo-terminal ends kept open so the master never sees a hang-up
};

// The talmo program under test.
std::string TalmoProgram();

}  // namespace talmo::harness
