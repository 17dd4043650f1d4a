#include "console/strcase.h"

namespace talmo {

std::string UpperStr(const CharClasses& chars, std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(UpperChar(chars, static_cast<unsigned char>(c)));
  return out;
}

std::string LowerStr(const CharClasses& chars, std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(LowerChar(chars, static_cast<unsigned char>(c)));
  return out;
}

std::string ProperStr(const CharClasses& chars, std::string_view s) {
  std::string t = LowerStr(chars, s);
  bool raiseNext = true;
  for (char& ch : t) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\'') raiseNext = true;
    if (raiseNext && IsLowerLetter(chars, c)) {
      ch = static_cast<char>(UpperChar(chars, c));
      raiseNext = false;
    } else if (!raiseNext && c == ' ') {
      raiseNext = true;
    }
  }
  return t;
}

}  // namespace talmo
