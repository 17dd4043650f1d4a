#include "tools/show_audit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "tools/show_text.h"
#include "validator/hostfiles.h"
#include "validator/hostformat.h"

namespace talmo {
namespace {

// Bytes read at a time: about 100 KB, 64 classic records, as the door's searches read ahead.
constexpr size_t kBlockBytes = 64 * 1567;
// How many records on the audit asks for the bytes of the next one.
constexpr size_t kAhead = 16;

// An account with a phone, which another may share: eight bytes for each, as nearly every
// record of the file is one, and all of it is new memory that the host hands out page by page.
// (A chain of them is counted in 32 bits, as is a record's number here.)
struct Candidate {
  uint32_t record;
  // The door's phone hash of its phone.
  uint32_t hash;
};

// Orders accounts by their record number, for a search by it.
constexpr auto kByRecord = [](const AuditAccount& a, int64_t record) { return a.record < record; };

// The groups of two or more candidates with one phone, each in record order and the groups in
// the order of their first record. Candidates are chained by the door's phone hash; a hash only
// tells who may match, the numbers themselves tell who does. phoneOf(i) is the phone of
// candidate i.
template <typename PhoneOf>
IndexGroups SharedPhones(std::span<const Candidate> list, const PhoneOf& phoneOf) {
  size_t slots = 1;
  while (slots < 2 * list.size()) slots <<= 1;
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> head(slots, kNone);
  auto next = std::make_unique_for_overwrite<uint32_t[]>(list.size());
  // Chained from the last record to the first, so that each chain runs in record order.
  for (size_t i = list.size(); i-- > 0;) {
    uint32_t& slot = head[list[i].hash & (slots - 1)];
    next[i] = slot;
    slot = static_cast<uint32_t>(i);
  }
  std::vector<uint8_t> grouped(list.size());
  IndexGroups groups;
  for (size_t i = 0; i < list.size(); ++i) {
    if (grouped[i]) continue;
    // Taken only where another account may share it: most phones are no one else's.
    std::string_view phone;
    bool inGroup = false;
    for (uint32_t j = next[i]; j != kNone; j = next[j]) {
      if (grouped[j] || list[j].hash != list[i].hash) continue;
      if (phone.empty()) phone = phoneOf(i);
      if (phoneOf(j) != phone) continue;
      grouped[j] = true;
      if (!inGroup) {
        grouped[i] = true;
        inGroup = true;
        groups.Add(i);
      }
      groups.Add(j);
    }
    if (inGroup) groups.Close();
  }
  return groups;
}

// The account of record n whose texts start at textsAt in the findings' store. Every text of a
// record is a counted string of at most 255 characters.
AuditAccount ListedAccount(int64_t n, const RecordTexts& texts, uint8_t failed, size_t textsAt) {
  return {n,
          texts.securityLevel,
          failed,
          static_cast<uint32_t>(textsAt),
          static_cast<uint8_t>(texts.name.size()),
          static_cast<uint8_t>(texts.phone.size()),
          static_cast<uint8_t>(texts.note.size())};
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

// The names of the scans the account fails, into *text (which is cleared first).
void FailedList(uint8_t failed, const char* separator, bool csv, std::string* text) {
  text->clear();
  for (ScanKind scan : ScansThatApply(true)) {
    if (((static_cast<unsigned>(failed) >> static_cast<unsigned>(scan)) & 1u) == 0) continue;
    if (!text->empty()) *text += separator;
    const size_t start = text->size();
    *text += ScanName(scan);
    if (csv) {
      std::replace(text->begin() + static_cast<std::ptrdiff_t>(start), text->end(), ' ', '_');
      // The file does not say where a caller lives: these two are judged as for the USA.
      if (scan == ScanKind::kZipCode || scan == ScanKind::kPhone) *text += "_usa";
    }
  }
}

// The two tables of the text report: their headers and the columns padded on the left.
constexpr std::string_view kFailingHeader[] = {"No.",     "Name",         "Level",
                                               "Pending", "Failed scans", "Note"};
constexpr size_t kFailingRight[] = {0, 2};
constexpr std::string_view kSharedHeader[] = {"Phone", "No.", "Name", "Level", "Pending", "Note"};
constexpr size_t kSharedRight[] = {1, 3};

// About the bytes that the cells of an account's row take: its texts and room for its numbers
// and words.
size_t RowBytes(const AuditAccount& a) {
  return size_t{a.nameLength} + size_t{a.phoneLength} + size_t{a.noteLength} + 48;
}

// The lists of failed scans for every set of the four scans, made once for a report of
// thousands of rows.
class FailedLists {
 public:
  FailedLists(const char* separator, bool csv) {
    for (unsigned bits = 0; bits < lists_.size(); ++bits)
      FailedList(static_cast<uint8_t>(bits), separator, csv, &lists_[bits]);
  }
  std::string_view Of(const AuditAccount& account) const {
    return lists_[account.failed % lists_.size()];
  }

 private:
  std::array<std::string, 16> lists_;
};

const char* PendingWord(const AuditAccount& account, const AuditHeading& heading) {
  if (!heading.pending) return "?";
  return account.level < heading.pending->below ? "yes" : "no";
}

}  // namespace

void TextStore::Reserve(size_t bytes) {
  if (bytes <= capacity_) return;
  auto grown = std::make_unique_for_overwrite<char[]>(bytes);
  if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
  bytes_ = std::move(grown);
  capacity_ = bytes;
}

size_t TextStore::Append(std::string_view first, std::string_view second, std::string_view third) {
  const size_t at = size_, length = first.size() + second.size() + third.size();
  if (length > capacity_ - size_) Reserve(std::max(2 * capacity_, size_ + length));
  char* to = bytes_.get() + size_;
  for (std::string_view text : {first, second, third}) {
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    to += text.size();
  }
  size_ += length;
  return at;
}

bool AuditUsers(ShowFile& users, const HostFormat& format, int todayYear, AuditFindings* findings,
                std::string* error) {
  *findings = {};
  const size_t size = format.UserRecordSize();
  std::vector<uint8_t> block;
  // Every account with a phone may turn out to share it, so each is kept until the pass ends,
  // with room for all of them: the file's size bounds their number. None of the room is written
  // before a candidate is put there.
  const auto expected = static_cast<size_t>(std::max<int64_t>(users.Size(), 0)) / size;
  auto candidates = std::make_unique_for_overwrite<Candidate[]>(expected);
  size_t kept = 0;
  // The accounts whose texts were copied during the pass, in record order: those failing a
  // scan, and where the file is read block by block, every candidate too.
  std::vector<AuditAccount> copies;
  RecordTexts texts;
  // Never more than the file held when it was opened: a file that keeps growing (or a device
  // that never ends) must not take the audit with it.
  const auto limit = static_cast<int64_t>(expected);
  // The file in place where the host can give it so, as one block: then the texts of an account
  // that passes the scans stay where they lie, and are copied only once it turns out to share
  // its phone.
  const std::span<const uint8_t> inPlace = users.InPlace();
  if (inPlace.empty()) block.resize(std::max<size_t>(1, kBlockBytes / size) * size);
  // Room for every account to be copied, made once: the host hands out memory page by page as
  // it is first written, so room that is never used costs nothing, and none of it is copied
  // again as it fills.
  findings->texts.Reserve(expected * 64);
  copies.reserve(expected);
  const auto recordInPlace = [&](int64_t n) {
    return inPlace.subspan(static_cast<size_t>(n) * size, size);
  };
  // A record a few places on is asked for now, so that its bytes are at hand by its turn rather
  // than awaited field by field: only as far as its texts go, which in a classic record is not
  // a third of it.
  const size_t textsEnd = std::min(format.RecordTextsEnd(), size);
  for (int64_t n = 0; n < limit;) {
    std::span<const uint8_t> got = inPlace;
    if (got.empty()) {
      size_t length = 0;
      if (!users.Read(block, &length, error)) return false;
      got = std::span<const uint8_t>(block.data(), length);
    }
    const size_t whole = std::min(got.size() / size, static_cast<size_t>(limit - n));
    for (size_t i = 0; i < whole; ++i, ++n) {
      std::span<const uint8_t> bytes(got.data() + i * size, size);
      if (i + kAhead < whole) {
        const uint8_t* ahead = bytes.data() + kAhead * size;
        for (size_t at = 0; at < textsEnd; at += 64) __builtin_prefetch(ahead + at);
      }
      if (!format.Searchable(bytes, n)) continue;
      ++findings->audited;
      format.ReadRecordTexts(bytes, &texts);
      const uint8_t failed = FailedScans(texts, todayYear, true);
      // The phone the door's duplicate search compares: the one the scans judge.
      const std::string_view phone = texts.phone;
      if (!phone.empty()) candidates[kept++] = {static_cast<uint32_t>(n), PhoneHash(phone)};
      if (failed != 0 || (inPlace.empty() && !phone.empty())) {
        copies.push_back(
            ListedAccount(n, texts, failed, findings->texts.Append(texts.name, phone, texts.note)));
      }
    }
    findings->records = n;
    if (!inPlace.empty() || got.size() < block.size()) break;
  }

  const std::span<const Candidate> list(candidates.get(), kept);
  const IndexGroups groups = SharedPhones(list, [&](size_t i) {
    if (inPlace.empty())
      return findings->Phone(
          *std::lower_bound(copies.begin(), copies.end(), list[i].record, kByRecord));
    return format.ReadNameAndPhone(recordInPlace(list[i].record)).phone;
  });
  // Listed: the accounts failing a scan and those sharing a phone, in record order. The texts of
  // a sharer that passes the scans are copied now, where they lie in place.
  findings->accounts.reserve(copies.size() + groups.Indexes());
  findings->failing.reserve(copies.size());
  // The members of every group, in record order: a few among thousands of candidates.
  const std::span<const size_t> members = groups.Members();
  std::vector<size_t> sharers(members.begin(), members.end());
  std::sort(sharers.begin(), sharers.end());
  size_t next = 0;
  const auto addSharersBefore = [&](int64_t record) {
    for (; next < sharers.size() && list[sharers[next]].record < record; ++next) {
      const uint32_t sharer = list[sharers[next]].record;
      format.ReadRecordTexts(recordInPlace(sharer), &texts);
      findings->accounts.push_back(ListedAccount(
          sharer, texts, 0, findings->texts.Append(texts.name, texts.phone, texts.note)));
    }
  };
  for (const AuditAccount& copy : copies) {
    addSharersBefore(copy.record);
    const bool shares = next < sharers.size() && list[sharers[next]].record == copy.record;
    if (shares) ++next;
    if (copy.failed == 0 && !shares) continue;
    if (copy.failed != 0) findings->failing.push_back(findings->accounts.size());
    findings->accounts.push_back(copy);
  }
  addSharersBefore(INT64_MAX);
  findings->sharedPhones.Reserve(groups.size(), groups.Indexes());
  for (const std::span<const size_t> group : groups) {
    for (size_t i : group) {
      const auto account = std::lower_bound(findings->accounts.begin(), findings->accounts.end(),
                                            list[i].record, kByRecord);
      findings->sharedPhones.Add(static_cast<size_t>(account - findings->accounts.begin()));
    }
    findings->sharedPhones.Close();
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
  Digits record(0), level(0);
  const FailedLists failedLists(", ", false);
  const auto failingRow = [&](size_t k, std::string_view* cells) {
    const AuditAccount& a = findings.accounts[findings.failing[k]];
    record.Set(a.record);
    level.Set(a.level);
    const std::string_view row[] = {
        record,          findings.Name(a), level, PendingWord(a, heading), failedLists.Of(a),
        findings.Note(a)};
    std::copy(std::begin(row), std::end(row), cells);
  };
  // The sharers' rows group after group, as the groups keep them.
  const std::span<const size_t> sharers = findings.sharedPhones.Members();
  const auto sharerRow = [&](size_t k, std::string_view* cells) {
    const AuditAccount& a = findings.accounts[sharers[k]];
    record.Set(a.record);
    level.Set(a.level);
    const std::string_view row[] = {findings.Phone(a),       record,
                                    findings.Name(a),        level,
                                    PendingWord(a, heading), findings.Note(a)};
    std::copy(std::begin(row), std::end(row), cells);
  };
  AlignedRows failingTable(kFailingHeader, kFailingRight, findings.failing.size(), failingRow);
  AlignedRows sharerTable(kSharedHeader, kSharedRight, sharers.size(), sharerRow);
  // Room for both tables at once, so that the text is never copied as it grows.
  text.reserve(text.size() + failingTable.MostBytes() + sharerTable.MostBytes() + 256);
  text += "\nAccounts failing the scans: " + std::to_string(findings.failing.size()) + "\n";
  if (!findings.failing.empty()) failingTable.AppendTo(&text);
  text += "\nPhone numbers shared by two or more accounts: " +
          std::to_string(findings.sharedPhones.size()) + "\n";
  if (!findings.sharedPhones.empty()) sharerTable.AppendTo(&text);
  return text;
}

std::string AuditCsv(const AuditFindings& findings, const AuditHeading& heading) {
  // The other members of each account's group, by index; an account is in one group at most.
  std::vector<std::span<const size_t>> groupOf(findings.accounts.size());
  for (const std::span<const size_t> group : findings.sharedPhones)
    for (size_t i : group) groupOf[i] = group;
  TextTable table(
      {"record", "name", "level", "pending", "failed_scans", "phone", "same_phone_as", "note"});
  size_t bytes = 0;
  for (const AuditAccount& a : findings.accounts) bytes += RowBytes(a);
  table.Reserve(findings.accounts.size(), bytes);
  const FailedLists failedLists(";", true);
  std::string sameAs;
  for (size_t i = 0; i < findings.accounts.size(); ++i) {
    const AuditAccount& a = findings.accounts[i];
    std::string_view pending = PendingWord(a, heading);
    if (pending == "?") pending = {};
    sameAs.clear();
    if (!groupOf[i].empty()) {
      for (size_t other : groupOf[i]) {
        if (other == i) continue;
        if (!sameAs.empty()) sameAs += ';';
        sameAs += std::to_string(findings.accounts[other].record);
      }
    }
    table.Add({Digits(a.record), findings.Name(a), Digits(a.level), pending, failedLists.Of(a),
               findings.Phone(a), sameAs, findings.Note(a)});
  }
  return table.Csv();
}

}  // namespace talmo
