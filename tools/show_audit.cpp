#include "tools/show_audit.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "tools/show_text.h"
#include "validator/hostfiles.h"
#include "validator/hostformat.h"

namespace talmo {
namespace {

// Records read at a time: a block of about 100 KB of the classic layout, as the door's searches
// read ahead.
constexpr size_t kBlockRecords = 64;

// An account that may be listed, kept small: its texts go to one store shared by all.
struct Candidate {
  int64_t record;
  uint32_t phoneHash;
  uint32_t textsAt;
  uint8_t nameLength, phoneLength, noteLength;
  uint8_t level;
  // Bit k for a failed ScanKind k.
  uint8_t failed;
};

// The candidates in record order and the name, phone and note of each, one after the other.
struct Candidates {
  std::vector<Candidate> list;
  std::string texts;

  std::string_view Text(const Candidate& c, size_t skip, size_t length) const {
    return std::string_view(texts).substr(c.textsAt + skip, length);
  }
  std::string_view Name(const Candidate& c) const { return Text(c, 0, c.nameLength); }
  std::string_view Phone(const Candidate& c) const { return Text(c, c.nameLength, c.phoneLength); }
  std::string_view Note(const Candidate& c) const {
    return Text(c, size_t{c.nameLength} + c.phoneLength, c.noteLength);
  }
};

// The groups of two or more candidates with one non-empty phone, each in record order and the
// groups in the order of their first record. Candidates are chained by the door's phone hash;
// a hash only tells who may match, the numbers themselves tell who does.
std::vector<std::vector<size_t>> SharedPhones(const Candidates& candidates) {
  const std::vector<Candidate>& list = candidates.list;
  size_t slots = 1;
  while (slots < 2 * list.size()) slots <<= 1;
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> head(slots, kNone), next(list.size(), kNone);
  // Chained from the last record to the first, so that each chain runs in record order.
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i].phoneLength == 0) continue;
    uint32_t& slot = head[list[i].phoneHash & (slots - 1)];
    next[i] = slot;
    slot = static_cast<uint32_t>(i);
  }
  std::vector<bool> grouped(list.size());
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].phoneLength == 0 || grouped[i]) continue;
    const std::string_view phone = candidates.Phone(list[i]);
    std::vector<size_t>* group = nullptr;
    for (uint32_t j = next[i]; j != kNone; j = next[j]) {
      if (grouped[j] || list[j].phoneHash != list[i].phoneHash ||
          candidates.Phone(list[j]) != phone)
        continue;
      grouped[j] = true;
      if (!group) group = &groups.emplace_back(std::vector<size_t>{i});
      group->push_back(j);
    }
  }
  return groups;
}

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

std::string FailedList(const AuditAccount& account, const char* separator, bool csv) {
  std::string text;
  for (ScanKind scan : account.failed) {
    if (!text.empty()) text += separator;
    std::string name = ScanName(scan);
    if (csv) {
      std::replace(name.begin(), name.end(), ' ', '_');
      // The file does not say where a caller lives: these two are judged as for the USA.
      if (scan == ScanKind::kZipCode || scan == ScanKind::kPhone) name += "_usa";
    }
    text += name;
  }
  return text;
}

std::string PendingWord(const AuditAccount& account, const AuditHeading& heading) {
  if (!heading.pending) return "?";
  return account.level < heading.pending->below ? "yes" : "no";
}

}  // namespace

bool AuditUsers(ShowFile& users, const HostFormat& format, int todayYear, AuditFindings* findings,
                std::string* error) {
  *findings = {};
  const size_t size = format.UserRecordSize();
  std::vector<uint8_t> block(size * kBlockRecords);
  Candidates candidates;
  // Room for every record as a candidate, which a file whose accounts all have a phone needs.
  const auto expected = static_cast<size_t>(std::max<int64_t>(users.Size(), 0)) / size;
  candidates.list.reserve(expected);
  candidates.texts.reserve(expected * 48);
  const std::span<const ScanKind> scans = ScansThatApply(true);
  RecordTexts texts;
  // Never more than the file held when it was opened: a file that keeps growing (or a device
  // that never ends) must not take the audit with it.
  const auto limit = static_cast<int64_t>(expected);
  for (int64_t n = 0; n < limit;) {
    size_t got = 0;
    if (!users.Read(block, &got, error)) return false;
    const size_t whole = std::min(got / size, static_cast<size_t>(limit - n));
    for (size_t i = 0; i < whole; ++i, ++n) {
      std::span<const uint8_t> bytes(block.data() + i * size, size);
      if (!format.Searchable(bytes, n)) continue;
      ++findings->audited;
      format.ReadRecordTexts(bytes, &texts);
      uint8_t failed = 0;
      const ScannedTexts scanned{texts.street, texts.birthDate, texts.zipCode, texts.phone};
      for (ScanKind scan : scans)
        if (!PassesScan(scan, scanned, todayYear)) failed |= uint8_t(1u << unsigned(scan));
      // The phone the door's duplicate search compares.
      const std::string_view phone = format.ReadNameAndPhone(bytes).phone;
      if (failed == 0 && phone.empty()) continue;
      // Every text of a record is a counted string of at most 255 characters.
      candidates.list.push_back(
          {n, PhoneHash(phone), static_cast<uint32_t>(candidates.texts.size()),
           static_cast<uint8_t>(texts.name.size()), static_cast<uint8_t>(phone.size()),
           static_cast<uint8_t>(texts.note.size()), texts.securityLevel, failed});
      candidates.texts.append(texts.name).append(phone).append(texts.note);
    }
    findings->records = n;
    if (got < block.size()) break;
  }

  // Only the accounts that are listed are made whole.
  const std::vector<std::vector<size_t>> groups = SharedPhones(candidates);
  std::vector<bool> listed(candidates.list.size());
  for (size_t i = 0; i < candidates.list.size(); ++i) listed[i] = candidates.list[i].failed != 0;
  for (const auto& group : groups)
    for (size_t i : group) listed[i] = true;
  std::vector<size_t> accountOf(candidates.list.size());
  for (size_t i = 0; i < candidates.list.size(); ++i) {
    if (!listed[i]) continue;
    const Candidate& c = candidates.list[i];
    AuditAccount account{c.record,
                         std::string(candidates.Name(c)),
                         std::string(candidates.Phone(c)),
                         std::string(candidates.Note(c)),
                         c.level,
                         {}};
    for (ScanKind scan : scans)
      if (c.failed & (1u << unsigned(scan))) account.failed.push_back(scan);
    accountOf[i] = findings->accounts.size();
    if (c.failed != 0) findings->failing.push_back(accountOf[i]);
    findings->accounts.push_back(std::move(account));
  }
  for (const auto& group : groups) {
    std::vector<size_t>& shared = findings->sharedPhones.emplace_back();
    for (size_t i : group) shared.push_back(accountOf[i]);
  }
  return true;
}

std::string AuditText(const AuditFindings& findings, const AuditHeading& heading) {
  const auto count = [](int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string text = "Audit of " + ShownText(heading.path) + " (" + heading.layout +
                     " layout): " + count(findings.records, "record", "records") + ", " +
                     count(findings.audited, "account", "accounts") + " audited.\n";
  if (heading.leavesOutRecordZero) {
    text +=
        "Left out as in the door's searches: the new-user template (record 0), deleted "
        "records.\n";
  }
  text +=
      "Zip code and phone scans: as for callers within the USA (the file does not say where "
      "one lives).\n";
  text += "Birth date scan: ages 10 to 75, as the door judges them in " +
          std::to_string(heading.todayYear) + ".\n";
  if (heading.pending) {
    text += "Pending applicant: security level below " + std::to_string(heading.pending->below) +
            " (" + ShownText(heading.pending->source) + ").\n";
  } else {
    text += "Pending applicant: not told (" + heading.noPendingReason + ").\n";
  }
  if (findings.Empty()) {
    text += "\nNothing found: no account fails a scan and no phone number is shared.\n";
    return text;
  }
  text += "\nAccounts failing the scans: " + std::to_string(findings.failing.size()) + "\n";
  if (!findings.failing.empty()) {
    TextTable table({"No.", "Name", "Level", "Pending", "Failed scans", "Note"}, {0, 2});
    for (size_t i : findings.failing) {
      const AuditAccount& a = findings.accounts[i];
      table.Add({std::to_string(a.record), a.name, std::to_string(a.level), PendingWord(a, heading),
                 FailedList(a, ", ", false), a.note});
    }
    text += table.Text();
  }
  text += "\nPhone numbers shared by two or more accounts: " +
          std::to_string(findings.sharedPhones.size()) + "\n";
  if (!findings.sharedPhones.empty()) {
    TextTable table({"Phone", "No.", "Name", "Level", "Pending", "Note"}, {1, 3});
    for (const auto& group : findings.sharedPhones) {
      for (size_t i : group) {
        const AuditAccount& a = findings.accounts[i];
        table.Add({a.phone, std::to_string(a.record), a.name, std::to_string(a.level),
                   PendingWord(a, heading), a.note});
      }
    }
    text += table.Text();
  }
  return text;
}

std::string AuditCsv(const AuditFindings& findings, const AuditHeading& heading) {
  std::vector<std::string> sameAs(findings.accounts.size());
  for (const auto& group : findings.sharedPhones) {
    for (size_t i : group) {
      for (size_t other : group) {
        if (other == i) continue;
        if (!sameAs[i].empty()) sameAs[i] += ';';
        sameAs[i] += std::to_string(findings.accounts[other].record);
      }
    }
  }
  TextTable table(
      {"record", "name", "level", "pending", "failed_scans", "phone", "same_phone_as", "note"});
  for (size_t i = 0; i < findings.accounts.size(); ++i) {
    const AuditAccount& a = findings.accounts[i];
    std::string pending = PendingWord(a, heading);
    if (pending == "?") pending.clear();
    table.Add({std::to_string(a.record), a.name, std::to_string(a.level), pending,
               FailedList(a, ";", true), a.phone, sameAs[i], a.note});
  }
  return table.Csv();
}

}  // namespace talmo
