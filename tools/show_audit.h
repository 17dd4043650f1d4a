// The audit of a whole USERS.DAT: every account judged by the door's own scans and searched for
// phone numbers that other accounts share, in one read-only pass over the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/show.h"
#include "validator/scans.h"

namespace talmo {

class HostFormat;

// Texts kept one after another and read back by where they start: a store that grows by
// doubling and copies each text once, for the tens of thousands of accounts an audit holds.
class TextStore {
 public:
  void Reserve(size_t bytes);
  // Appends the three texts one after the other; returns where the first starts.
  size_t Append(std::string_view first, std::string_view second, std::string_view third);
  // The stored characters from at on, length of them, cut at the end of the store.
  std::string_view View(size_t at, size_t length) const {
    if (at > size_) return {};
    return std::string_view(bytes_.get() + at, std::min(length, size_ - at));
  }
  size_t Size() const { return size_; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0, capacity_ = 0;
};

// Groups of indexes kept one after another in one list: the groups of accounts that share a
// phone, hundreds of them in a large file, each without a list of its own.
class IndexGroups {
 public:
  // Adds index to the group being made; Close ends that group.
  void Add(size_t index) { indexes_.push_back(index); }
  void Close() { ends_.push_back(indexes_.size()); }
  void Reserve(size_t groups, size_t indexes) {
    ends_.reserve(groups);
    indexes_.reserve(indexes);
  }

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // The indexes in all groups closed.
  size_t Indexes() const { return ends_.empty() ? 0 : ends_.back(); }
  // Those indexes, group after group.
  std::span<const size_t> Members() const {
    return std::span<const size_t>(indexes_).first(Indexes());
  }
  std::span<const size_t> operator[](size_t group) const {
    const size_t start = group == 0 ? 0 : ends_[group - 1];
    return std::span<const size_t>(indexes_).subspan(start, ends_[group] - start);
  }

  class Iterator {
   public:
    Iterator(const IndexGroups* groups, size_t group) : groups_(groups), group_(group) {}
    std::span<const size_t> operator*() const { return (*groups_)[group_]; }
    Iterator& operator++() {
      ++group_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return group_ == other.group_; }

   private:
    const IndexGroups* groups_;
    size_t group_;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

 private:
  std::vector<size_t> indexes_;
  // Where each group ends in indexes_.
  std::vector<size_t> ends_;
};

// One account the audit lists; its texts are kept in AuditFindings::texts.
struct AuditAccount {
  int64_t record = 0;
  int level = 0;
  // Bit k for a failed ScanKind k.
  uint8_t failed = 0;
  // Where its name, phone and note lie, one after the other, in the findings' texts (each is a
  // counted string of the record, at most 255 characters).
  uint32_t textsAt = 0;
  uint8_t nameLength = 0, phoneLength = 0, noteLength = 0;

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
  IndexGroups sharedPhones;
  // The accounts' texts: one store for all, so that an audit of thousands of findings makes no
  // string of its own for each.
  TextStore texts;

  bool Empty() const { return failing.empty() && sharedPhones.empty(); }
  std::string_view Name(const AuditAccount& a) const { return Text(a.textsAt, a.nameLength); }
  std::string_view Phone(const AuditAccount& a) const {
    return Text(a.textsAt + a.nameLength, a.phoneLength);
  }
  std::string_view Note(const AuditAccount& a) const {
    return Text(a.textsAt + a.nameLength + a.phoneLength, a.noteLength);
  }

 private:
  std::string_view Text(size_t at, size_t length) const { return texts.View(at, length); }
};

// Reads every whole record of the file once, in order (a partial last record is left alone, as
// the door leaves it), and judges each account with the scans as they apply to a caller within
// the USA, the birth-date window placed by todayYear. False with a message naming the file.
bool AuditUsers(ShowFile& users, const HostFormat& format, int todayYear, AuditFindings* findings,
                std::string* error);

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
};

// The aligned text report: what was audited and how, the failing accounts, the shared phones.
std::string AuditText(const AuditFindings& findings, const AuditHeading& heading);
// One CSV row per account listed, in record order, under a header line.
std::string AuditCsv(const AuditFindings& findings, const AuditHeading& heading);

}  // namespace talmo
