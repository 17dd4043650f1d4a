// The present-day Renegade layout behind the host-format operations; the record layouts and
// the BBS's own rules for applying a level live in current_records.h.
#include <algorithm>
#include <string>

#include "doorkit/session/le_bytes.h"
#include "validator/current_records.h"
#include "validator/hostbytes.h"
#include "validator/hostformat.h"

namespace talmo {
namespace {

// The expiry key of the level with the given key (which exists).
char ExpiryKeyOf(const HostConfig& host, char key) {
  for (const CurrentLevel& level : host.currentLevels)
    if (level.key == key) return level.expireTo;
  return ' ';
}

class CurrentFormat final : public HostFormat {
 public:
  std::string_view Name() const override { return "present-day"; }
  size_t ConfigBlockSize() const override { return kCurrentConfigSize; }
  size_t UserRecordSize() const override { return kCurrentUserSize; }

  void DecodeConfig(std::span<const uint8_t> block, HostConfig& host) const override {
    host.current = DecodeCurrentConfig(block);
    host.dataDir = host.current.dataPath;
    host.logDir = host.current.logsPath;
    host.bbsName = host.current.bbsName;
  }

  UserRecord DecodeUser(std::span<const uint8_t> bytes) const override {
    using namespace current_user;
    UserRecord record;
    record.bytes.assign(bytes.begin(), bytes.begin() + kCurrentUserSize);
    CurrentApplication application = DecodeCurrentApplication(bytes);
    record.name = application.name;
    record.street = application.street;
    record.zipCode = application.zipCode;
    record.phone = application.phone;
    record.birthDate = application.birthDate;
    record.note = hostbytes::ReadCounted(bytes, {kNote, kNoteCap});
    record.primaryLevel = bytes[kSL];
    record.secondaryLevel = bytes[kDSL];
    return record;
  }

  std::vector<uint8_t> EncodeUser(const UserRecord& record) const override {
    using namespace current_user;
    std::vector<uint8_t> out = record.bytes;
    out.resize(kCurrentUserSize, 0);
    const UserRecord read = DecodeUser(out);
    auto text = [&](const std::string& now, const std::string& was, size_t offset, size_t cap) {
      if (now != was) hostbytes::WriteCounted(out, {offset, cap}, now);
    };
    text(record.name, read.name, kName, kNameCap);
    text(record.street, read.street, kStreet, kStreetCap);
    text(record.zipCode, read.zipCode, kZip, kZipCap);
    text(record.phone, read.phone, kPhone, kPhoneCap);
    text(record.note, read.note, kNote, kNoteCap);
    out[kSL] = record.primaryLevel;
    out[kDSL] = record.secondaryLevel;
    return out;
  }

  // The BBS keeps the CRC-32 of the upper-case password; the door's passwords are upper case.
  void SetPassword(UserRecord& record, std::string_view password) const override {
    record.bytes.resize(kCurrentUserSize, 0);
    le::WriteI32(record.bytes, current_user::kPassword, static_cast<int32_t>(Crc32(password)));
  }

  Result ApplyLevel(const HostConfig& host, char letter, UserRecord& record, int32_t,
                    int32_t wallSeconds) const override {
    record.bytes.resize(kCurrentUserSize, 0);
    switch (ApplyCurrentLevel(record.bytes, host.currentLevels, letter, host.current.timeAllow,
                              wallSeconds)) {
      case LevelOutcome::kApplied:
        record.primaryLevel = record.bytes[current_user::kSL];
        record.secondaryLevel = record.bytes[current_user::kDSL];
        return Result::Ok();
      case LevelOutcome::kMissingKey:
        return Result::Failure(std::string("level ") + letter + " is not in VALIDATE.DAT");
      case LevelOutcome::kExpiryMismatch:
        return Result::Failure(
            std::string("level ") + letter +
            " is refused by the BBS (its expiry days and expiry level disagree)");
      case LevelOutcome::kUnknownExpiryLevel:
        return Result::Failure(std::string("level ") + letter +
                               " is refused by the BBS (its expiry level " +
                               ExpiryKeyOf(host, letter) + " is not in VALIDATE.DAT)");
    }
    return Result::Failure(std::string("level ") + letter + " is not in VALIDATE.DAT");
  }

  // Record 0 is the BBS's new-user template, and deleted records wait to be reused.
  bool Searchable(std::span<const uint8_t> bytes, int64_t index) const override {
    return index != 0 && bytes.size() == kCurrentUserSize &&
           (bytes[current_user::kStatus] & current_user::kDeletedMask) == 0;
  }

  std::optional<uint8_t> AcceptanceLevel(const HostConfig& host, char letter) const override {
    for (const CurrentLevel& level : host.currentLevels)
      if (level.key == letter) return level.newSL;
    return std::nullopt;
  }

  bool KeepsOwnFiles() const override { return true; }

  void ReadRecordTexts(std::span<const uint8_t> bytes, RecordTexts* texts) const override {
    using namespace current_user;
    // The BBS's mark of an unanswered question reads as empty, as DecodeUser reads it.
    auto answer = [bytes](size_t offset, size_t capacity) {
      std::string_view text = hostbytes::CountedText(bytes, {offset, capacity});
      return text == " " ? std::string_view() : text;
    };
    texts->name = hostbytes::CountedText(bytes, {kName, kNameCap});
    texts->street = answer(kStreet, kStreetCap);
    texts->zipCode = answer(kZip, kZipCap);
    texts->phone = answer(kPhone, kPhoneCap);
    texts->note = hostbytes::CountedText(bytes, {kNote, kNoteCap});
    // The scan needs only the year of the day stored; the text is left unwritten.
    texts->birthDate = {};
    texts->birthYear = BirthYear(le::ReadI32(bytes, kBirthDate));
    texts->securityLevel = bytes[kSL];
  }

  // The status byte, which tells a deleted record, is the last byte read.
  size_t RecordTextsEnd() const override { return current_user::kStatus + 1; }

  NameAndPhone ReadNameAndPhone(std::span<const uint8_t> bytes) const override {
    using namespace current_user;
    NameAndPhone texts{hostbytes::CountedText(bytes, {kName, kNameCap}),
                       hostbytes::CountedText(bytes, {kPhone, kPhoneCap})};
    // The BBS's mark of an unanswered question, as DecodeUser reads it.
    if (texts.phone == " ") texts.phone = {};
    return texts;
  }

  std::string_view ReadRealName(std::span<const uint8_t> bytes) const override {
    using namespace current_user;
    std::string_view name = hostbytes::CountedText(bytes, {kRealName, kRealNameCap});
    return name == " " ? std::string_view() : name;
  }
};

}  // namespace

const HostFormat& CurrentHostFormat() {
  static const CurrentFormat format;
  return format;
}

}  // namespace talmo
