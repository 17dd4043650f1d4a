#include "validator/scans.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "doorkit/terminal/door.h"
#include "validator/state.h"

namespace talmo {
namespace {

// Made-up texts that are all of one length, in a small hash table made when the door is built:
// a text is looked up by its characters taken as numbers, so that judging it costs one
// comparison however long the list (the scans run on every record of the user file when the
// SysOp audits it). A text of another length is none of them.
template <size_t Length, size_t N>
class MadeUpTexts {
  static_assert(Length > 0 && Length <= 16 && N > 0 && N < 32);
  // Character i in bits 8i to 8i+7 of number i/8.
  using Key = std::array<uint64_t, (Length + 7) / 8>;
  static constexpr int kSlotBits = 5;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;

 public:
  consteval explicit MadeUpTexts(const std::array<std::string_view, N>& list) {
    std::array<Key, N> keys{};
    for (size_t t = 0; t < N; ++t) {
      // A text of another length stops the build here.
      if (list[t].size() != Length) throw "a made-up text of the wrong length";
      for (size_t i = 0; i < Length; ++i)
        keys[t][i / 8] |= uint64_t{static_cast<uint8_t>(list[t][i])} << (8 * (i % 8));
    }
    // A multiplier under which no two texts share a slot, so that a text is looked for in one
    // slot only. Every slot holds a text of the list, the empty ones its first: a text found
    // in a slot is made up wherever it lies.
    constexpr uint64_t kGolden = 0x9E3779B97F4A7C15u;
    // Each try far from the last (odd, as a multiplier must be to lose nothing).
    for (multiplier_ = kGolden;; multiplier_ += 2 * kGolden) {
      std::array<bool, kSlots> used{};
      bool apart = true;
      for (const Key& key : keys) {
        const size_t slot = SlotOf(key);
        apart = apart && !used[slot];
        used[slot] = true;
        keys_[slot] = key;
      }
      if (!apart) continue;
      for (size_t slot = 0; slot < kSlots; ++slot)
        if (!used[slot]) keys_[slot] = keys[0];
      return;
    }
  }

  bool Holds(std::string_view text) const {
    if (text.size() != Length) return false;
    const Key key = KeyOf(text.data());
    return keys_[SlotOf(key)] == key;
  }

  // The characters from position first (counted from 1) on, when the text reaches that far.
  bool HoldsGroup(std::string_view text, size_t first) const {
    if (first == 0 || text.size() < first - 1 + Length) return false;
    return Holds(std::string_view(text.data() + first - 1, Length));
  }

 private:
  static Key KeyOf(const char* text) {
    Key key{};
    [&]<size_t... W>(std::index_sequence<W...>) {
      ((key[W] = WordOf<std::min<size_t>(8, Length - 8 * W)>(text + 8 * W)), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<Key>>());
    return key;
  }

  // The first count characters of text as a number, character i in bits 8i to 8i+7: taken in
  // pieces of 4, 2 and 1 characters, each read whole, and put together.
  template <size_t Count>
  static uint64_t WordOf(const char* text) {
    if constexpr (std::endian::native != std::endian::little) {
      uint64_t word = 0;
      for (size_t i = 0; i < Count; ++i) word |= uint64_t{static_cast<uint8_t>(text[i])} << (8 * i);
      return word;
    } else if constexpr (Count == 8) {
      uint64_t word;
      std::memcpy(&word, text, 8);
      return word;
    } else if constexpr (Count >= 4) {
      uint32_t piece;
      std::memcpy(&piece, text, 4);
      return piece | WordOf<Count - 4>(text + 4) << 32;
    } else if constexpr (Count >= 2) {
      uint16_t piece;
      std::memcpy(&piece, text, 2);
      return piece | WordOf<Count - 2>(text + 2) << 16;
    } else if constexpr (Count == 1) {
      return static_cast<uint8_t>(text[0]);
    } else {
      return 0;
    }
  }

  constexpr size_t SlotOf(const Key& key) const {
    uint64_t hash = 0;
    for (uint64_t word : key) hash = (hash ^ word) * multiplier_;
    return static_cast<size_t>(hash >> (64 - kSlotBits));
  }

  uint64_t multiplier_ = 0;
  std::array<Key, kSlots> keys_{};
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

namespace {

// Every scan in the order they run; those that apply to a caller outside the USA come first.
constexpr ScanKind kScans[] = {ScanKind::kStreet, ScanKind::kBirthDate, ScanKind::kZipCode,
                               ScanKind::kPhone};

constexpr std::span<const ScanKind> Applying(bool withinUsa) {
  return std::span<const ScanKind>(kScans, withinUsa ? 4 : 2);
}

}  // namespace

std::span<const ScanKind> ScansThatApply(bool withinUsa) { return Applying(withinUsa); }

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

constexpr uint8_t BitsOf(std::span<const ScanKind> scans) {
  uint8_t bits = 0;
  for (ScanKind scan : scans) bits |= static_cast<uint8_t>(1u << static_cast<unsigned>(scan));
  return bits;
}

// The bits of the scans that apply, for a caller outside the USA and within it.
constexpr uint8_t kApplyingBits[2] = {BitsOf(Applying(false)), BitsOf(Applying(true))};

}  // namespace

bool PassesScan(ScanKind scan, const ScannedTexts& texts, int todayYear) {
  return Passes(scan, texts, todayYear);
}

uint8_t FailedScans(const ScannedTexts& texts, int todayYear, bool withinUsa) {
  // All four are judged and those that do not apply are left out after: the scans are quick and
  // change nothing, and the audit, which judges every account, runs the same four each time.
  const auto failed = [&](ScanKind scan) {
    return Passes(scan, texts, todayYear) ? 0u : 1u << static_cast<unsigned>(scan);
  };
  const unsigned all = [&]<size_t... I>(std::index_sequence<I...>) {
    return (failed(kScans[I]) | ...);
  }
  (std::make_index_sequence<std::size(kScans)>());
  return static_cast<uint8_t>(all & kApplyingBits[withinUsa ? 1 : 0]);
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
