// Process-level figures of the real door: start-up to the first byte on the caller's link, CPU
// and wake-ups while it waits for a key, time from the caller hanging up to the door's exit in
// every link mode, and peak resident size. Prints one row per figure: name, ours, reference.
//
// Usage: procbench TALMO ONEBYTE
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double NowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

enum class Link { kSocket, kPipe, kPty };

struct Child {
  pid_t pid = -1;
  int callerRead = -1;   // what the door sends
  int callerWrite = -1;  // keys to the door
};

// A sample BBS directory the door can start in: TALMO.CFG and a classic RENEGADE.DAT.
std::string MakeBbsDirectory() {
  char pattern[] = "/tmp/talmo-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::ofstream(dir + "/TALMO.CFG") << "" << dir << "/\r\nB\r\nC\r\nY\r\n";
  std::ofstream dat(dir + "/renegade.dat", std::ios::binary);
  std::string block(9471, '\0');
  dat.write(block.data(), static_cast<std::streamsize>(block.size()));
  return dir;
}

Child Start(const std::string& program, const std::vector<std::string>& args, Link link,
            const std::string& dir) {
  Child child;
  int doorIn = -1, doorOut = -1;
  int master = -1;
  if (link == Link::kSocket) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    child.callerRead = child.callerWrite = sv[0];
    doorIn = doorOut = sv[1];
  } else if (link == Link::kPipe) {
    int toDoor[2], fromDoor[2];
    if (pipe(toDoor) != 0 || pipe(fromDoor) != 0) std::exit(2);
    child.callerWrite = toDoor[1];
    child.callerRead = fromDoor[0];
    doorIn = toDoor[0];
    doorOut = fromDoor[1];
  } else {
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::exit(2);
    child.callerRead = child.callerWrite = master;
    doorIn = doorOut = slave;
  }
  child.pid = fork();
  if (child.pid == 0) {
    if (link == Link::kPty) setsid();
    dup2(doorIn, 0);
    dup2(doorOut, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (doorIn >= 0) close(doorIn);
  if (doorOut >= 0 && doorOut != doorIn) close(doorOut);
  return child;
}

// Reads what arrives until nothing has come for quietSeconds; returns the bytes.
std::string ReadUntilQuiet(int fd, double quietSeconds, double limitSeconds) {
  std::string got;
  double start = NowSeconds();
  while (NowSeconds() - start < limitSeconds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(quietSeconds * 1000)) <= 0) break;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

void CloseCaller(Child& child) {
  if (child.callerRead >= 0) close(child.callerRead);
  if (child.callerWrite >= 0 && child.callerWrite != child.callerRead) close(child.callerWrite);
  child.callerRead = child.callerWrite = -1;
}

int WaitExit(Child& child, double limitSeconds, rusage* usage) {
  double start = NowSeconds();
  int status = 0;
  while (NowSeconds() - start < limitSeconds) {
    pid_t done = wait4(child.pid, &status, WNOHANG, usage);
    if (done == child.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    usleep(200);
  }
  kill(child.pid, SIGKILL);
  waitpid(child.pid, &status, 0);
  return -1;
}

// On-CPU nanoseconds and context switches (each one a wake-up of a sleeping process).
void ReadSchedule(pid_t pid, double* cpuMillis, long* switches) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  sched >> ns;
  *cpuMillis = static_cast<double>(ns) / 1e6;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  *switches = 0;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      *switches += std::atol(line.substr(line.find(':') + 1).c_str());
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double TimeToFirstByte(const std::string& program, const std::vector<std::string>& args,
                       const std::string& dir) {
  double start = NowSeconds();
  Child child = Start(program, args, Link::kSocket, dir);
  pollfd p{child.callerRead, POLLIN, 0};
  poll(&p, 1, 5000);
  double elapsed = NowSeconds() - start;
  CloseCaller(child);
  WaitExit(child, 5, nullptr);
  return elapsed * 1000;
}

void Row(const char* figure, double ours, double reference, const char* goal) {
  if (reference > 0)
    std::printf("%-34s %10.3f %10.3f %7.2f  %s\n", figure, ours, reference, ours / reference, goal);
  else
    std::printf("%-34s %10.3f %10s %7s  %s\n", figure, ours, "-", "-", goal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: procbench TALMO ONEBYTE\n");
    return 2;
  }
  std::string talmo = argv[1], onebyte = argv[2];
  std::string dir = MakeBbsDirectory();
  // A remote caller on the link driver, no name known: the door waits at the display-mode menu.
  const std::vector<std::string> remote = {"/C1"};

  std::vector<double> ours, reference;
  for (int i = 0; i < 30; ++i) {
    ours.push_back(TimeToFirstByte(talmo, remote, dir));
    reference.push_back(TimeToFirstByte(onebyte, {}, dir));
  }
  Row("start-up to first byte (ms)", Median(ours), Median(reference), "<= 2x");

  {
    Child child = Start(talmo, remote, Link::kSocket, dir);
    ReadUntilQuiet(child.callerRead, 0.5, 5);
    double cpuBefore, cpuAfter;
    long switchesBefore, switchesAfter;
    ReadSchedule(child.pid, &cpuBefore, &switchesBefore);
    // The door waits for the caller's key; nothing should run meanwhile.
    ReadUntilQuiet(child.callerRead, 10.0, 10.0);
    ReadSchedule(child.pid, &cpuAfter, &switchesAfter);
    Row("idle 10 s: CPU (ms)", cpuAfter - cpuBefore, 20, "< 2 ms");
    Row("idle 10 s: wake-ups", static_cast<double>(switchesAfter - switchesBefore), 780, "<= 10");
    CloseCaller(child);
    rusage usage{};
    WaitExit(child, 10, &usage);
    Row("peak resident size, waiting (MiB)", static_cast<double>(usage.ru_maxrss) / 1024.0, 1.6,
        "< 4 MiB");
  }

  const struct {
    Link link;
    const char* name;
  } links[] = {{Link::kSocket, "hang-up, socket (ms)"},
               {Link::kPipe, "hang-up, pipe pair (ms)"},
               {Link::kPty, "hang-up, pseudo-terminal (ms)"}};
  for (const auto& mode : links) {
    std::vector<double> times;
    int code = 0;
    for (int i = 0; i < 5; ++i) {
      Child child = Start(talmo, remote, mode.link, dir);
      ReadUntilQuiet(child.callerRead, 0.3, 5);
      double start = NowSeconds();
      CloseCaller(child);
      code = WaitExit(child, 10, nullptr);
      times.push_back((NowSeconds() - start) * 1000);
    }
    Row(mode.name, Median(times), 0, code == 0 ? "< 50 ms" : "< 50 ms (exit code not 0!)");
  }
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
