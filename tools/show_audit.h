// The audit of a whole USERS.DAT: every account judged by the door's own scans and searched for
// phone numbers that other accounts share, in one read-only pass over the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/show.h"
#include "validator/scans.h"

namespace talmo {

class HostFormat;

// One account the audit lists.
struct AuditAccount {
  int64_t record = 0;
  int level = 0;
  // Bit k for a failed ScanKind k.
  uint8_t failed = 0;
  std::string name, phone, note;

  bool Failed(ScanKind scan) const { return (failed >> static_cast<unsigned>(scan)) & 1u; }
};

struct AuditFindings {
  // Whole records in the file, and of them the accounts that took part (the door's searches
  // leave out the present-day template and deleted records).
  int64_t records = 0;
  int64_t audited = 0;
  // The accounts that are failing or share a phone, in record order.
  std::vector<AuditAccount> accounts;
  // Indexes into accounts: those failing a scan, and each group of two or more sharing a
  // non-empty phone (groups in the order of their first record).
  std::vector<size_t> failing;
  std::vector<std::vector<size_t>> sharedPhones;
  // Accounts at level 255, the SysOp's, that fail a scan: listed apart, since a fresh install's
  // own SysOp record (phone 000-000-0000) fails one, and not a finding on their own.
  std::vector<size_t> sysopFailing;

  bool Empty() const { return failing.empty() && sharedPhones.empty(); }
};

// Reads every whole record of the file once, in order (a partial last record is left alone, as
// the door leaves it), and judges each account with the scans as they apply to a caller within
// the USA, the birth-date window placed by todayYear. A failure's message names the file.
Result AuditUsers(ShowFile& users, const HostFormat& format, int todayYear,
                  AuditFindings* findings);

// Where an account looks like a pending applicant: its security level is below this one.
struct PendingLevel {
  int below = 0;
  // Where the level comes from, for the report ("level B of TALMO.CFG").
  std::string source;
};

// What the report says about the run besides the findings.
struct AuditHeading {
  std::string path;
  std::string layout;
  bool leavesOutRecordZero = false;
  int todayYear = 0;
  std::optional<PendingLevel> pending;
  // Why pending applicants are not told, when pending is absent.
  std::string noPendingReason;
  // The report's text is for a UTF-8 terminal.
  bool utf8 = false;
};

// The aligned text report: what was audited and how, the failing accounts, the shared phones.
std::string AuditText(const AuditFindings& findings, const AuditHeading& heading);
// One CSV row per account listed, in record order, under a header line. A row names at most
// kMostSamePhoneAs of the other accounts with its phone, and then how many more there are, so
// that the rows stay short however many accounts share one number.
std::string AuditCsv(const AuditFindings& findings, const AuditHeading& heading);
inline constexpr size_t kMostSamePhoneAs = 10;

}  // namespace talmo
