// Fatal start-up errors: banner on the local screen, entry in the error log, exit code 255.
#pragma once

#include <string>

namespace talmo {

struct Door;

// The message of a numbered fatal error ("" for numbers without one).
std::string FatalErrorMessage(int number, const std::string& text);

[[noreturn]] void FatalError(Door& door, int number, const std::string& text);

}  // namespace talmo
