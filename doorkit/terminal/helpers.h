// File and text helpers: shared opens with retries, existence tests, blank trimming, hexadecimal
// digits. (The missing-file screen is the door's: door.h.)
#pragma once

#include <random>
#include <string>
#include <string_view>

#include "doorkit/terminal/tasker.h"
#include "platform/dosfile.h"
#include "platform/environment.h"
#include "platform/waiter.h"

namespace talmo {

// The file helpers' context: the host's files, the timer and waiter that space the retries, the
// generator that draws a file's own name, and what the door's start has found of directories
// (nullptr once it has started: every open then asks the host).
struct Files {
  const Environment& env;
  Timer timer;
  Waiter& waiter;
  std::minstd_rand& rng;
  DirectoryFacts* directories;
};

// DOS open modes the door uses.
inline constexpr int kModeReadDenyNone = 0x40;
inline constexpr int kModeReadWriteDenyNone = 0x42;

// Opens a file that another task may hold, with up to ten attempts while access is denied.
// Action 0 opens an existing file, 1 creates (or truncates) it and opens it again with the
// mode's access. Returns the DOS I/O result (0 = success); shows nothing.
int OpenFileShared(const Files& files, DosFile& file, std::string_view name, int fileMode,
                   int action);
// The same for a text file: action 0 opens for reading, 1 creates for writing, 2 opens for
// appending after the last line.
int OpenTextShared(const Files& files, DosFile& file, std::string_view name, int fileMode,
                   int action);
// Positions a file open for reading and writing for an append after the last line: at a DOS
// end-of-file mark in the last 128 bytes (which is cut off, so that readers see what is
// appended), otherwise at the end. Returns the DOS I/O result.
int PositionForAppend(DosFile& file);
// True when the file (name cut to 79 characters) can be opened for reading.
bool FileExists(const Files& files, std::string_view name);
// True when the file exists or could be created; a test file made for the answer is erased.
bool FileCreatable(const Files& files, std::string_view name);
// Creates, for writing, a file that no other task has: "<prefix><five hex digits>.<extension>"
// in the directory (a DOS path ending in its separator, or ""), made only where no file of that
// name is, drawn again while the name is taken. 0 with *name set, or the DOS error.
int CreateFileOfItsOwn(const Files& files, std::string_view directory, std::string_view prefix,
                       std::string_view extension, DosFile& file, std::string* name);
// Removes leading and trailing blanks in place.
void TrimSpaces(std::string& s);
// The value of a hexadecimal digit; callers check that ch is one.
int HexDigitValue(char ch);

}  // namespace talmo
