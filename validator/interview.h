// The validation interview: the caller's record found, the random password, the questions, the
// scans, the duplicate-phone search, and the verdict (decided in verdict.h) written to the
// record and the log and shown.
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

// Interviews the caller named by the session and validates or rejects the application. The
// caller is looked up first: no account of that name ends the run with exit code 1, and an
// account that is already validated is left as it is. Host files that cannot be opened end the
// run with exit code 1; a caller lost or idle meanwhile is logged, and a password the caller took
// kept, by exit steps once the end has unwound: state must outlive the door's exit chain.
void RunInterview(Door& door, ValidatorState& state);

}  // namespace talmo
