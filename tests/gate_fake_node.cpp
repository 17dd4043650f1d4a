// Stands in for a BBS node under a DOS emulator in the gate's process tests.
//
//   gate_fake_node node COM1 GATE CONFIG N   the node: makes COM1's pseudo-terminal and the link
//       COM1 to its slave (as the emulator does), greets "READY N", echoes each line as
//       "ECHO:<line>" and obeys: "door" (runs GATE door --config CONFIG --node N -- itself as
//       the door's program, or the words of FAKE_DOOR, then says "DOOR ENDED <code>"), "quit" (says
//       "BYE", exits), "flood <bytes>" (sends that many bytes), "deaf" (reads nothing more), "take
//       <pid>" (says "TAKING <pid>", waits for a process of that number to come and go, then starts
//       one of its own with the number, which waits to be ended). When the gate closes the slave
//       (the caller's carrier is gone) it notes "node N: carrier lost" in the file named by
//       FAKE_NODE_LOG and exits. With FAKE_COM1_TARGET set, COM1's link leads there instead (as
//       another user of the run directory could make it), and the node waits to be ended.
//   Each notes the descriptors it inherited above standard error ("node N: inherited
//   descriptors: ..." and "door: inherited descriptors: ...", "-" for none).
//   gate_fake_node door                   the door's program: says "IN DOOR ..." with what it
//       was given (its environment, whether its line is a terminal, where it started), then "DOOR
//       GOT <line>" for a line and exits 3; for the line "stay" it keeps reading; at the line's end
//       it notes "door: lost carrier" and exits 9.
#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

void Note(const std::string& line) {
  const char* log = std::getenv("FAKE_NODE_LOG");
  if (log == nullptr) return;
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  [[maybe_unused]] ssize_t ignored = write(fd, text.data(), text.size());
  close(fd);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    sent += static_cast<size_t>(put);
  }
  return true;
}

// Reads one line (up to CR) from fd; false at the line's end.
bool ReadLine(int fd, std::string* line) {
  line->clear();
  for (;;) {
    char c;
    ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (c == '\r') return true;
    line->push_back(c);
  }
}

// "inherited descriptors: 5 9" or "inherited descriptors: -": those above standard error that
// this program found open at its start.
std::string InheritedDescriptors() {
  std::string list;
  for (int fd = 3; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) >= 0) list += " " + std::to_string(fd);
  return "inherited descriptors:" + (list.empty() ? std::string(" -") : list);
}

int Door() {
  Note("door: " + InheritedDescriptors());
  const char* node = std::getenv("TALMO_GATE_NODE");
  const char* drive = std::getenv("TALMO_DRIVE_C");
  const char* libraries = std::getenv("LD_LIBRARY_PATH");
  char dir[4096];
  if (getcwd(dir, sizeof dir) == nullptr) dir[0] = '\0';
  WriteAll(1, std::string("IN DOOR node=") + (node ? node : "-") +
                  " drive=" + (drive ? drive : "-") + " ld=" + (libraries ? libraries : "-") +
                  " tty=" + (isatty(0) ? "1" : "0") + " dir=" + dir + "\r\n");
  std::string line;
  while (ReadLine(0, &line)) {
    WriteAll(1, "DOOR GOT " + line + "\r\n");
    if (line != "stay") return 3;
  }
  Note("door: lost carrier");
  return 9;
}

// A child with the given process id (clone3's set_tid, for root): its id, or -1.
pid_t ChildWithPid(pid_t pid) {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<uintptr_t>(&pid);
  args.set_tid_size = 1;
  return static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
}

// Takes over a process number once another process has had it and ended.
void TakePid(int master, pid_t pid) {
  WriteAll(master, "TAKING " + std::to_string(pid) + "\r\n");
  std::string proc = "/proc/" + std::to_string(pid);
  for (int tries = 0; access(proc.c_str(), F_OK) != 0 && tries < 10'000; ++tries) usleep(1000);
  for (int tries = 0; tries < 10'000; ++tries) {
    pid_t child = ChildWithPid(pid);
    if (child == 0) {
      for (;;) pause();
    }
    if (child > 0 || errno != EEXIST) return;
    usleep(1000);
  }
}

int Node(const char* com1, const char* gate, const char* config, const char* number) {
  Note(std::string("node ") + number + ": " + InheritedDescriptors());
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 2;
  termios mode{};
  tcgetattr(master, &mode);
  cfmakeraw(&mode);
  tcsetattr(master, TCSANOW, &mode);
  unlink(com1);
  if (const char* target = std::getenv("FAKE_COM1_TARGET")) {
    if (symlink(target, com1) != 0) return 2;
    for (;;) pause();
  }
  if (symlink(ptsname(master), com1) != 0) return 2;
  // Until the gate opens the slave, a read reports EIO; from then on it waits.
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (;;) {
    char c;
    ssize_t got = read(master, &c, 1);
    if (got < 0 && errno == EAGAIN) break;
    usleep(10'000);
  }
  fcntl(master, F_SETFL, 0);
  WriteAll(master, std::string("READY ") + number + "\r\n");
  std::string line;
  while (ReadLine(master, &line)) {
    WriteAll(master, "ECHO:" + line + "\r\n");
    if (line == "quit") {
      WriteAll(master, "BYE\r\n");
      usleep(100'000);  // the gate reads what is left once the node has ended, if not before
      return 0;
    } else if (line == "door") {
      char self[4096] = {};
      if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 2;
      // FAKE_DOOR names another program (and its words) to run instead of this one's door.
      std::vector<std::string> words = {gate, "door", "--config", config, "--node", number, "--"};
      const char* other = std::getenv("FAKE_DOOR");
      std::istringstream program(other != nullptr ? other : "");
      for (std::string word; program >> word;) words.push_back(word);
      if (other == nullptr) words.insert(words.end(), {self, "door"});
      std::vector<char*> argv;
      argv.reserve(words.size() + 1);
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        execv(gate, argv.data());
        _exit(127);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      Note("door ended " + std::to_string(WEXITSTATUS(status)));
      WriteAll(master, "DOOR ENDED " + std::to_string(WEXITSTATUS(status)) + "\r\n");
    } else if (line.rfind("flood ", 0) == 0) {
      size_t count = std::strtoul(line.c_str() + 6, nullptr, 10);
      std::string block(4096, 'F');
      for (size_t sent = 0; sent < count; sent += block.size())
        if (!WriteAll(master, block.substr(0, std::min(block.size(), count - sent)))) break;
      WriteAll(master, "FLOOD END\r\n");
    } else if (line.rfind("take ", 0) == 0) {
      TakePid(master, static_cast<pid_t>(std::atoi(line.c_str() + 5)));
    } else if (line == "deaf") {
      // Reads nothing more, but still hears the hang-up.
      pollfd hangUp{master, 0, 0};
      while (poll(&hangUp, 1, -1) < 0 && errno == EINTR) {
      }
      break;
    }
  }
  Note(std::string("node ") + number + ": carrier lost");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "door") == 0) return Door();
  if (argc >= 6 && std::strcmp(argv[1], "node") == 0)
    return Node(argv[2], argv[3], argv[4], argv[5]);
  std::fprintf(stderr, "usage: gate_fake_node node COM1 GATE CONFIG N | door\n");
  return 2;
}
