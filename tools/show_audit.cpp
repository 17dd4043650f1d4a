/*
 * Judges the accounts of a user file in two passes and turns the result into a text report or CSV.
 * The first pass runs the scans on each searchable record and counts accounts per phone; the
 * second, when those counts are final, keeps the accounts that fail or share and files their
 * indexes in the lists of AuditFindings. Both writers take the findings with a heading and look
 * accounts up by index, so the accounts vector must keep its order once the lists are built.
 */
#include "tools/show_audit.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>

#include "tools/show_text.h"
#include "validator/hostformat.h"

namespace talmo {
namespace {

// Records read at a time where the file is not given in place.
constexpr size_t kBlockRecords = 64;

const char* ScanName(ScanKind scan) {
  switch (scan) {
    case ScanKind::kStreet:
      return "street";
    case ScanKind::kBirthDate:
      return "birth date";
    case ScanKind::kZipCode:
      return "zip code";
    case ScanKind::kPhone:
      return "phone";
  }
  return "";
}

// The names of the scans the account fails.
std::string FailedList(uint8_t failed, const char* separator, bool csv) {
  // Names come in the order of ScansThatApply, whatever the bit positions; an account that fails
  // nothing gives an empty text.
  std::string text;
  for (ScanKind scan : ScansThatApply(true)) {
    if (((static_cast<unsigned>(failed) >> static_cast<unsigned>(scan)) & 1u) == 0) continue;
    if (!text.empty()) text += separator;
    std::string name = ScanName(scan);
    // CSV names hold no blanks: "zip code" becomes "zip_code" and then "zip_code_usa".
    if (csv) {
      std::ranges::replace(name, ' ', '_');
      // The file does not say where a caller lives: these two are judged as for the USA.
      if (scan == ScanKind::kZipCode || scan == ScanKind::kPhone) name += "_usa";
    }
    text += name;
  }
  return text;
}

const char* PendingWord(const AuditAccount& account, const AuditHeading& heading) {
  if (!heading.pending) return "?";
  // The level itself is not pending: with below at 50, level 49 gives "yes" and level 50 gives
  // "no".
  return account.level < heading.pending->below ? "yes" : "no";
}

}  // namespace

Result AuditUsers(ShowFile& users, const HostFormat& format, int todayYear,
                  AuditFindings* findings) {
  *findings = {};
  // The division below drops a partial last record: 9 records of 562 bytes and 281 bytes more
  // still give a limit of 9. A negative size counts as an empty file.
  const size_t size = format.UserRecordSize();
  // Never more than the file held when it was opened: a file that keeps growing (or a device
  // that never ends) must not take the audit with it.
  const size_t limit = static_cast<size_t>(std::max<int64_t>(users.Size(), 0)) / size;
  struct Phone {
    size_t accounts = 0;
    // Its group in findings->sharedPhones, once it has one.
    std::optional<size_t> group;
  };
  // Seen keeps pointers to the entries while more phones are added. That holds because an
  // unordered_map does not move its elements when it rehashes; a container that moves them would
  // leave the pointers dangling.
  std::unordered_map<std::string, Phone> phones;
  phones.reserve(limit);
  // Every account that fails a scan or has a phone, in record order, with its phone's entry:
  // whether a phone is shared is known only once the whole file is read. Where the file is in
  // place, the texts of an account that passes are taken only once it turns out to share.
  struct Seen {
    AuditAccount account;
    Phone* phone;
    bool copied;
  };
  std::vector<Seen> seen;
  seen.reserve(limit);
  const std::span<const uint8_t> inPlace = users.InPlace();
  // Makes strings of its own, since the block loop overwrites a record's bytes with the next read.
  const auto copy = [](int64_t record, const RecordTexts& texts, uint8_t failed) {
    return AuditAccount{record,
                        texts.securityLevel,
                        failed,
                        std::string(texts.name),
                        std::string(texts.phone),
                        std::string(texts.note)};
  };
  const auto judge = [&](size_t n, std::span<const uint8_t> bytes) {
    const auto record = static_cast<int64_t>(n);
    // This test comes before any counting, so a record left out adds neither to the audited
    // accounts nor to a phone's sharers.
    if (!format.Searchable(bytes, record)) return;
    ++findings->audited;
    RecordTexts texts;
    format.ReadRecordTexts(bytes, &texts);
    const uint8_t failed = FailedScans(texts, todayYear, true);
    // The phone the door's duplicate search compares: the one the scans judge.
    Phone* phone = nullptr;
    if (!texts.phone.empty()) {
      phone = &phones[std::string(texts.phone)];
      ++phone->accounts;
    }
    // Without the file in place the texts must be copied now, as the bytes will be gone by the
    // second pass. In place, a passing account leaves just its number and phone entry, and one
    // with no phone leaves nothing.
    if (failed != 0 || inPlace.empty()) {
      seen.push_back({copy(record, texts, failed), phone, true});
    } else if (phone) {
      seen.push_back({{record, 0, 0, {}, {}, {}}, phone, false});
    }
  };
  size_t n = 0;
  if (!inPlace.empty()) {
    for (; n < limit && (n + 1) * size <= inPlace.size(); ++n)
      judge(n, inPlace.subspan(n * size, size));
  } else {
    // The block is a whole number of records, so none straddles two reads. Starting got at the
    // full block size lets the first read happen; a short read afterwards means the end of the
    // file and stops the loop.
    std::vector<uint8_t> block(kBlockRecords * size);
    size_t got = block.size();
    while (n < limit && got == block.size()) {
      if (Result read = users.Read(block, &got); !read) return read;
      for (size_t at = 0; at + size <= got && n < limit; at += size, ++n)
        judge(n, std::span<const uint8_t>(block).subspan(at, size));
    }
  }
  findings->records = static_cast<int64_t>(n);

  // Record order is kept here, and the lists and groups below inherit it.
  for (auto& [account, phone, copied] : seen) {
    const bool shares = phone && phone->accounts >= 2;
    if (account.failed == 0 && !shares) continue;
    // Such an account passed its scans in the first pass, so its failed bits are 0 and need no
    // second judging.
    if (!copied) {
      RecordTexts texts;
      format.ReadRecordTexts(inPlace.subspan(static_cast<size_t>(account.record) * size, size),
                             &texts);
      account = copy(account.record, texts, 0);
    }
    // The index the account is about to get; it is used in the lists before the push_back at the
    // end of the loop.
    const size_t index = findings->accounts.size();
    constexpr int kSysopLevel = 255;
    if (account.failed != 0)
      (account.level == kSysopLevel ? findings->sysopFailing : findings->failing).push_back(index);
    // A level 255 account joins its phone's group like the others, so a shared phone is a finding
    // for it even though a failed scan is not.
    if (shares) {
      // The group is held as an index, not a reference, because sharedPhones may reallocate as it
      // grows.
      if (!phone->group) {
        phone->group = findings->sharedPhones.size();
        findings->sharedPhones.emplace_back();
      }
      findings->sharedPhones[*phone->group].push_back(index);
    }
    findings->accounts.push_back(std::move(account));
  }
  return Result::Ok();
}

std::string AuditText(const AuditFindings& findings, const AuditHeading& heading) {
  const auto count = [](int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string text = "Audit of " + ShownText(heading.path, heading.utf8) + " (" + heading.layout +
                     " layout): " + count(findings.records, "record", "records") + ", " +
                     count(findings.audited, "account", "accounts") + " audited.\n";
  if (heading.leavesOutRecordZero) {
    text += "Left out, as in the door's searches: the template (record 0), deleted records.\n";
  }
  text +=
      "Zip code and phone scans: as for callers within the USA (the file does not say\n"
      "where one lives).\n";
  text += "Birth date scan: ages 10 to 75, as the door judges them in " +
          std::to_string(heading.todayYear) + ".\n";
  if (heading.pending) {
    text += "Pending applicant: security level below " + std::to_string(heading.pending->below) +
            " (" + ShownText(heading.pending->source) + ").\n";
  } else {
    text += "Pending applicant: not told (" + heading.noPendingReason + ").\n";
  }
  TextTable sysopTable({"No.", "Name", "Level", "Failed scans", "Note"}, {0, 2}, heading.utf8);
  for (size_t i : findings.sysopFailing) {
    const AuditAccount& a = findings.accounts[i];
    sysopTable.Add({std::to_string(a.record), a.name, std::to_string(a.level),
                    FailedList(a.failed, ", ", false), a.note});
  }
  // Built before the check for findings because both endings of the report append it.
  const std::string sysops =
      sysopTable.Empty()
          ? ""
          : "\nThe SysOp's accounts (level 255) failing the scans, not counted as "
            "findings: " +
                std::to_string(findings.sysopFailing.size()) + "\n" + sysopTable.Text();
  // Failing SysOp accounts do not count here, so this sentence can be followed by their table.
  if (findings.Empty()) {
    text += "\nNothing found: no account fails a scan and no phone number is shared.\n";
    return text + sysops;
  }
  TextTable failingTable({"No.", "Name", "Level", "Pending", "Failed scans", "Note"}, {0, 2},
                         heading.utf8);
  for (size_t i : findings.failing) {
    const AuditAccount& a = findings.accounts[i];
    failingTable.Add({std::to_string(a.record), a.name, std::to_string(a.level),
                      PendingWord(a, heading), FailedList(a.failed, ", ", false), a.note});
  }
  TextTable sharerTable({"Phone", "No.", "Name", "Level", "Pending", "Note"}, {1, 3}, heading.utf8);
  for (const std::vector<size_t>& group : findings.sharedPhones) {
    for (size_t i : group) {
      const AuditAccount& a = findings.accounts[i];
      sharerTable.Add({a.phone, std::to_string(a.record), a.name, std::to_string(a.level),
                       PendingWord(a, heading), a.note});
    }
  }
  text += "\nAccounts failing the scans: " + std::to_string(findings.failing.size()) + "\n";
  if (!failingTable.Empty()) text += failingTable.Text();
  text += "\nPhone numbers shared by two or more accounts: " +
          std::to_string(findings.sharedPhones.size()) + "\n";
  if (!sharerTable.Empty()) text += sharerTable.Text();
  return text + sysops;
}

std::string AuditCsv(const AuditFindings& findings, const AuditHeading& heading) {
  // The group of each account that shares its phone; an account is in one group at most.
  std::vector<const std::vector<size_t>*> groupOf(findings.accounts.size());
  for (const std::vector<size_t>& group : findings.sharedPhones)
    for (size_t i : group) groupOf[i] = &group;
  // Written line by line, never kept as a table.
  std::string csv;
  constexpr std::string_view kHeader[] = {"record",       "name",  "level",         "pending",
                                          "failed_scans", "phone", "same_phone_as", "note"};
  AppendCsvLine(kHeader, &csv);
  for (size_t i = 0; i < findings.accounts.size(); ++i) {
    const AuditAccount& a = findings.accounts[i];
    std::string_view pending = PendingWord(a, heading);
    if (pending == "?") pending = {};
    std::string sameAs;
    if (groupOf[i]) {
      // Names the first ten others in record order, skipping the account itself. In a group of 12
      // there are 11 others: 10 are named and "+1 more" follows.
      size_t named = 0;
      for (size_t other : *groupOf[i]) {
        if (other == i) continue;
        if (named == kMostSamePhoneAs) break;
        if (!sameAs.empty()) sameAs += ';';
        sameAs += std::to_string(findings.accounts[other].record);
        ++named;
      }
      const size_t others = groupOf[i]->size() - 1;
      if (others > named) sameAs += ";+" + std::to_string(others - named) + " more";
    }
    // The cells are views, so these strings must live until the line is appended.
    const std::string record = std::to_string(a.record), level = std::to_string(a.level);
    const std::string failed = FailedList(a.failed, ";", true);
    const std::string_view cells[] = {record, a.name,  level,  pending,
                                      failed, a.phone, sameAs, a.note};
    AppendCsvLine(cells, &csv);
  }
  return csv;
}

}  // namespace talmo
