// The application scans: quick tests that catch applications filled in with obviously false data,
// and the search for other accounts with the caller's phone number.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talmo {

struct Door;
struct Application;

// Appends one message line to the SysOp log (the host-file module supplies it).
using LogLine = std::function<void(std::string_view message)>;

// Reads the next record of the user file, starting from record 0, into name and phone; false at
// the end of the file. It may leave out records whose phone is not the one searched for, never
// one whose phone is. The host-file module supplies it for the duplicate search.
using NextUserRecord = std::function<bool(std::string* name, std::string* phone)>;

// Reads the two-character field at a position counted from 1 as a number: leading blanks, an
// optional sign, digits to the end of the field. Anything else, including a position beyond the
// text, is unreadable (and counts as 0 wherever a range is tested).
std::optional<int> ReadTwoCharacterNumber(std::string_view text, size_t position);

// Passes a street address of at least five characters.
bool ScanStreet(std::string_view street);

// Passes an MM/DD/YY date whose month and day can exist and whose two-digit year, read as the
// year in the hundred years up to todayYear, makes the applicant 10 to 75 years old.
bool ScanBirthDate(std::string_view birthDate, int todayYear);
// ScanBirthDate on the MM/DD/YY text of a day of the given year (0 for a date not given, whose
// text is empty): such a text always has a month and a day that can exist.
bool ScanBirthYear(int year, int todayYear);

// Fails the twelve made-up zip codes of the form #####-####.
bool ScanZipCode(std::string_view zipCode);

// Fails a ###-###-#### number whose area code, exchange or line number is a made-up one.
bool ScanPhone(std::string_view phone);

// The four scans, in the order they run.
enum class ScanKind : uint8_t { kStreet, kBirthDate, kZipCode, kPhone };

// The scans that apply to an application, in the order they run: the zip-code and phone scans
// only for a caller within the USA.
std::span<const ScanKind> ScansThatApply(bool withinUsa);

// The four texts of an application that the scans judge.
struct ScannedTexts {
  std::string_view street, birthDate, zipCode, phone;
  // Where the birth date is a day rather than a text: its year (0 for none given), judged by
  // ScanBirthYear instead of birthDate.
  std::optional<int> birthYear;
};

// Whether the texts pass one scan; todayYear places the birth-date window.
bool PassesScan(ScanKind scan, const ScannedTexts& texts, int todayYear);

// The scans that apply and fail, as bit k for ScanKind k: what PassesScan says of each.
uint8_t FailedScans(const ScannedTexts& texts, int todayYear, bool withinUsa);

// The scans that apply to the application and fail it, as FailedScans gives them; todayYear
// places the birth-date window.
uint8_t JudgeScans(const Application& application, int todayYear);

// Shows the scans that apply, each with its result, and logs each failure: display only, the
// judgement is failed (bit k for ScanKind k).
void ShowScans(Door& door, bool withinUsa, uint8_t failed, const LogLine& log);

// What the duplicate-phone search found.
struct DuplicateSearch {
  // Records whose phone equals the caller's, the caller's own record included.
  unsigned count = 0;
  // Name of the last such record, in file order, that is not the caller's, cut to 36.
  std::string name;
};

// Counts the records of the user file that carry callerPhone. An empty phone number is no one's
// number, so it finds nothing and reads no record.
DuplicateSearch FindDuplicatePhones(std::string_view callerName, std::string_view callerPhone,
                                    const NextUserRecord& nextRecord);

// Shows the title of the duplicate search, before it runs (it reads the whole user file).
void ShowDuplicateSearchTitle(Door& door);
// Shows what the search found after its title and logs the other account's name when there is
// one: display only.
void ShowDuplicateSearch(Door& door, const DuplicateSearch& found, const LogLine& log);

}  // namespace talmo
