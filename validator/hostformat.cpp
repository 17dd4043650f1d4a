#include "validator/hostformat.h"

#include "console/dates.h"
#include "doorkit/session/le_bytes.h"

namespace talmo {
namespace {

using hostbytes::BytesField;
using hostbytes::CountedField;
using hostbytes::CountedText;
using hostbytes::ReadCounted;
using hostbytes::WriteCounted;
using le::ReadU16;
using le::ReadU32;
using le::WriteU16;
using le::WriteU32;

// RENEGADE.DAT of the classic layout.
struct ClassicConfigLayout {
  static constexpr size_t kBlockSize = 9471;
  // Both directories get the largest capacity a length byte can express, so their nominal ranges
  // overlap: dataDir would run to byte 255, past the start of logDir at 123. When both are
  // written, the later write wins in the shared bytes.
  static constexpr CountedField dataDir{0, 255};
  static constexpr CountedField logDir{123, 255};
  static constexpr size_t levelWords = 2307;
  static constexpr size_t levels = 7031;
  static constexpr size_t levelSize = 55;
};
// The 26 levels end at 7031 + 26 * 55 = 8461, inside the block. This bound is what makes the
// subspan calls of DecodeConfig and EncodeClassicConfig valid.
static_assert(ClassicConfigLayout::levels + 26 * ClassicConfigLayout::levelSize <=
              ClassicConfigLayout::kBlockSize);
static_assert(ClassicConfigLayout::levelWords + 2 * 256 <= ClassicConfigLayout::levels);

// One validation level inside RENEGADE.DAT.
struct ClassicLevelLayout {
  static constexpr size_t kSize = 55;
  static constexpr CountedField description{0, 25};
  static constexpr size_t primaryLevel = 26;
  static constexpr size_t secondaryLevel = 27;
  static constexpr BytesField letterFlags{28, 4};
  static constexpr BytesField flagsToSet{32, 3};
  static constexpr size_t levelLong = 37;
  static constexpr size_t expiryDays = 41;
  static constexpr size_t levelByte = 43;
  static constexpr size_t addOnly = 44;
  static constexpr CountedField levelText{46, 8};
};
// A counted field ends at offset + 1 + capacity, here 46 + 1 + 8 = 55, so the text closes the
// level exactly.
static_assert(ClassicLevelLayout::levelText.End() == ClassicLevelLayout::kSize);
static_assert(ClassicLevelLayout::kSize == ClassicConfigLayout::levelSize);

// One record of USERS.DAT.
struct ClassicUserLayout {
  static constexpr size_t kSize = 1567;
  static constexpr CountedField name{0, 36};
  static constexpr CountedField password{74, 20};
  static constexpr CountedField phone{95, 12};
  static constexpr CountedField birthDate{108, 8};
  static constexpr CountedField street{135, 30};
  static constexpr CountedField zipCode{197, 10};
  static constexpr CountedField note{316, 35};
  static constexpr CountedField levelText{352, 8};
  static constexpr BytesField userFlags{370, 3};
  static constexpr BytesField letterFlags{375, 4};
  static constexpr size_t levelWord = 417;
  static constexpr size_t primaryLevel = 451;
  static constexpr size_t secondaryLevel = 452;
  static constexpr size_t levelLong = 1551;
  static constexpr size_t expiryTime = 1559;
  static constexpr size_t levelByte = 1563;
};
// These checks keep the counted texts from running into each other or into the flags. Gaps between
// fields are allowed, such as bytes 37 to 73 after the name; they belong to the BBS and survive
// only through UserRecord::bytes.
static_assert(ClassicUserLayout::name.End() <= ClassicUserLayout::password.offset);
static_assert(ClassicUserLayout::password.End() <= ClassicUserLayout::phone.offset);
static_assert(ClassicUserLayout::phone.End() <= ClassicUserLayout::birthDate.offset);
static_assert(ClassicUserLayout::birthDate.End() <= ClassicUserLayout::street.offset);
static_assert(ClassicUserLayout::street.End() <= ClassicUserLayout::zipCode.offset);
static_assert(ClassicUserLayout::zipCode.End() <= ClassicUserLayout::note.offset);
static_assert(ClassicUserLayout::note.End() <= ClassicUserLayout::levelText.offset);
static_assert(ClassicUserLayout::levelText.End() <= ClassicUserLayout::userFlags.offset);
static_assert(ClassicUserLayout::levelByte + 1 <= ClassicUserLayout::kSize);

// Copies the smaller of N and the field's size; array elements beyond the field stay zero. The
// span must reach the end of the field, since nothing here checks it.
template <size_t N>
std::array<uint8_t, N> ReadBytes(std::span<const uint8_t> bytes, BytesField field) {
  static_assert(N > 0);
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N && i < field.size; ++i) out[i] = bytes[field.offset + i];
  return out;
}

// Counterpart of ReadBytes: bytes of the field beyond N keep their contents.
template <size_t N>
void WriteBytes(std::span<uint8_t> bytes, BytesField field, const std::array<uint8_t, N>& value) {
  for (size_t i = 0; i < N && i < field.size; ++i) bytes[field.offset + i] = value[i];
}

// Flags 0 to 9 and 20 to 23 are the ones a replacing level clears; 10 to 19 stay.
constexpr std::array<uint8_t, 3> kReplacedFlags = {0xFF, 0x03, 0xF0};

constexpr uint8_t kRejectedLevel = 10;

class ClassicFormat final : public HostFormat {
 public:
  std::string_view Name() const override { return "classic"; }
  size_t ConfigBlockSize() const override { return ClassicConfigLayout::kBlockSize; }
  size_t UserRecordSize() const override { return ClassicUserLayout::kSize; }

  // The block must reach at least the end of the last level, byte 8461. Fields of host that belong
  // to other formats are left alone.
  void DecodeConfig(std::span<const uint8_t> block, HostConfig& host) const override {
    using L = ClassicConfigLayout;
    host.dataDir = ReadCounted(block, L::dataDir);
    host.logDir = ReadCounted(block, L::logDir);
    host.LevelWordTable[0] = 0;
    // Word i lies at 2307 + 2 * i, so word 1 is at 2309 and word 255 at 2817. Starting at 1 keeps
    // entry 0 at zero whatever the file holds there.
    for (size_t i = 1; i < 256; ++i) host.LevelWordTable[i] = ReadU16(block, L::levelWords + 2 * i);
    for (size_t letter = 0; letter < 26; ++letter)
      host.levels[letter] =
          DecodeLevel(block.subspan(L::levels + L::levelSize * letter, L::levelSize));
  }

  UserRecord DecodeUser(std::span<const uint8_t> bytes) const override {
    using L = ClassicUserLayout;
    UserRecord r;
    // Keeps a copy of the whole record, including bytes no field covers, because EncodeUser builds
    // its result on it. The input must hold at least 1567 bytes; any beyond that are dropped.
    r.bytes.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(L::kSize));
    r.name = ReadCounted(bytes, L::name);
    r.password = ReadCounted(bytes, L::password);
    r.phone = ReadCounted(bytes, L::phone);
    r.birthDate = ReadCounted(bytes, L::birthDate);
    r.street = ReadCounted(bytes, L::street);
    r.zipCode = ReadCounted(bytes, L::zipCode);
    r.note = ReadCounted(bytes, L::note);
    r.levelText = ReadCounted(bytes, L::levelText);
    r.userFlags = ReadBytes<3>(bytes, L::userFlags);
    r.letterFlags = ReadBytes<4>(bytes, L::letterFlags);
    r.levelWord = ReadU16(bytes, L::levelWord);
    r.primaryLevel = bytes[L::primaryLevel];
    r.secondaryLevel = bytes[L::secondaryLevel];
    r.levelLong = ReadU32(bytes, L::levelLong);
    r.expiryTime = static_cast<int32_t>(ReadU32(bytes, L::expiryTime));
    r.levelByte = bytes[L::levelByte];
    return r;
  }

  std::vector<uint8_t> EncodeUser(const UserRecord& record) const override {
    using L = ClassicUserLayout;
    std::vector<uint8_t> out = record.bytes;
    // Brings the record to its full size before DecodeUser reads it. A record made from scratch,
    // with no bytes, becomes all zeros here, and its empty texts then compare as unchanged.
    out.resize(L::kSize, 0);
    const UserRecord read = DecodeUser(out);
    std::span<uint8_t> b(out);
    // Texts are written only when they differ, since different bytes can decode to the same text:
    // a name with length byte 200 reads as 36 characters, and rewriting it unchanged could alter
    // the length byte or the leftovers behind the text. Flags and numbers need no such test, as an
    // equal value encodes to the same bytes.
    auto text = [&](const std::string& now, const std::string& was, CountedField field) {
      if (now != was) WriteCounted(b, field, now);
    };
    text(record.name, read.name, L::name);
    text(record.password, read.password, L::password);
    text(record.phone, read.phone, L::phone);
    text(record.birthDate, read.birthDate, L::birthDate);
    text(record.street, read.street, L::street);
    text(record.zipCode, read.zipCode, L::zipCode);
    text(record.note, read.note, L::note);
    text(record.levelText, read.levelText, L::levelText);
    WriteBytes(b, L::userFlags, record.userFlags);
    WriteBytes(b, L::letterFlags, record.letterFlags);
    WriteU16(b, L::levelWord, record.levelWord);
    b[L::primaryLevel] = record.primaryLevel;
    b[L::secondaryLevel] = record.secondaryLevel;
    WriteU32(b, L::levelLong, record.levelLong);
    WriteU32(b, L::expiryTime, static_cast<uint32_t>(record.expiryTime));
    b[L::levelByte] = record.levelByte;
    return out;
  }

  // The views are valid only as long as the caller's buffer is neither freed nor overwritten.
  NameAndPhone ReadNameAndPhone(std::span<const uint8_t> bytes) const override {
    return {CountedText(bytes, ClassicUserLayout::name),
            CountedText(bytes, ClassicUserLayout::phone)};
  }

  void ReadRecordTexts(std::span<const uint8_t> bytes, RecordTexts* texts) const override {
    using L = ClassicUserLayout;
    texts->name = CountedText(bytes, L::name);
    texts->street = CountedText(bytes, L::street);
    texts->birthDate = CountedText(bytes, L::birthDate);
    // The classic record stores the birth date as text, so there is no separate year. Clearing it
    // matters when the caller reuses one RecordTexts for many records, as an earlier year would
    // otherwise remain.
    texts->birthYear.reset();
    texts->phone = CountedText(bytes, L::phone);
    texts->zipCode = CountedText(bytes, L::zipCode);
    texts->note = CountedText(bytes, L::note);
    texts->securityLevel = bytes[L::primaryLevel];
  }

  // The primary level is the last byte read; every text lies before it.
  size_t RecordTextsEnd() const override { return ClassicUserLayout::primaryLevel + 1; }

  void SetPassword(UserRecord& record, std::string_view password) const override {
    // Cut to the 20 characters the field can hold, so that the decoded record agrees with what is
    // written.
    record.password = std::string(password.substr(0, ClassicUserLayout::password.capacity));
  }

  Result ApplyLevel(const HostConfig& host, char letter, UserRecord& record, int32_t todayDayNumber,
                    int32_t) const override {
    const ValidationLevel& level = LevelOf(host, letter);
    record.primaryLevel = level.primaryLevel;
    record.secondaryLevel = level.secondaryLevel;
    if (!level.addOnly) {
      record.letterFlags = level.letterFlags;
      for (size_t i = 0; i < 3; ++i)
        record.userFlags[i] = static_cast<uint8_t>(record.userFlags[i] & ~kReplacedFlags[i]);
    } else {
      for (size_t i = 0; i < 4; ++i) record.letterFlags[i] |= level.letterFlags[i];
    }
    record.levelWord = host.LevelWordTable[record.primaryLevel];
    if (record.primaryLevel == 0) record.levelWord = 0;
    for (size_t i = 0; i < 3; ++i) record.userFlags[i] |= level.flagsToSet[i];
    record.levelLong = level.levelLong;
    record.levelText = level.levelText.substr(0, ClassicUserLayout::levelText.capacity);
    record.levelByte = level.levelByte;
    if (level.expiryDays > 0) {
      // The BBS keeps the expiry as a 32-bit count of seconds; the sum wraps as it does there.
      uint32_t days = static_cast<uint32_t>(todayDayNumber - DayNumber(1, 1, 1970)) +
                      static_cast<uint32_t>(level.expiryDays);
      record.expiryTime = static_cast<int32_t>(days * 86400u);
    }
    return Result::Ok();
  }

  // Has a value for any letter, because LevelOf falls back to level A. It is the same primary
  // level that ApplyLevel assigns.
  std::optional<uint8_t> AcceptanceLevel(const HostConfig& host, char letter) const override {
    return LevelOf(host, letter).primaryLevel;
  }

 private:
  // Offsets count from the start of the level, so the caller passes just its 55-byte slice; level
  // C, for example, starts at 7031 + 2 * 55 = 7141.
  static ValidationLevel DecodeLevel(std::span<const uint8_t> bytes) {
    using L = ClassicLevelLayout;
    ValidationLevel level;
    level.description = ReadCounted(bytes, L::description);
    level.primaryLevel = bytes[L::primaryLevel];
    level.secondaryLevel = bytes[L::secondaryLevel];
    level.letterFlags = ReadBytes<4>(bytes, L::letterFlags);
    level.flagsToSet = ReadBytes<3>(bytes, L::flagsToSet);
    level.levelLong = ReadU32(bytes, L::levelLong);
    level.expiryDays = ReadU16(bytes, L::expiryDays);
    level.levelByte = bytes[L::levelByte];
    // Any nonzero byte counts as set, while EncodeClassicConfig writes exactly 1.
    level.addOnly = bytes[L::addOnly] != 0;
    level.levelText = ReadCounted(bytes, L::levelText);
    return level;
  }
};

}  // namespace

ApplicationFields HostFormat::ReadApplication(const UserRecord& record) const {
  return {record.street, record.birthDate, record.phone, record.zipCode};
}

void HostFormat::MarkRejected(UserRecord& record) const {
  record.primaryLevel = kRejectedLevel;
  record.secondaryLevel = kRejectedLevel;
  record.note = "Rejected by TALMO.";
}

// The one instance is built on the first call and lives until the program ends, so
// HostConfig::format may keep pointing to it.
const HostFormat& ClassicHostFormat() {
  static const ClassicFormat format;
  return format;
}

const HostFormat& HostFormatForConfigSize(int64_t size) {
  // The cast keeps the comparison signed, so a negative size selects the classic format like any
  // other small one. The size is not checked against the classic block size here.
  return size >= static_cast<int64_t>(kCurrentConfigSize) ? CurrentHostFormat()
                                                          : ClassicHostFormat();
}

// 'C' gives index 2; a lower-case 'c' is outside the range and gives index 0. The reference points
// into host and must not outlive it.
const ValidationLevel& LevelOf(const HostConfig& host, char letter) {
  size_t index = (letter >= 'A' && letter <= 'Z') ? static_cast<size_t>(letter - 'A') : 0;
  return host.levels[index];
}

Result ApplyLevel(const HostConfig& host, char letter, UserRecord& record, int32_t todayDayNumber,
                  int32_t wallSeconds) {
  const HostFormat& format = host.format ? *host.format : ClassicHostFormat();
  return format.ApplyLevel(host, letter, record, todayDayNumber, wallSeconds);
}

// Inverse of DecodeConfig for the fields that it reads, so decoding the block gives back
// directories and levels that fit their fields.
std::vector<uint8_t> EncodeClassicConfig(const HostConfig& host) {
  using C = ClassicConfigLayout;
  using L = ClassicLevelLayout;
  std::vector<uint8_t> block(C::kBlockSize, 0);
  std::span<uint8_t> b(block);
  WriteCounted(b, C::dataDir, host.dataDir);
  WriteCounted(b, C::logDir, host.logDir);
  // Word 0 is skipped and stays zero, matching the decoder, which ignores it.
  for (size_t i = 1; i < 256; ++i) WriteU16(b, C::levelWords + 2 * i, host.LevelWordTable[i]);
  for (size_t letter = 0; letter < 26; ++letter) {
    const ValidationLevel& level = host.levels[letter];
    // A view into block, not a copy: writes through it land in the level's own 55 bytes.
    std::span<uint8_t> l = b.subspan(C::levels + C::levelSize * letter, C::levelSize);
    WriteCounted(l, L::description, level.description);
    l[L::primaryLevel] = level.primaryLevel;
    l[L::secondaryLevel] = level.secondaryLevel;
    WriteBytes(l, L::letterFlags, level.letterFlags);
    WriteBytes(l, L::flagsToSet, level.flagsToSet);
    WriteU32(l, L::levelLong, level.levelLong);
    WriteU16(l, L::expiryDays, level.expiryDays);
    l[L::levelByte] = level.levelByte;
    l[L::addOnly] = level.addOnly ? 1 : 0;
    WriteCounted(l, L::levelText, level.levelText);
  }
  return block;
}

}  // namespace talmo
