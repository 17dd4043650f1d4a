#include "validator/scans.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "doorkit/terminal/door.h"
#include "validator/state.h"

namespace talmo {
namespace {

// Made-up texts that are all of one length, in a small hash table made when the door is built:
// a text is looked up by its characters taken as numbers, so that judging it costs about one
// comparison however long the list (the scans run on every record of the user file when the
// SysOp audits it). A text of another length is none of them.
template <size_t Length, size_t N>
class MadeUpTexts {
  static_assert(Length > 0 && Length <= 16 && N < 32);
  // Character i in bits 8i to 8i+7 of number i/8.
  using Key = std::array<uint64_t, (Length + 7) / 8>;
  // More than twice as many slots as texts, so that a search meets an empty one soon.
  static constexpr size_t kSlots = 32;

 public:
  consteval explicit MadeUpTexts(const std::array<std::string_view, N>& list) {
    for (std::string_view text : list) {
      // A text of another length stops the build here.
      if (text.size() != Length) throw "a made-up text of the wrong length";
      Key key{};
      for (size_t i = 0; i < Length; ++i)
        key[i / 8] |= uint64_t{static_cast<uint8_t>(text[i])} << (8 * (i % 8));
      size_t slot = SlotOf(key);
      while (used_[slot]) slot = (slot + 1) % kSlots;
      used_[slot] = true;
      keys_[slot] = key;
    }
  }

  bool Holds(std::string_view text) const {
    if (text.size() != Length) return false;
    const Key key = KeyOf(text.data());
    for (size_t slot = SlotOf(key); used_[slot]; slot = (slot + 1) % kSlots)
      if (keys_[slot] == key) return true;
    return false;
  }

  // The characters from position first (counted from 1) on, when the text reaches that far.
  bool HoldsGroup(std::string_view text, size_t first) const {
    if (first == 0 || text.size() < first - 1 + Length) return false;
    return Holds(std::string_view(text.data() + first - 1, Length));
  }

 private:
  // A whole word of the text is taken at once, a shorter piece character by character.
  static Key KeyOf(const char* text) {
    Key key{};
    for (size_t w = 0; w < key.size(); ++w) {
      const size_t length = std::min<size_t>(8, Length - 8 * w);
      uint64_t word = 0;
      if (std::endian::native == std::endian::little && length == 8) {
        std::memcpy(&word, text + 8 * w, 8);
      } else {
        for (size_t i = 0; i < length; ++i)
          word |= uint64_t{static_cast<uint8_t>(text[8 * w + i])} << (8 * i);
      }
      key[w] = word;
    }
    return key;
  }

  static constexpr size_t SlotOf(const Key& key) {
    uint64_t hash = 0;
    for (uint64_t word : key) hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
    return static_cast<size_t>(hash >> 59);
  }

  std::array<Key, kSlots> keys_{};
  std::array<bool, kSlots> used_{};
};

constexpr MadeUpTexts<10, 12> kFakeZipCodes(std::array<std::string_view, 12>{
    "11111-1111", "22222-2222", "33333-3333", "44444-4444", "55555-5555", "66666-6666",
    "77777-7777", "88888-8888", "99999-9999", "00000-0000", "11111-0000", "00000-1111"});

constexpr MadeUpTexts<3, 11> kFakeAreaCodes(std::array<std::string_view, 11>{
    "111", "222", "333", "444", "555", "666", "777", "888", "999", "900", "000"});

// An exchange of 900 is a real one; only the area code 900 is a give-away.
constexpr MadeUpTexts<3, 10> kFakeExchanges(std::array<std::string_view, 10>{
    "111", "222", "333", "444", "555", "666", "777", "888", "999", "000"});

constexpr MadeUpTexts<4, 10> kFakeLineNumbers(std::array<std::string_view, 10>{
    "1111", "2222", "3333", "4444", "5555", "6666", "7777", "8888", "9999", "0000"});

bool InRange(std::optional<int> value, int low, int high) {
  int number = value.value_or(0);
  return number >= low && number <= high;
}

// ReadTwoCharacterNumber for a field that is not two digits.
std::optional<int> ReadUnusualField(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return std::nullopt;
  int value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// ReadTwoCharacterNumber, here where the birth-date scan runs it: two digits, as nearly every
// date holds them, need none of the rest.
inline std::optional<int> TwoCharacterNumber(std::string_view text, size_t position) {
  if (position == 0 || text.size() < position + 1) return std::nullopt;
  const unsigned tens = static_cast<unsigned char>(text[position - 1]) - '0';
  const unsigned ones = static_cast<unsigned char>(text[position]) - '0';
  if (tens < 10 && ones < 10) return static_cast<int>(tens * 10 + ones);
  return ReadUnusualField(text.substr(position - 1, 2));
}

// The age window on a two-digit year (0 to 99), read as the one within the hundred years that
// end with todayYear.
bool BirthYearInWindow(int twoDigitYear, int todayYear) {
  int year = todayYear - todayYear % 100 + twoDigitYear;
  if (year > todayYear) year -= 100;
  int age = todayYear - year;
  return age >= 10 && age <= 75;
}

}  // namespace

std::optional<int> ReadTwoCharacterNumber(std::string_view text, size_t position) {
  return TwoCharacterNumber(text, position);
}

bool ScanStreet(std::string_view street) { return street.size() >= 5; }

bool ScanBirthDate(std::string_view birthDate, int todayYear) {
  if (!InRange(TwoCharacterNumber(birthDate, 1), 1, 12)) return false;
  if (!InRange(TwoCharacterNumber(birthDate, 4), 1, 31)) return false;
  // An unreadable year field must fail even though 00 is a year like any other now.
  std::optional<int> twoDigitYear = TwoCharacterNumber(birthDate, 7);
  if (!twoDigitYear || *twoDigitYear < 0 || *twoDigitYear > 99) return false;
  return BirthYearInWindow(*twoDigitYear, todayYear);
}

bool ScanBirthYear(int year, int todayYear) {
  return year > 0 && BirthYearInWindow(year % 100, todayYear);
}

bool ScanZipCode(std::string_view zipCode) { return !kFakeZipCodes.Holds(zipCode); }

bool ScanPhone(std::string_view phone) {
  return !kFakeAreaCodes.HoldsGroup(phone, 1) && !kFakeExchanges.HoldsGroup(phone, 5) &&
         !kFakeLineNumbers.HoldsGroup(phone, 9);
}

std::span<const ScanKind> ScansThatApply(bool withinUsa) {
  static constexpr ScanKind kAll[] = {ScanKind::kStreet, ScanKind::kBirthDate, ScanKind::kZipCode,
                                      ScanKind::kPhone};
  return std::span<const ScanKind>(kAll, withinUsa ? 4 : 2);
}

namespace {

// PassesScan, here where FailedScans runs it for each scan of an application.
inline bool Passes(ScanKind scan, const ScannedTexts& texts, int todayYear) {
  switch (scan) {
    case ScanKind::kStreet:
      return ScanStreet(texts.street);
    case ScanKind::kBirthDate:
      return texts.birthYear ? ScanBirthYear(*texts.birthYear, todayYear)
                             : ScanBirthDate(texts.birthDate, todayYear);
    case ScanKind::kZipCode:
      return ScanZipCode(texts.zipCode);
    case ScanKind::kPhone:
      return ScanPhone(texts.phone);
  }
  return false;
}

}  // namespace

bool PassesScan(ScanKind scan, const ScannedTexts& texts, int todayYear) {
  return Passes(scan, texts, todayYear);
}

uint8_t FailedScans(const ScannedTexts& texts, int todayYear, bool withinUsa) {
  uint8_t failed = 0;
  for (ScanKind scan : ScansThatApply(withinUsa))
    if (!Passes(scan, texts, todayYear)) failed |= static_cast<uint8_t>(1u << unsigned(scan));
  return failed;
}

void RunScans(Door& door, Application& application, const LogLine& log) {
  struct Texts {
    std::string_view title;
    std::string_view failureLine;
  };
  static constexpr Texts kTexts[] = {
      {"Scanning Street Address...", "User failed address scan"},
      {"Scanning Birth Date...", "User failed Birthdate scan"},
      {"Scanning Zipcode...", "User failed Zipcode scan"},
      {"Scanning validity of Phone Number...", "User failed Phone Number Validator scan"},
  };
  const int todayYear = door.platform.clock.Now().year;
  const ScannedTexts texts{application.street, application.birthDate, application.zipCode,
                           application.phone, std::nullopt};
  const uint8_t failed = FailedScans(texts, todayYear, application.withinUsa);
  for (ScanKind scan : ScansThatApply(application.withinUsa)) {
    const Texts& shown = kTexts[static_cast<size_t>(scan)];
    DoorSetColor(door, 9);
    DoorWrite(door, "\xFE ");
    DoorSetColor(door, 11);
    DoorWrite(door, shown.title);
    if ((failed >> static_cast<unsigned>(scan) & 1u) == 0) {
      DoorWrite(door, "passed!", true);
      continue;
    }
    DoorSetColor(door, 12);
    log(shown.failureLine);
    DoorWrite(door, "failed!", true);
    application.scanFailed = true;
  }
}

DuplicateSearch FindDuplicatePhones(std::string_view callerName, std::string_view callerPhone,
                                    const NextUserRecord& nextRecord) {
  DuplicateSearch found;
  if (callerPhone.empty()) return found;
  std::string name, phone;
  while (nextRecord(&name, &phone)) {
    if (phone != callerPhone) continue;
    ++found.count;
    if (name != callerName) found.name = CutTo(name, 36);
  }
  return found;
}

unsigned RunDuplicateSearch(Door& door, std::string_view callerName, std::string_view callerPhone,
                            const NextUserRecord& nextRecord, const LogLine& log) {
  DoorSetColor(door, 9);
  DoorWrite(door, "\xFE ");
  DoorSetColor(door, 11);
  DoorWrite(door, "Searching for duplicate phone number...");
  DuplicateSearch found = FindDuplicatePhones(callerName, callerPhone, nextRecord);
  if (found.count <= 1) {
    DoorWrite(door, "none detected!", true);
    return found.count;
  }
  unsigned others = found.count - 1;
  DoorWrite(door, "detected " + std::to_string(others) + (others == 1 ? " dupe!" : " dupes!"),
            true);
  log("User has same phone number with ^4" + found.name + "^3!");
  return found.count;
}

}  // namespace talmo
