// Process-level figures of the real door, each beside its reference measured in the same run:
// start-up to the first byte on the caller's link, CPU and wake-ups while it waits for a key,
// peak resident size, the scan of USERS.DAT at three sizes against a plain read of the file, and
// the time from the caller hanging up to the door's exit in every link mode. The reference for
// start-up, waiting, memory and hang-up is ONEBYTE, a minimal program that sends one byte and
// then blocks reading its link, measured the same way.
// Prints one row per figure: figure, ours, reference, ratio, goal.
//
// Usage: procbench TALMO ONEBYTE
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// From the fork to the first byte on the caller's link, in milliseconds.
double TimeToFirstByte(const std::string& program) {
  DoorRun door(Remote(program, Link::kSocketPair));
  InstallBbs(door, OneApplicant());
  double start = NowSeconds();
  if (!door.Start()) return -1;
  while (door.caller.Received().empty() && NowSeconds() - start < 10) door.Pump(100);
  double elapsed = NowSeconds() - start;
  door.caller.Close();
  door.WaitExit();
  return elapsed * 1000;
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
  if (argc < 3) {
    std::fprintf(stderr, "usage: procbench TALMO ONEBYTE\n");
    return 2;
  }
  const std::string talmo = argv[1];
  const std::string onebyte = argv[2];

  std::vector<double> ours, reference;
  for (int i = 0; i < 30; ++i) {
    ours.push_back(TimeToFirstByte(talmo));
    reference.push_back(TimeToFirstByte(onebyte));
  }
  Row("start-up to first byte (ms)", Median(ours), Median(reference), "<= 2x");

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
