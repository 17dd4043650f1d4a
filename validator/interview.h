// The validation interview: the random password, the questions, the caller's record found and
// scanned, the duplicate-phone search, and the verdict written to the record and the log.
#pragma once

#include <string>
#include <string_view>

namespace talmo {

struct Door;
struct ValidatorState;
class RandomSource;

// Five characters from "0" to "8" and "B" to "Z" (34 in all), each drawn uniformly from the
// cryptographic source: a password guessable from the clock would open the account to anyone.
std::string GeneratePassword(RandomSource& random);

// Asks a yes/no question at column 1 of the row until Y or N (either case) is pressed; shows
// "Yes" or "No" and returns 'Y' or 'N'.
char AskYesNo(Door& door, int row, std::string_view question);

// Interviews the caller named by the session and validates or rejects the application; ends
// the run with exit code 1 when the host files cannot be opened or the caller has no account.
void RunInterview(Door& door, ValidatorState& state);

}  // namespace talmo
