#include "tools/show_audit.h"

#include <algorithm>
#include <span>
#include <utility>

#include "tools/show_text.h"
#include "validator/hostfiles.h"
#include "validator/hostformat.h"
#include "validator/state.h"

namespace talmo {
namespace {

// Records read at a time: a block of about 100 KB of the classic layout, as the door's searches
// read ahead.
constexpr size_t kBlockRecords = 64;

struct Phone {
  uint32_t hash;
  size_t account;
};

// Groups the accounts by phone: sorted by the door's phone hash, then each run of equal hashes
// split by the numbers themselves, since a hash only tells who may match.
std::vector<std::vector<size_t>> SharedPhones(const std::vector<AuditAccount>& accounts,
                                              std::vector<Phone> phones) {
  std::sort(phones.begin(), phones.end(), [](const Phone& a, const Phone& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.account < b.account;
  });
  std::vector<std::vector<size_t>> groups;
  for (size_t run = 0; run < phones.size();) {
    size_t end = run + 1;
    while (end < phones.size() && phones[end].hash == phones[run].hash) ++end;
    std::vector<bool> taken(end - run);
    for (size_t i = run; i < end; ++i) {
      if (taken[i - run]) continue;
      std::vector<size_t> group{phones[i].account};
      for (size_t j = i + 1; j < end; ++j) {
        if (taken[j - run] || accounts[phones[j].account].phone != accounts[group[0]].phone)
          continue;
        taken[j - run] = true;
        group.push_back(phones[j].account);
      }
      if (group.size() >= 2) groups.push_back(std::move(group));
    }
    run = end;
  }
  std::sort(groups.begin(), groups.end());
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
  std::vector<Phone> phones;
  Application application;
  application.withinUsa = true;
  for (int64_t n = 0;;) {
    size_t got = 0;
    if (!users.Read(block, &got, error)) return false;
    const size_t whole = got / size;
    for (size_t i = 0; i < whole; ++i, ++n) {
      std::span<const uint8_t> bytes(block.data() + i * size, size);
      if (!format.Searchable(bytes, n)) continue;
      ++findings->audited;
      // The texts the door's searches compare, and the application as the interview reads it.
      const std::string_view phone = format.ReadNameAndPhone(bytes).phone;
      UserRecord record = format.DecodeUser(bytes);
      ApplicationFields fields = format.ReadApplication(record);
      application.street = std::move(fields.street);
      application.birthDate = std::move(fields.birthDate);
      application.zipCode = std::move(fields.zipCode);
      application.phone = std::move(fields.phone);
      std::vector<ScanKind> failed;
      for (ScanKind scan : ScansThatApply(application.withinUsa))
        if (!PassesScan(scan, application, todayYear)) failed.push_back(scan);
      if (failed.empty() && phone.empty()) continue;
      if (!failed.empty()) findings->failing.push_back(findings->accounts.size());
      if (!phone.empty()) phones.push_back({PhoneHash(phone), findings->accounts.size()});
      findings->accounts.push_back({n, std::move(record.name), std::string(phone),
                                    std::move(record.note), record.primaryLevel,
                                    std::move(failed)});
    }
    findings->records = n;
    if (got < block.size()) break;
  }
  findings->sharedPhones = SharedPhones(findings->accounts, std::move(phones));
  // Only accounts that are listed are kept.
  std::vector<bool> listed(findings->accounts.size());
  for (size_t i : findings->failing) listed[i] = true;
  for (const auto& group : findings->sharedPhones)
    for (size_t i : group) listed[i] = true;
  std::vector<size_t> renumbered(findings->accounts.size());
  std::vector<AuditAccount> kept;
  for (size_t i = 0; i < findings->accounts.size(); ++i) {
    if (!listed[i]) continue;
    renumbered[i] = kept.size();
    kept.push_back(std::move(findings->accounts[i]));
  }
  findings->accounts = std::move(kept);
  for (size_t& i : findings->failing) i = renumbered[i];
  for (auto& group : findings->sharedPhones)
    for (size_t& i : group) i = renumbered[i];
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
