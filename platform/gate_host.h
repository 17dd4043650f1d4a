// What the telnet gate asks of the host: a TCP listener, pseudo-terminals, the BBS node's
// process, the door's control socket (with a descriptor passed over it) and the door's program.
// Every descriptor it returns is non-blocking and closed on exec unless said otherwise.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace talmo {

// A listening TCP socket on host:port, or -1 with the reason in error.
int ListenTcp(const std::string& host, int port, std::string* error);
// The port a listening socket has (what port 0 became).
int ListeningPort(int listener);
// The next waiting connection (-1 when none is), with the peer as "address:port".
// -1 with error empty when none waits; -1 with the reason when accepting failed (out of
// descriptors, say), which the listener keeps reporting until the cause goes.
int AcceptTcp(int listener, std::string* peer, std::string* error);

// A pseudo-terminal pair of the given size; the slave in raw mode. The slave is left blocking
// (it is handed to a program as its standard input and output).
struct PtyPair {
  int master = -1;
  int slave = -1;
};
bool OpenPtyPair(int rows, int columns, PtyPair* pair, std::string* error);

// Opens a pseudo-terminal's slave by path (the link a BBS's emulator made), in raw mode, never as
// the controlling terminal; -1 with the reason in error when it cannot. The link is in a directory
// other users may write: what it leads to is opened only when it is a pseudo-terminal's slave, and
// notTerminal says when something else is there.
int OpenTerminal(const std::string& path, bool* notTerminal, std::string* error);

// A started program: its process id and a descriptor readable once it has ended.
struct ChildProcess {
  pid_t pid = -1;
  int pidFd = -1;
};
// Starts argv[0] (looked up in PATH) in a session of its own with console as its controlling
// terminal and standard input, output and error; env is its whole environment.
bool StartInSession(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    int console, ChildProcess* child, std::string* error);
// Collects the child if it has ended: true with its wait status.
bool CollectChild(ChildProcess* child, int* status);
// Sends the signal to the child's whole process group (its session's programs).
void SignalGroup(const ChildProcess& child, int signal);
// "exit code 3" or "signal 15".
std::string DescribeStatus(int status);
// The exit code a shell would give for the status: the program's own, or 128 + the signal.
int ExitCodeOf(int status);

// The process's environment as NAME=value texts.
std::vector<std::string> ProcessEnvironment();

// A listening Unix stream socket at path (an old one there is replaced), mode 0666: who may
// use it is decided by PeerIsDescendant, not by the file's mode.
int ListenUnix(const std::string& path, std::string* error);
int AcceptUnix(int listener, std::string* error);  // as AcceptTcp
// Connects to a Unix stream socket (blocking); -1 with the reason in error.
int ConnectUnix(const std::string& path, std::string* error);
// Whether the process at the other end of a Unix socket is ancestor itself or started by it,
// however indirectly.
bool PeerIsDescendant(int socket, pid_t ancestor, pid_t* peer);
// One message, with a descriptor passed along when passFd >= 0.
bool SendMessage(int socket, std::string_view bytes, int passFd);
// Waits up to timeoutMillis for one message; a descriptor that came with it goes to passedFd
// (-1 when none did). False on end of file, error or time-out.
bool ReceiveMessage(int socket, int timeoutMillis, std::string* bytes, int* passedFd);

// Runs a program with line as its standard input and output (standard error is left as it
// is), setting and removing the given variables, and waits for it: its wait status, or -1 with
// the reason in error when it could not start.
int RunOnLine(const std::vector<std::string>& argv, const std::vector<std::string>& set,
              const std::vector<std::string>& unset, int line, std::string* error);

// Small file services of the gate.
bool ReadWholeFile(const std::string& path, std::string* text, std::string* error);
bool IsDirectory(const std::string& path);
bool PathExists(const std::string& path);  // without following a final symbolic link
void RemovePath(const std::string& path);
bool ChangeDirectory(const std::string& path, std::string* error);

// A stream the gate writes without ever waiting for its reader (its log on standard error): a
// pipe or terminal is opened again, non-blocking, on an opening of its own; a socket is written
// with MSG_DONTWAIT; anything else is made non-blocking for each write alone.
struct UnblockedOutput {
  int fd = -1;
  bool own = false;
  bool socket = false;
};
UnblockedOutput OpenUnblockedOutput(int fd);
void CloseUnblockedOutput(UnblockedOutput* output);
// As WriteSome: 0 when nothing can be written now, -1 when the stream is gone.
ssize_t WriteUnblocked(const UnblockedOutput& output, std::string_view bytes);

// Reads and writes that report 0 for "nothing now" and -1 for the end of the descriptor
// (end of file, hang-up, an error).
ssize_t ReadSome(int fd, char* buffer, size_t size);
ssize_t WriteSome(int fd, std::string_view bytes);
void CloseDescriptor(int* fd);
// Marks the descriptor closed on exec and non-blocking.
void MakeNonBlocking(int fd);
// No more reads or writes on a connected socket, so that its peer sees the end at once.
void ShutdownSocket(int fd);

}  // namespace talmo

namespace talmo {

// SIGTERM, SIGINT and SIGHUP ask the gate to end: the descriptor returned becomes readable when one
// has come (TerminationSignalSeen then names it). SIGPIPE is ignored: a failed write is a
// hang-up.
int WatchTerminationSignals();
int TerminationSignalSeen();

}  // namespace talmo
