// The SysOp's audit of a full USERS.DAT (32,767 records, the most user numbers a BBS hands out)
// in each layout, against a plain read of the same file in the same blocks: the audit is one
// pass, so the file should cost most of its time. Each layout is audited with two mixes of odd
// accounts: one in ten flagged, far more than a real BBS holds, and one in a hundred.
//
// Usage: audit_bench --table   prints the rows of the figures table
//        audit_bench           prints the same figures with their spread
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "doorkit/session/le_bytes.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "tools/show.h"
#include "tools/show_audit.h"
#include "validator/current_records.h"
#include "validator/hostbytes.h"
#include "validator/hostformat.h"

namespace talmo {
namespace {

constexpr int kRecords = 32767;
constexpr int kRuns = 15;

// A record's texts: distinct numbers, with a fake or a shared number now and then, as a BBS that
// has run for years holds them. Made up every few records, this flags about 3,100 of 32,767
// accounts (one in ten); a realistic file has the same odd accounts only in one block of a
// hundred records in ten, about one account in a hundred.
struct Texts {
  std::string name, phone, birthDate, street, zipCode, note;
  int birthYear = 0;
};

Texts TextsOf(int n, bool realistic) {
  const bool odd = !realistic || n % 1000 < 100;
  // Every hundredth member gave the number of the member before.
  char phone[16], name[40], birth[12];
  std::snprintf(name, sizeof name, "Member Number %05d", n);
  if (odd && n % 100 == 1) {
    // The present-day birth date is still the member's own.
    Texts t = TextsOf(n - 1, realistic);
    t.name = name;
    t.birthYear = 1950 + n % 50;
    return t;
  }
  // The exchanges run from 202 on, so that one block of 700 members has the made-up 222.
  const int exchange = odd ? 202 + n / 700 % 700 : 230 + n / 700 % 50;
  int area = 201 + n % 700;
  if (!odd && (area % 111 == 0 || area == 900)) ++area;
  std::snprintf(phone, sizeof phone, "%03d-%03d-%04d", area, exchange,
                n % 97 == 0 ? 1234 : 1000 + n % 9000);
  // Born 1950 to 1999: the oldest are past the window.
  const int year = odd ? 1950 + n % 50 : 1951 + n % 49;
  std::snprintf(birth, sizeof birth, "%02d/%02d/%02d", 1 + n % 12, 1 + n % 28, year % 100);
  Texts t{name,
          phone,
          birth,
          odd && n % 53 == 0 ? "Box" : "12 Main Street",
          odd && n % 61 == 0 ? "11111-1111" : "12345-6789",
          "Validated by TALMO.",
          year};
  return t;
}

std::vector<uint8_t> ClassicFile(bool realistic) {
  std::vector<uint8_t> file;
  file.reserve(size_t{kRecords} * 1567);
  for (int n = 0; n < kRecords; ++n) {
    Texts t = TextsOf(n, realistic);
    UserRecord record;
    record.bytes.assign(1567, 0);
    record.name = t.name;
    record.phone = t.phone;
    record.birthDate = t.birthDate;
    record.street = t.street;
    record.zipCode = t.zipCode;
    record.note = t.note;
    record.primaryLevel = static_cast<uint8_t>(n % 3 == 0 ? 20 : 50);
    std::vector<uint8_t> bytes = ClassicHostFormat().EncodeUser(record);
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  return file;
}

std::vector<uint8_t> CurrentFile(bool realistic) {
  using namespace current_user;
  std::vector<uint8_t> file(size_t{kRecords} * kCurrentUserSize, 0);
  for (int n = 0; n < kRecords; ++n) {
    Texts t = TextsOf(n, realistic);
    std::span<uint8_t> r(file.data() + size_t(n) * kCurrentUserSize, kCurrentUserSize);
    hostbytes::WriteCounted(r, {kName, kNameCap}, t.name);
    hostbytes::WriteCounted(r, {kStreet, kStreetCap}, t.street);
    hostbytes::WriteCounted(r, {kZip, kZipCap}, t.zipCode);
    hostbytes::WriteCounted(r, {kPhone, kPhoneCap}, t.phone);
    hostbytes::WriteCounted(r, {kNote, kNoteCap}, t.note);
    le::WriteI32(r, kBirthDate, RenegadeSeconds(t.birthYear, 1 + n % 12, 1 + n % 28, 0, 0, 1));
    r[kSL] = r[kDSL] = static_cast<uint8_t>(n % 3 == 0 ? 20 : 50);
  }
  return file;
}

struct Figure {
  double best = 1e9, worst = 0;
  void Add(double seconds) {
    best = std::min(best, seconds);
    worst = std::max(worst, seconds);
  }
};

struct Measured {
  Figure audit, read;
  // One audit in its steps, as RunShow takes them: opening the file, mapping it, the pass over
  // its records, the text report, and closing the file (its mapping let go).
  Figure open, map, pass, report, close;
  size_t reportBytes = 0;
  size_t reportLines = 0;
};

Measured Measure(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                 const HostFormat& format, bool table) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  MapEnvironment env;
  PosixClock clock;
  std::unique_ptr<ShowHost> host = MakePosixShowHost(env, clock);
  const std::string name = path.string();
  // The reference: the same file through the same opening, read in the audit's blocks of 64
  // classic records and thrown away.
  std::vector<uint8_t> block(64 * 1567);
  auto read = [&] {
    OpenFailure failure;
    std::unique_ptr<ShowFile> file = host->Open(name, PathKind::kHost, &failure);
    size_t got = 0, total = 0;
    do {
      if (!file || !file->Read(block, &got)) std::abort();
      total += got;
    } while (got == block.size());
    if (total != bytes.size()) std::abort();
  };
  Measured m;
  // The report is looked at once the clock has stopped: counting its lines is the bench's work.
  ShowOutcome outcome;
  auto audit = [&] { outcome = RunShow({"audit", name}, *host); };
  auto check = [&] {
    m.reportBytes = outcome.out.size();
    m.reportLines = static_cast<size_t>(std::count(outcome.out.begin(), outcome.out.end(), '\n'));
    if (outcome.exitCode != 1) {
      std::fputs(outcome.err.c_str(), stderr);
      std::abort();
    }
  };
  auto steps = [&] {
    OpenFailure failure;
    double start = NowSeconds();
    std::unique_ptr<ShowFile> file = host->Open(name, PathKind::kHost, &failure);
    if (!file) std::abort();
    m.open.Add(NowSeconds() - start);
    start = NowSeconds();
    file->InPlace();
    m.map.Add(NowSeconds() - start);
    AuditHeading heading{name, "any", false, host->TodayYear(), std::nullopt, "none"};
    AuditFindings findings;
    start = NowSeconds();
    if (!AuditUsers(*file, format, heading.todayYear, &findings)) std::abort();
    m.pass.Add(NowSeconds() - start);
    start = NowSeconds();
    const std::string text = AuditText(findings, heading);
    m.report.Add(NowSeconds() - start);
    if (text.empty()) std::abort();
    start = NowSeconds();
    file.reset();
    m.close.Add(NowSeconds() - start);
  };
  read();
  audit();
  check();
  for (int run = 0; run < kRuns; ++run) {
    double start = NowSeconds();
    read();
    m.read.Add(NowSeconds() - start);
    // The last report goes before the clock starts, as the program's own ends with its run.
    outcome = {};
    start = NowSeconds();
    audit();
    m.audit.Add(NowSeconds() - start);
    check();
  }
  if (!table)
    for (int run = 0; run < kRuns; ++run) steps();
  return m;
}

}  // namespace
}  // namespace talmo

int main(int argc, char** argv) {
  using namespace talmo;
  const bool table = argc == 2 && std::strcmp(argv[1], "--table") == 0;
  char pattern[] = "/tmp/talmo-audit-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  // The audit looks for TALMO.CFG in the current directory: there is none here.
  std::filesystem::current_path(dir);
  const struct {
    const char* figure;
    std::vector<uint8_t> bytes;
    const HostFormat& format;
  } files[] = {{"audit: classic, 10% flagged (ms)", ClassicFile(false), ClassicHostFormat()},
               {"audit: current, 10% flagged (ms)", CurrentFile(false), CurrentHostFormat()},
               {"audit: classic, 1% flagged (ms)", ClassicFile(true), ClassicHostFormat()},
               {"audit: current, 1% flagged (ms)", CurrentFile(true), CurrentHostFormat()}};
  for (const auto& f : files) {
    Measured m = Measure(dir / "USERS.DAT", f.bytes, f.format, table);
    if (table) {
      std::printf("%-34s %10.3f %10.3f %7.2f  %s\n", f.figure, m.audit.best * 1e3,
                  m.read.best * 1e3, m.audit.best / m.read.best, "within 10x of the read");
    } else {
      std::printf(
          "%s: audit %.3f ms (worst %.3f), plain read %.3f ms (worst %.3f), %zu bytes, "
          "report of %zu bytes in %zu lines\n",
          f.figure, m.audit.best * 1e3, m.audit.worst * 1e3, m.read.best * 1e3, m.read.worst * 1e3,
          f.bytes.size(), m.reportBytes, m.reportLines);
      std::printf(
          "  best of its steps: open %.3f ms, map %.3f ms, pass %.3f ms, report %.3f ms, "
          "close %.3f ms\n",
          m.open.best * 1e3, m.map.best * 1e3, m.pass.best * 1e3, m.report.best * 1e3,
          m.close.best * 1e3);
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
