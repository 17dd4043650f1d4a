// File and text helpers: shared opens with retries, existence tests, the missing-file screen,
// blank trimming, hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

#include "platform/dosfile.h"

namespace talmo {

struct Door;

// DOS open modes the door uses.
inline constexpr int kModeReadDenyNone = 0x40;
inline constexpr int kModeReadWriteDenyNone = 0x42;

// Action 0 opens an existing file, 1 creates (or truncates) it and opens it again.
int OpenFileShared(Door& door, DosFile& file, std::string_view name, int fileMode, int action);
// Action 0 opens for reading, 1 creates for writing, 2 opens for appending.
int OpenTextShared(Door& door, DosFile& file, std::string_view name, int fileMode, int action);
bool FileExists(Door& door, std::string_view name);
bool FileCreatable(Door& door, std::string_view name);
void DoorMissingFile(Door& door, std::string_view name);
void TrimSpaces(std::string& s);
int HexDigitValue(char ch);

}  // namespace talmo
