// The host BBS's data formats behind one set of operations, so that the interview works on
// decoded fields and never on offsets. Each format decodes and encodes its records field by
// field from bytes through its own offset table; a write-back changes only the bytes of the
// fields whose decoded value changed and leaves every other byte as it was read.
//
// The classic layout (the one this door was first written for), little-endian throughout;
// a counted string is a length byte followed by its capacity of characters:
//   RENEGADE.DAT, read as one block of its first 9471 bytes:
//     0     counted string   directory of USERS.DAT (no file name)
//     123   counted string   directory of SYSOP.LOG
//     2307  256 words        level word per security level; word 0 is never read
//     7031  26 x 55 bytes    validation levels A to Z (layout in hostformat.cpp)
//   USERS.DAT, records of 1567 bytes, a partial last record ignored:
//     0 name[36]  74 password[20]  95 phone[12]  108 birth date[8]  135 street[30]
//     197 zip code[10]  316 note[35]  352 level text[8]  370 flags (3)  375 letters (4)
//     417 level word  451 primary level  452 secondary level  1551 level long
//     1559 expiry time (seconds since 1970)  1563 level byte
// Quirks met in the wild: a length byte larger than the field's capacity (a file patched by
// hand or by another program) reads as the capacity and never past the field; the directories
// of RENEGADE.DAT are read as long as their length byte says; a flag set of 3 bytes holds flag
// k at bit k mod 8 of byte k div 8, a letter set of 4 bytes holds code c at bit c mod 8 of byte
// c div 8 - 8 (so "A" is bit 1 of byte 0), and all 32 bits are copied, not only the letters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "validator/current_records.h"
#include "validator/hostbytes.h"
#include "validator/scans.h"

namespace talmo {

class HostFormat;

// The rights that the BBS's configuration gives one validation level.
struct ValidationLevel {
  std::string description;  // at most 25 characters
  uint8_t primaryLevel = 0;
  uint8_t secondaryLevel = 0;
  std::array<uint8_t, 4> letterFlags{};
  std::array<uint8_t, 3> flagsToSet{};
  uint32_t levelLong = 0;
  // Days from today to the account's expiry; 0 leaves the expiry alone.
  uint16_t expiryDays = 0;
  uint8_t levelByte = 0;
  // Adds letters instead of replacing them, and keeps the flags.
  bool addOnly = false;
  std::string levelText;  // at most 8 characters
};

// What the door uses of the BBS's main configuration; read once at start-up.
struct HostConfig {
  std::string dataDir;
  std::string logDir;
  std::array<uint16_t, 256> LevelWordTable{};
  // Levels for the letters A to Z.
  std::array<ValidationLevel, 26> levels{};
  // The BBS's name for the farewell line; empty when the format has none.
  std::string bbsName;
  // The format the files were recognised as; set by LoadHostConfig.
  const HostFormat* format = nullptr;
  // Present-day files only: the fields of RENEGADE.DAT beyond the classic ones, and the levels
  // of VALIDATE.DAT (those keyed A to Z are also in levels, for their descriptions).
  CurrentConfig current;
  std::vector<CurrentLevel> currentLevels;
};

// One user record: the fields the door reads or writes, decoded, and the bytes as read, which
// a write-back starts from.
struct UserRecord {
  std::vector<uint8_t> bytes;
  std::string name;
  std::string password;
  std::string phone;
  std::string birthDate;
  std::string street;
  std::string zipCode;
  std::string note;
  std::string levelText;
  std::array<uint8_t, 3> userFlags{};
  std::array<uint8_t, 4> letterFlags{};
  uint16_t levelWord = 0;
  uint8_t primaryLevel = 0;
  uint8_t secondaryLevel = 0;
  uint32_t levelLong = 0;
  int32_t expiryTime = 0;
  uint8_t levelByte = 0;
};

// The parts of a caller's application that the scans judge, as texts.
struct ApplicationFields {
  std::string street;
  std::string birthDate;
  std::string phone;
  std::string zipCode;
};

// The two texts of a user record that the searches compare, as views into the record's bytes.
struct NameAndPhone {
  std::string_view name;
  std::string_view phone;
};

// What an audit of the whole user file reads of every record: the texts the scans judge, as
// ReadApplication gives them, the name, the note and the security level, as views into the
// record's bytes (a birth date that the record stores as a day comes as its year alone, which
// is all the scan judges of it). The scanned texts are its base, so that the scans take them
// where they were read.
struct RecordTexts : ScannedTexts {
  std::string_view name, note;
  uint8_t securityLevel = 0;
};

// One family of the host BBS's data files. Implementations hold no state.
class HostFormat {
 public:
  virtual ~HostFormat() = default;

  // A short name for messages and reports.
  virtual std::string_view Name() const = 0;
  // Bytes of RENEGADE.DAT that are read as one block.
  virtual size_t ConfigBlockSize() const = 0;
  // Bytes of one USERS.DAT record.
  virtual size_t UserRecordSize() const = 0;

  // Fills the directories, level words and levels from the block of RENEGADE.DAT.
  virtual void DecodeConfig(std::span<const uint8_t> block, HostConfig& host) const = 0;
  // Decodes one record of UserRecordSize() bytes.
  virtual UserRecord DecodeUser(std::span<const uint8_t> bytes) const = 0;
  // The record's bytes with every field whose value differs from what was read encoded in
  // place; all other bytes stay as they were read.
  virtual std::vector<uint8_t> EncodeUser(const UserRecord& record) const = 0;

  // The application texts of a record (street, birth date, phone, zip code), as DecodeUser
  // placed them.
  ApplicationFields ReadApplication(const UserRecord& record) const;
  // Gives the record the password the caller took.
  virtual void SetPassword(UserRecord& record, std::string_view password) const = 0;
  // Gives the record the rights of the level of the letter (A to Z); today is a day number and
  // wallSeconds the local date and time as the BBS counts seconds. A failure saying why, with
  // the record unchanged, when the BBS itself would not apply the level.
  virtual Result ApplyLevel(const HostConfig& host, char letter, UserRecord& record,
                            int32_t todayDayNumber, int32_t wallSeconds) const = 0;
  // Whether a record (its bytes) takes part in the caller search and the duplicate search.
  virtual bool Searchable(std::span<const uint8_t> /*bytes*/, int64_t /*index*/) const {
    return true;
  }
  // The name and the phone of a record, as DecodeUser and ReadApplication would give them, as
  // views into its bytes: the searches read them of every record and need no more of it.
  virtual NameAndPhone ReadNameAndPhone(std::span<const uint8_t> bytes) const = 0;
  // The real name that the caller gave, as a view into a record's bytes; empty where the layout
  // keeps none (the classic one names no such field) or the caller left it unanswered.
  virtual std::string_view ReadRealName(std::span<const uint8_t> /*bytes*/) const { return {}; }
  // The texts of a record, without decoding the rest of it; the views point into bytes.
  virtual void ReadRecordTexts(std::span<const uint8_t> bytes, RecordTexts* texts) const = 0;
  // Where the bytes of a record that ReadRecordTexts and Searchable read end: nothing from here
  // to the end of the record changes what they give.
  virtual size_t RecordTextsEnd() const = 0;
  // Gives the record the levels and note of a rejected application, which EncodeUser then writes
  // through the layout's offsets.
  void MarkRejected(UserRecord& record) const;
  // The security level that the level of the letter gives an accepted application; none when
  // the BBS has no such level.
  virtual std::optional<uint8_t> AcceptanceLevel(const HostConfig& host, char letter) const = 0;
  // Whether the layout's BBS keeps files of its own beyond RENEGADE.DAT, USERS.DAT and
  // SYSOP.LOG (its levels, its nodes, its list of boards), which the host modules then read and
  // write; the classic one keeps none.
  virtual bool KeepsOwnFiles() const { return false; }
};

// The classic layout above.
const HostFormat& ClassicHostFormat();

// The format of a RENEGADE.DAT of the given size in bytes.
const HostFormat& HostFormatForConfigSize(int64_t size);

// The level of a letter A to Z (anything else gives level A's record).
const ValidationLevel& LevelOf(const HostConfig& host, char letter);

// The present-day layout (Renegade 1.19 to 1.40, see current_records.h).
const HostFormat& CurrentHostFormat();

// ApplyLevel through the format the host files were recognised as (classic when none was).
Result ApplyLevel(const HostConfig& host, char letter, UserRecord& record, int32_t todayDayNumber,
                  int32_t wallSeconds = 0);

// A classic RENEGADE.DAT block holding the directories, the level words and the 26 levels of
// host, every other byte zero: what a sample BBS needs, written through the door's own layout.
std::vector<uint8_t> EncodeClassicConfig(const HostConfig& host);

}  // namespace talmo
