// Whole-string case conversion through the installed case functions.
#pragma once

#include <string>
#include <string_view>

#include "console/charclasses.h"

namespace talmo {

std::string UpperStr(const CharClasses& chars, std::string_view s);
std::string LowerStr(const CharClasses& chars, std::string_view s);
// Lower case with the first letter of the text, after a space and after an apostrophe raised.
std::string ProperStr(const CharClasses& chars, std::string_view s);

}  // namespace talmo
