/*
 * Judges an application by simple tests on its texts and looks for other accounts with the same
 * phone. JudgeScans gathers the texts, FailedScans runs the scans that apply and packs the
 * failures into a bit mask, and ShowScans later turns that mask into screen and log lines without
 * judging again. The duplicate search is apart from this: its title is shown first, then
 * FindDuplicatePhones reads the records, and ShowDuplicateSearch reports the result. The made-up
 * numbers are held in sorted lists that are searched for exact matches.
 */
#include "validator/scans.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "doorkit/terminal/door.h"
#include "validator/state.h"

namespace talmo {
namespace {

// The made-up texts, each list sorted so that it is searched by halves.
constexpr std::array<std::string_view, 12> kFakeZipCodes = {
    "00000-0000", "00000-1111", "11111-0000", "11111-1111", "22222-2222", "33333-3333",
    "44444-4444", "55555-5555", "66666-6666", "77777-7777", "88888-8888", "99999-9999"};

constexpr std::array<std::string_view, 11> kFakeAreaCodes = {
    "000", "111", "222", "333", "444", "555", "666", "777", "888", "900", "999"};

// An exchange of 900 is a real one; only the area code 900 is a give-away.
constexpr std::array<std::string_view, 10> kFakeExchanges = {"000", "111", "222", "333", "444",
                                                             "555", "666", "777", "888", "999"};

constexpr std::array<std::string_view, 10> kFakeLineNumbers = {
    "0000", "1111", "2222", "3333", "4444", "5555", "6666", "7777", "8888", "9999"};

// A binary search can miss entries of an unsorted list without any sign, so an entry added out of
// order stops the build here.
static_assert(std::ranges::is_sorted(kFakeZipCodes) && std::ranges::is_sorted(kFakeAreaCodes) &&
              std::ranges::is_sorted(kFakeExchanges) && std::ranges::is_sorted(kFakeLineNumbers));

template <size_t N>
bool IsMadeUp(const std::array<std::string_view, N>& list, std::string_view text) {
  // Compares the whole text: "00000-0000" is found, "00000" alone is not.
  return std::ranges::binary_search(list, text);
}

// The group of characters from position first (counted from 1) on, as long as the list's texts,
// is one of them; a text too short to hold the group is not.
template <size_t N>
bool GroupIsMadeUp(const std::array<std::string_view, N>& list, std::string_view text,
                   size_t first) {
  // The first entry sets the group length for the whole list, so a list's texts must all be
  // equally long: 3 for area codes and exchanges, 4 for line numbers.
  const size_t length = list[0].size();
  // Position 0 is refused before first - 1 could wrap around. A line number at position 9 needs 8
  // + 4 = 12 characters, exactly a full ###-###-####.
  if (first == 0 || text.size() < first - 1 + length) return false;
  return IsMadeUp(list, text.substr(first - 1, length));
}

bool InRange(std::optional<int> value, int low, int high) {
  // An unreadable field becomes 0, which fails wherever low is at least 1, as it is for months and
  // days.
  int number = value.value_or(0);
  return number >= low && number <= high;
}

// The age window on a two-digit year (0 to 99), read as the one within the hundred years that
// end with todayYear.
bool BirthYearInWindow(int twoDigitYear, int todayYear) {
  // With todayYear 1996, 80 becomes 1980 and age 16, which passes; 97 would be 1997, still to
  // come, so it becomes 1897 and age 99, which fails.
  int year = todayYear - todayYear % 100 + twoDigitYear;
  if (year > todayYear) year -= 100;
  int age = todayYear - year;
  return age >= 10 && age <= 75;
}

}  // namespace

std::optional<int> ReadTwoCharacterNumber(std::string_view text, size_t position) {
  // Both characters must exist: position 7 needs a text of 8, as in "03/15/80".
  if (position == 0 || text.size() < position + 1) return std::nullopt;
  std::string_view field = text.substr(position - 1, 2);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  // Reached with nothing left when the field was all blanks or a lone sign.
  if (field.empty()) return std::nullopt;
  int value = 0;
  for (char c : field) {
    // Blanks are skipped only in front, so " 5" reads as 5 but "5 " is unreadable.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

bool ScanStreet(std::string_view street) { return street.size() >= 5; }

bool ScanBirthDate(std::string_view birthDate, int todayYear) {
  // The month, day and year are taken from positions 1, 4 and 7; the separators between them are
  // not looked at.
  if (!InRange(ReadTwoCharacterNumber(birthDate, 1), 1, 12)) return false;
  if (!InRange(ReadTwoCharacterNumber(birthDate, 4), 1, 31)) return false;
  // An unreadable year field must fail even though 00 is a year like any other now.
  std::optional<int> twoDigitYear = ReadTwoCharacterNumber(birthDate, 7);
  if (!twoDigitYear || *twoDigitYear < 0 || *twoDigitYear > 99) return false;
  return BirthYearInWindow(*twoDigitYear, todayYear);
}

bool ScanBirthYear(int year, int todayYear) {
  // Only the last two digits are judged, so a stored year gets the same verdict as its MM/DD/YY
  // text would; 0, no date given, fails before that.
  return year > 0 && BirthYearInWindow(year % 100, todayYear);
}

bool ScanZipCode(std::string_view zipCode) { return !IsMadeUp(kFakeZipCodes, zipCode); }

bool ScanPhone(std::string_view phone) {
  // The groups start at positions 1, 5 and 9 of ###-###-####, and one match is enough:
  // "212-555-9999" fails on its exchange. A group the text is too short for counts as no match, so
  // an empty phone passes.
  return !GroupIsMadeUp(kFakeAreaCodes, phone, 1) && !GroupIsMadeUp(kFakeExchanges, phone, 5) &&
         !GroupIsMadeUp(kFakeLineNumbers, phone, 9);
}

namespace {

// Every scan in the order they run; those that apply to a caller outside the USA come first.
constexpr ScanKind kScans[] = {ScanKind::kStreet, ScanKind::kBirthDate, ScanKind::kZipCode,
                               ScanKind::kPhone};

}  // namespace

std::span<const ScanKind> ScansThatApply(bool withinUsa) {
  // Takes the first entries of kScans, so a new scan must go on the right side of the second entry
  // and both counts must follow.
  return std::span<const ScanKind>(kScans, withinUsa ? 4 : 2);
}

bool PassesScan(ScanKind scan, const ScannedTexts& texts, int todayYear) {
  switch (scan) {
    case ScanKind::kStreet:
      return ScanStreet(texts.street);
    case ScanKind::kBirthDate:
      // A birthYear that is present decides alone, even when it is 0; birthDate is then ignored.
      return texts.birthYear ? ScanBirthYear(*texts.birthYear, todayYear)
                             : ScanBirthDate(texts.birthDate, todayYear);
    case ScanKind::kZipCode:
      return ScanZipCode(texts.zipCode);
    case ScanKind::kPhone:
      return ScanPhone(texts.phone);
  }
  // Reached only by a value outside the enumeration, which counts as a failure.
  return false;
}

uint8_t FailedScans(const ScannedTexts& texts, int todayYear, bool withinUsa) {
  unsigned failed = 0;
  // A failed street (bit 0) and a failed phone (bit 3) together give 9. The result has eight bits,
  // so the enumeration may grow to eight scans.
  for (ScanKind scan : ScansThatApply(withinUsa))
    if (!PassesScan(scan, texts, todayYear)) failed |= 1u << static_cast<unsigned>(scan);
  return static_cast<uint8_t>(failed);
}

uint8_t JudgeScans(const Application& application, int todayYear) {
  // The views borrow the application's strings, which outlive this call. Without a birth year the
  // date is judged as text.
  const ScannedTexts texts{application.street, application.birthDate, application.zipCode,
                           application.phone, std::nullopt};
  return FailedScans(texts, todayYear, application.withinUsa);
}

void ShowScans(Door& door, bool withinUsa, uint8_t failed, const LogLine& log) {
  struct Texts {
    std::string_view title;
    std::string_view failureLine;
  };
  // Indexed by the value of ScanKind, so the rows must stay in the order of the enumeration.
  static constexpr Texts kTexts[] = {
      {"Scanning Street Address...", "User failed address scan"},
      {"Scanning Birth Date...", "User failed Birthdate scan"},
      {"Scanning Zipcode...", "User failed Zipcode scan"},
      {"Scanning validity of Phone Number...", "User failed Phone Number Validator scan"},
  };
  for (ScanKind scan : ScansThatApply(withinUsa)) {
    const Texts& shown = kTexts[static_cast<size_t>(scan)];
    DoorSetColor(door, 9);
    DoorWrite(door, "\xFE ");
    DoorSetColor(door, 11);
    DoorWrite(door, shown.title);
    if ((static_cast<unsigned>(failed) >> static_cast<unsigned>(scan) & 1u) == 0) {
      DoorWrite(door, "passed!", true);
      // A passed scan keeps the title's colour 11; colour 12 is set only for a failure.
      continue;
    }
    DoorSetColor(door, 12);
    log(shown.failureLine);
    DoorWrite(door, "failed!", true);
  }
}

DuplicateSearch FindDuplicatePhones(std::string_view callerName, std::string_view callerPhone,
                                    const NextUserRecord& nextRecord) {
  DuplicateSearch found;
  if (callerPhone.empty()) return found;
  std::string name, phone;
  while (nextRecord(&name, &phone)) {
    // Needed although the reader may already filter by phone, since it is also free to hand over
    // other records.
    if (phone != callerPhone) continue;
    ++found.count;
    // Later matches overwrite earlier ones, so the last one stays. A second record under the
    // caller's own name is counted but leaves the name empty.
    if (name != callerName) found.name = CutTo(name, 36);
  }
  return found;
}

void ShowDuplicateSearchTitle(Door& door) {
  DoorSetColor(door, 9);
  DoorWrite(door, "\xFE ");
  DoorSetColor(door, 11);
  DoorWrite(door, "Searching for duplicate phone number...");
}

void ShowDuplicateSearch(Door& door, const DuplicateSearch& found, const LogLine& log) {
  // One match is the caller's own record and none means no phone to search for; leaving here also
  // keeps the subtraction below from wrapping under zero.
  if (found.count <= 1) {
    DoorWrite(door, "none detected!", true);
    return;
  }
  unsigned others = found.count - 1;
  DoorWrite(door, "detected " + std::to_string(others) + (others == 1 ? " dupe!" : " dupes!"),
            true);
  log("User has same phone number with ^4" + found.name + "^3!");
}

}  // namespace talmo
