// Character-case rules: one record holds the letter sets and the installed case functions, so
// that every case change of the system's strings goes through one place.
#pragma once

#include <bitset>
#include <cstdint>

namespace talmo {

using CaseFunction = unsigned char (*)(unsigned char);

unsigned char AsciiUpper(unsigned char c);
unsigned char AsciiLower(unsigned char c);

struct CharClasses {
  std::bitset<256> upperLetters;
  std::bitset<256> lowerLetters;
  std::bitset<256> wordSeparators;
  CaseFunction upper = AsciiUpper;
  CaseFunction lower = AsciiLower;
};

// What the start-up probe found; on a POSIX host there is never a mouse driver.
struct MouseState {
  bool present = false;
  uint8_t buttons = 0;
  uint16_t interruptNumber = 0;
};

struct KeyboardState {
  bool enhanced = true;
  int mouseMethod = 0;
  uint8_t mouseButtons = 0;
};

struct ConsoleUnits {
  CharClasses chars;
  MouseState mouse;
  KeyboardState keyboard;
};

// Unit start-up: the letter sets, the ASCII case functions, the (absent) mouse.
void StartConsoleUnits(ConsoleUnits& units);

unsigned char UpperChar(const CharClasses& chars, unsigned char c);
unsigned char LowerChar(const CharClasses& chars, unsigned char c);
bool IsLowerLetter(const CharClasses& chars, unsigned char c);
void SetUpperFunc(CharClasses& chars, CaseFunction f);
void SetLowerFunc(CharClasses& chars, CaseFunction f);

}  // namespace talmo
