// talmocfg: the SysOp's one-shot set-up program. It clears the console, asks four questions and
// writes the answers as TALMO.CFG in the current directory, replacing the whole file. On a
// terminal the answers are typed through a small line editor; from a pipe or file they are read
// as plain lines, so that a set-up can be scripted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/charclasses.h"
#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/environment.h"
#include "platform/waiter.h"

namespace talmo {

// The four answers as the file stores them.
struct ConfigAnswers {
  // Upper-cased and ending in a backslash.
  std::string renegadeDir;
  // The first character typed, upper-cased; a carriage return for an empty answer.
  char passLevel = '\r';
  char sysopLevel = '\r';
  // "Y" or "N".
  char useSysopValidator = 'N';
};

// The typed directory in upper case (a to z only) with a backslash added when it does not end
// in one, so that an empty answer becomes a single backslash.
std::string DirectoryFromAnswer(const CharClasses& chars, std::string_view typed);

// The first character of a level answer, upper-cased; the carriage return that ended an empty
// answer stands for it.
char LevelFromAnswer(const CharClasses& chars, std::string_view typed);

// TALMO.CFG's bytes: four lines, each ended by CR LF, nothing before or after.
std::string ConfigFileBytes(const ConfigAnswers& answers);

// The console's line editor for one answer. Backspace (or DEL, what most terminals send for
// it) and Ctrl-S remove the last character, Escape and Ctrl-A clear the line, Ctrl-D brings back
// the next character of the line entered before and Ctrl-F the rest of it, other control keys
// are ignored and Enter (CR or LF) ends the line.
class LineEditor {
 public:
  static constexpr size_t kMaxLength = 126;
  static constexpr unsigned char kEscape = 0x1B;

  // previous is the line entered before this one; utf8 makes a UTF-8 sequence one character
  // for removing and recalling, as a UTF-8 terminal shows it in one cell.
  LineEditor(std::string previous, bool utf8) : previous_(std::move(previous)), utf8_(utf8) {}

  // Applies one key and appends to echo what the screen must show for it. True when the key
  // ended the line.
  bool Apply(unsigned char key, std::string* echo);

  const std::string& Line() const { return line_; }

 private:
  // Appends the character of previous_ that starts at the end of the current line.
  bool RecallOne(std::string* echo);
  void RemoveLast(std::string* echo);
  void Commit(const std::string& character, std::string* echo);

  std::string previous_;
  bool utf8_;
  std::string line_;
  // The first bytes of a UTF-8 character still being typed.
  std::string pending_;
};

// How the utility meets its console.
struct ConfigConsoleMode {
  // Keys come from a terminal and are edited; otherwise answers are plain lines.
  bool keyboardIsTerminal = true;
  // The screen is a terminal: clearing and colours are drawn with ANSI sequences.
  bool screenIsTerminal = true;
  // Code page 437 output is converted to UTF-8, and typed UTF-8 sequences are edited whole.
  bool utf8 = true;
};

// The services the utility uses: the console bytes, waiting for keys, the clock that settles a
// lone Escape, and the environment through which TALMO.CFG is opened.
struct ConfigToolServices {
  ConsoleDevice& console;
  Waiter& waiter;
  Clock& clock;
  const Environment& env;
  ConfigConsoleMode mode;
};

// The ANSI sequence that sets a PC text attribute's foreground and blink, leaving the
// background as it is.
std::string ForegroundSequence(int attribute);

// One pass of the utility: the screen, the four questions, TALMO.CFG. Returns 0 after the file
// was written; every other end (Ctrl-Break, invalid input, a failed console or file operation)
// throws ProgramEnd.
int RunConfigTool(ConfigToolServices& services);

// What talmocfg's command line asks for. No argument runs the questions; -h, --help or /? alone
// asks for the help and --version alone for the version; anything else is a mistake, told
// before anything is drawn or written.
enum class ConfigToolRequest { kRun, kHelp, kVersion, kUsageError };
ConfigToolRequest ConfigToolRequestFrom(int argc, const char* const* argv);

// The text of talmocfg --help.
std::string ConfigToolHelp();
// The text of talmocfg --version.
std::string ConfigToolVersion();
// What standard error shows for a wrong command line: the first argument that is not a lone
// -h, --help, /? or --version, and the usage.
std::string ConfigToolUsageError(int argc, const char* const* argv);

}  // namespace talmo
