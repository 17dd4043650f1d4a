#include "console/charclasses.h"

#include "platform/ascii.h"

namespace talmo {

unsigned char AsciiUpper(unsigned char c) {
  return static_cast<unsigned char>(AsciiUpperCase(static_cast<char>(c)));
}

unsigned char AsciiLower(unsigned char c) {
  return static_cast<unsigned char>(AsciiLowerCase(static_cast<char>(c)));
}

void StartConsoleUnits(ConsoleUnits& units) {
  CharClasses& chars = units.chars;
  chars = CharClasses{};
  for (int c = 'A'; c <= 'Z'; ++c) chars.upperLetters.set(static_cast<size_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) chars.lowerLetters.set(static_cast<size_t>(c));
  for (int c : {32, 44, 46, 58, 59}) chars.wordSeparators.set(static_cast<size_t>(c));
  // No mouse driver on the host: the probe answers "absent" and start-up goes on.
  units.mouse = MouseState{};
  units.keyboard = KeyboardState{};
  units.keyboard.mouseMethod = units.mouse.present ? 2 : 0;
}

unsigned char UpperChar(const CharClasses& chars, unsigned char c) { return chars.upper(c); }
unsigned char LowerChar(const CharClasses& chars, unsigned char c) { return chars.lower(c); }
bool IsLowerLetter(const CharClasses& chars, unsigned char c) { return chars.lowerLetters.test(c); }
void SetUpperFunc(CharClasses& chars, CaseFunction f) { chars.upper = f; }
void SetLowerFunc(CharClasses& chars, CaseFunction f) { chars.lower = f; }

}  // namespace talmo
