// Process-level figures of the real door, each beside its reference measured in the same run:
// start-up to the first byte on the caller's link, the peak resident size at the first question
// and the system calls before the first byte (each on a socket with DOOR32.SYS, a
// pseudo-terminal with DOOR.SYS and a pipe pair), CPU and wake-ups while it waits for a key,
// peak resident size over an interview, the scan of USERS.DAT at three sizes against a plain read
// of the file, and the time from the caller hanging up to the door's exit in every link mode. The
// reference for start-up, waiting, memory and hang-up is ONEBYTE, a minimal program that sends one
// byte and then blocks reading its link, measured the same way. Prints one row per figure: figure,
// ours, reference, ratio, goal.
//
// Usage: procbench TALMO ONEBYTE [--start-up]   (--start-up: the start-up rows alone)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A figure without a reference passes kNoReference; a reference of 0 has no ratio.
constexpr double kNoReference = -1;

void Row(const char* figure, double ours, double reference, const char* goal) {
  if (reference > 0) {
    std::printf("%-34s %10.3f %10.3f %7.2f  %s\n", figure, ours, reference, ours / reference, goal);
  } else if (reference == 0) {
    std::printf("%-34s %10.3f %10.3f %7s  %s\n", figure, ours, reference, "-", goal);
  } else {
    std::printf("%-34s %10.3f %10s %7s  %s\n", figure, ours, "-", "-", goal);
  }
  std::fflush(stdout);
}

// A remote caller with an application on file; the door starts with no local console.
DoorOptions Remote(const std::string& program, Link link) {
  return DoorOptions{
      .args = {"/C1", "/N:NEW_CALLER"}, .program = program, .link = link, .localConsole = false};
}

Bbs OneApplicant() {
  return Bbs{.users = {{.name = "NEW CALLER",
                        .phone = "212-634-5789",
                        .birthDate = "03/15/80",
                        .street = "12 Main Street",
                        .zipCode = "12345-6789"}}};
}

// The three ways a BBS hands the door its caller, each with the drop file that goes with it.
struct StartKind {
  const char* name;
  Link link;
  std::vector<std::string> args;
  bool linkOnStdio;
  // The descriptors the door may write the caller's bytes to: either of standard input and
  // output when they are one terminal, the same line.
  std::vector<int> linkFds;
  std::map<std::string, std::string> environment;
  std::pair<std::string, std::string> dropFile;
};

// DOOR.SYS as a BBS on Linux writes it (lower case, LF only): port on line 1, name on 10,
// minutes on 19, screen lines on 21.
std::string DoorSys() {
  std::string text;
  for (int line = 1; line <= 21; ++line) {
    text += line == 1    ? "COM1:"
            : line == 10 ? "NEW CALLER"
            : line == 19 ? "60"
            : line == 21 ? "24"
                         : "0";
    text += "\n";
  }
  return text;
}

std::vector<StartKind> StartKinds() {
  return {
      {"socket/DOOR32",
       Link::kSocketPair,
       {"/T"},
       false,
       {3},
       {{"TALMO_LINK_FD", ""}},
       {"door32.sys", "2\n3\n38400\nRenegade\n4\nNEW CALLER\n\n20\n45\n1\n1\n"}},
      {"pty/DOOR.SYS", Link::kPty, {"/S"}, true, {0, 1}, {}, {"door.sys", DoorSys()}},
      {"pipes", Link::kPipePair, {"/C1", "/N:NEW_CALLER"}, true, {1}, {}, {}},
  };
}

// The door started as that kind of link has it; the minimal program on the same kind of link,
// always on standard input and output.
DoorOptions StartOptions(const std::string& program, const StartKind& kind, bool reference) {
  DoorOptions options = Remote(program, kind.link);
  if (reference) return options;
  options.args = kind.args;
  options.linkOnStdio = kind.linkOnStdio;
  options.environment = kind.environment;
  if (!kind.dropFile.first.empty()) options.files[kind.dropFile.first] = kind.dropFile.second;
  return options;
}

// From the fork to the first byte on the caller's link, in milliseconds.
double TimeToFirstByte(const DoorOptions& options) {
  DoorRun door(options);
  InstallBbs(door, OneApplicant());
  double start = NowSeconds();
  if (!door.Start()) return -1;
  while (door.caller.Received().empty() && NowSeconds() - start < 10) door.Pump(100);
  double elapsed = NowSeconds() - start;
  door.caller.Close();
  door.WaitExit();
  return elapsed * 1000;
}

// The peak resident size (MiB) once the text is on the caller's screen; negative when it never
// came.
double PeakAt(const DoorOptions& options, const char* text) {
  DoorRun door(options);
  InstallBbs(door, OneApplicant());
  if (!door.Start() || !door.caller.WaitFor(text)) return -1;
  const double mebibytes = static_cast<double>(door.PeakResidentKiBSoFar()) / 1024.0;
  door.caller.Close();
  door.WaitExit();
  return mebibytes;
}

// strace, where it is installed.
std::optional<std::string> StraceProgram() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return std::nullopt;
}

// The system calls the program makes from its exec to its first write to the link, counted
// in a trace by strace (which starts it); negative when the trace holds no such write.
// With TALMO_BENCH_TRACES naming a directory, the trace is kept there as NAME.strace.
long CallsBeforeFirstByte(const std::string& strace, DoorOptions options,
                          const std::vector<int>& linkFds, const std::string& name) {
  char trace[] = "/tmp/procbench-trace-XXXXXX";
  const int traceFd = mkstemp(trace);
  if (traceFd < 0) return -1;
  close(traceFd);
  std::vector<std::string> args = {"-qq", "-o", trace, "--",
                                   std::filesystem::absolute(options.program)};
  args.insert(args.end(), options.args.begin(), options.args.end());
  options.program = strace;
  options.args = std::move(args);
  {
    DoorRun door(options);
    InstallBbs(door, OneApplicant());
    if (door.Start()) {
      while (door.caller.Received().empty() && door.Running()) door.Pump(100);
      door.caller.Close();
      door.WaitExit();
    }
  }
  if (const char* keep = std::getenv("TALMO_BENCH_TRACES")) {
    std::filesystem::copy_file(trace, std::string(keep) + "/" + name + ".strace",
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::ifstream in(trace);
  std::remove(trace);
  // A write of the first byte: write(3, "x", 1) = 1, or the same through writev, send or sendto,
  // on a link descriptor or on an opening of the link's own made through /proc/self/fd.
  std::vector<int> link = linkFds;
  long calls = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("---", 0) == 0 || line.rfind("+++", 0) == 0) continue;  // signals, the exit
    const size_t open = line.find('(');
    const std::string call = line.substr(0, open);
    if (call == "openat") {
      for (int fd : linkFds) {
        const std::string record = "\"/proc/self/fd/" + std::to_string(fd) + "\"";
        const size_t result = line.rfind("= ");
        if (line.find(record) != std::string::npos && result != std::string::npos &&
            std::atol(line.c_str() + result + 2) >= 0)
          link.push_back(std::atoi(line.c_str() + result + 2));
      }
    }
    const bool writes = call == "write" || call == "writev" || call == "send" || call == "sendto" ||
                        call == "sendmsg" || call == "pwrite64";
    const auto onLink = [&line, open](int linkFd) {
      const std::string fd = "(" + std::to_string(linkFd) + ",";
      return line.compare(open, fd.size(), fd) == 0;
    };
    if (writes && std::any_of(link.begin(), link.end(), onLink)) {
      const size_t result = line.rfind("= ");
      if (result != std::string::npos && std::atol(line.c_str() + result + 2) > 0) return calls;
    }
    ++calls;
  }
  return -1;
}

// On-CPU milliseconds and context switches (each one a wake-up of a sleeping process).
void ReadSchedule(pid_t pid, double* cpuMillis, long* switches) {
  std::ifstream schedule("/proc/" + std::to_string(pid) + "/schedstat");
  long long nanoseconds = 0;
  schedule >> nanoseconds;
  *cpuMillis = static_cast<double>(nanoseconds) / 1e6;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  *switches = 0;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      *switches += std::atol(line.substr(line.find(':') + 1).c_str());
    }
  }
}

// What a running door used of the processor while the caller waited the given seconds.
struct Usage {
  double cpuMillis;
  long wakeUps;
};

Usage UsageOver(DoorRun& door, double seconds) {
  double cpuBefore, cpuAfter;
  long switchesBefore, switchesAfter;
  ReadSchedule(door.Pid(), &cpuBefore, &switchesBefore);
  door.caller.Settle(seconds, seconds);
  ReadSchedule(door.Pid(), &cpuAfter, &switchesAfter);
  return {cpuAfter - cpuBefore, switchesAfter - switchesBefore};
}

// The processor use of a program waiting for its caller's key, once its prompt is out.
std::optional<Usage> IdleUsage(const std::string& program, const char* prompt) {
  DoorRun door(Remote(program, Link::kSocketPair));
  InstallBbs(door, OneApplicant());
  if (!door.Start() || !door.caller.WaitFor(prompt)) {
    std::printf("idle: %s did not reach its first prompt\n%s", program.c_str(),
                door.Dump().c_str());
    return std::nullopt;
  }
  door.caller.Settle(0.5, 5);
  const Usage usage = UsageOver(door, 10.0);
  if (!door.Running()) std::printf("idle: %s ended while it should wait\n", program.c_str());
  return usage;
}

// The median time (ms) from the caller hanging up at the first prompt to the program's exit;
// *allZero is cleared when an exit code was not 0.
double HangUpMillis(const std::string& program, Link link, const char* prompt, bool* allZero) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    DoorRun door(Remote(program, link));
    InstallBbs(door, OneApplicant());
    if (!door.Start() || !door.caller.WaitFor(prompt)) {
      if (allZero) *allZero = false;
      continue;
    }
    door.caller.Settle(0.2, 5);
    double start = NowSeconds();
    door.caller.Close();
    int code = door.WaitExit();
    times.push_back((NowSeconds() - start) * 1000);
    if (allZero) *allZero = *allZero && code == 0;
  }
  if (times.empty()) times.push_back(-1);
  return Median(times);
}

// Answers the whole interview as a caller would; true when the door ended normally. The time
// from the last answer to the closing pause (the caller found, scanned, searched for duplicate
// phones and judged) goes to *processingSeconds when it is given.
bool RunInterview(DoorRun& door, double* processingSeconds = nullptr) {
  Endpoint& caller = door.caller;
  if (!caller.WaitFor("[1] ANSI Color")) return false;
  caller.Send("1");
  if (!caller.WaitFor("PAUSE")) return false;
  caller.Send(" ");
  const struct {
    const char* question;
    const char* answer;
  } steps[] = {{"Would you like to use this on the BBS?", "N"},
               {"Are you calling from within the USA?", "Y"},
               {"Are you a Visiting SysOp?", "N"}};
  for (const auto& step : steps) {
    if (!caller.WaitFor(step.question)) return false;
    caller.Send(step.answer);
  }
  double start = NowSeconds();
  size_t from = caller.Received().size();
  if (!caller.WaitForBytes("PAUSE", from, 120)) return false;
  if (processingSeconds) *processingSeconds = NowSeconds() - start;
  caller.Send(" ");
  return door.WaitExit() == 0;
}

// A USERS.DAT of the given size with the applicant in its last record.
Bbs ApplicantAmong(int records) {
  Bbs bbs = OneApplicant();
  std::vector<BbsUser> users;
  users.reserve(static_cast<size_t>(records));
  char text[32];
  for (int i = 1; i < records; ++i) {
    BbsUser other;
    std::snprintf(text, sizeof text, "USER %05d", i);
    other.name = text;
    std::snprintf(text, sizeof text, "305-%03d-%04d", i / 10000, i % 10000);
    other.phone = text;
    users.push_back(other);
  }
  users.push_back(bbs.users.front());
  bbs.users = std::move(users);
  return bbs;
}

// Milliseconds to read a file from start to end in 64 KiB blocks.
double PlainReadMillis(const std::string& path) {
  std::vector<char> buffer(65536);
  double start = NowSeconds();
  std::ifstream in(path, std::ios::binary);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
  return (NowSeconds() - start) * 1000;
}

// The processing time (ms) of one interview over the given BBS; negative when it failed.
double ProcessingMillis(const std::string& talmo, const Bbs& bbs, double* plainMillis = nullptr) {
  DoorRun door(Remote(talmo, Link::kSocketPair));
  InstallBbs(door, bbs);
  PlainReadMillis(door.Path(kUsersFile));  // the file in the page cache for both
  double seconds = 0;
  if (!door.Start() || !RunInterview(door, &seconds)) return -1;
  if (plainMillis) *plainMillis = PlainReadMillis(door.Path(kUsersFile));
  return seconds * 1000;
}

// The scan's cost at one size: the interview's processing time less that of a one-record file
// measured just before it, beside a plain sequential read of the same USERS.DAT (both from the
// page cache). Each pair is measured together, so that the machine's drift between rows does
// not count; the median of the pairs is shown.
void ScanRow(const std::string& talmo, int records) {
  const Bbs small = OneApplicant();
  const Bbs large = ApplicantAmong(records);
  std::vector<double> ours, plain;
  for (int run = 0; run < 7; ++run) {
    double readMillis = 0;
    const double base = ProcessingMillis(talmo, small);
    const double whole = ProcessingMillis(talmo, large, &readMillis);
    if (base < 0 || whole < 0) {
      std::printf("scan: the interview over %d records did not complete\n", records);
      return;
    }
    ours.push_back(whole - base);
    plain.push_back(readMillis);
  }
  char figure[64];
  std::snprintf(figure, sizeof figure, "scan, %d records (ms)", records);
  Row(figure, Median(ours), Median(plain), "<= 1.5x");
}

}  // namespace
}  // namespace talmo::harness

int main(int argc, char** argv) {
  using namespace talmo::harness;
  if (argc < 3 || (argc == 4 && std::string(argv[3]) != "--start-up") || argc > 4) {
    std::fprintf(stderr, "usage: procbench TALMO ONEBYTE [--start-up]\n");
    return 2;
  }
  const bool startUpOnly = argc == 4;
  const std::string talmo = argv[1];
  const std::string onebyte = argv[2];

  // Each kind's rounds alternate the door and the minimal program, so that both see the same
  // machine.
  for (const StartKind& kind : StartKinds()) {
    const DoorOptions door = StartOptions(talmo, kind, false);
    const DoorOptions minimal = StartOptions(onebyte, kind, true);
    std::vector<double> ours, reference;
    for (int i = 0; i < 30; ++i) {
      ours.push_back(TimeToFirstByte(door));
      reference.push_back(TimeToFirstByte(minimal));
    }
    char figure[64];
    std::snprintf(figure, sizeof figure, "first byte, %s (ms)", kind.name);
    Row(figure, Median(ours), Median(reference), "<= 1.3x");
  }
  for (const StartKind& kind : StartKinds()) {
    std::vector<double> ours, reference;
    for (int i = 0; i < 5; ++i) {
      ours.push_back(PeakAt(StartOptions(talmo, kind, false), "[1] ANSI Color"));
      reference.push_back(PeakAt(StartOptions(onebyte, kind, true), "x"));
    }
    char figure[64];
    std::snprintf(figure, sizeof figure, "peak resident, %s (MiB)", kind.name);
    Row(figure, Median(ours), Median(reference), "<= 1.6x");
  }
  if (const std::optional<std::string> strace = StraceProgram()) {
    for (const StartKind& kind : StartKinds()) {
      std::string file = kind.name;
      std::replace(file.begin(), file.end(), '/', '-');
      const long ours = CallsBeforeFirstByte(*strace, StartOptions(talmo, kind, false),
                                             kind.linkFds, "talmo-" + file);
      const long reference =
          CallsBeforeFirstByte(*strace, StartOptions(onebyte, kind, true), {1}, "onebyte-" + file);
      char figure[64];
      std::snprintf(figure, sizeof figure, "calls to first byte, %s", kind.name);
      Row(figure, static_cast<double>(ours), static_cast<double>(reference), "<= 2x");
    }
  } else {
    std::printf("calls to first byte: no strace here, rows left out\n");
  }
  if (startUpOnly) return 0;

  {
    const std::optional<Usage> idle = IdleUsage(talmo, "[1] ANSI Color");
    const std::optional<Usage> minimal = IdleUsage(onebyte, "x");
    if (idle && minimal) {
      Row("idle 10 s: CPU (ms)", idle->cpuMillis, minimal->cpuMillis, "< 2 ms");
      Row("idle 10 s: wake-ups", static_cast<double>(idle->wakeUps),
          static_cast<double>(minimal->wakeUps), "<= 10");
    }
  }

  {
    // With carrier checks off (/K) a closed link is noticed only as idleness; meanwhile the
    // door must sleep, not spin on a descriptor that is always readable.
    DoorOptions options = Remote(talmo, Link::kSocketPair);
    options.args.push_back("/K");
    DoorRun door(options);
    InstallBbs(door, OneApplicant());
    if (door.Start() && door.caller.WaitFor("[1] ANSI Color")) {
      door.caller.Settle(0.3, 5);
      door.caller.Close();
      door.caller.Settle(0.3, 5);
      const Usage closed = UsageOver(door, 5.0);
      if (!door.Running()) std::printf("closed link under /K: the door ended\n");
      Row("closed link, /K, 5 s: CPU (ms)", closed.cpuMillis, kNoReference, "< 1 ms");
      Row("closed link, /K, 5 s: wake-ups", static_cast<double>(closed.wakeUps), kNoReference,
          "<= 5");
    }
  }

  {
    DoorRun door(Remote(talmo, Link::kSocketPair));
    InstallBbs(door, OneApplicant());
    DoorRun minimal(Remote(onebyte, Link::kSocketPair));
    if (door.Start() && RunInterview(door) && minimal.Start() && minimal.caller.WaitFor("x")) {
      minimal.caller.Close();
      minimal.WaitExit();
      Row("peak resident size, interview (MiB)",
          static_cast<double>(door.PeakResidentKiB()) / 1024.0,
          static_cast<double>(minimal.PeakResidentKiB()) / 1024.0, "< 4 MiB");
    } else {
      std::printf("memory: the interview did not complete\n%s", door.Dump().c_str());
    }
  }

  for (int records : {1000, 10000, 32767}) ScanRow(talmo, records);

  const struct {
    Link link;
    const char* name;
  } links[] = {{Link::kSocketPair, "hang-up, socket (ms)"},
               {Link::kPipePair, "hang-up, pipe pair (ms)"},
               {Link::kPty, "hang-up, pseudo-terminal (ms)"}};
  for (const auto& mode : links) {
    bool allZero = true;
    const double door = HangUpMillis(talmo, mode.link, "[1] ANSI Color", &allZero);
    const double minimal = HangUpMillis(onebyte, mode.link, "x", nullptr);
    Row(mode.name, door, minimal, allZero ? "< 50 ms" : "< 50 ms (exit code not 0!)");
  }
  return 0;
}
