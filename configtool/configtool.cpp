#include "configtool/configtool.h"

#include <cstdint>
#include <vector>

#include "console/strcase.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/keys.h"
#include "platform/dosfile.h"
#include "platform/program_end.h"

namespace talmo {
namespace {

constexpr unsigned char kCtrlA = 0x01;
constexpr unsigned char kCtrlC = 0x03;
constexpr unsigned char kCtrlD = 0x04;
constexpr unsigned char kCtrlF = 0x06;
constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kCtrlS = 0x13;
constexpr unsigned char kDelete = 0x7F;

constexpr int kLightCyan = 11;
constexpr int kLightBlue = 9;
constexpr int kCyan = 3;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
constexpr int kBlinkingLightRed = 140;

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes of the UTF-8 character that begins with lead (1 for a byte that cannot begin one).
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  return 1;
}

// The utility's own texts use only these two characters above 127: the title's bullet and the
// rule line.
std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  for (char ch : text) {
    switch (static_cast<unsigned char>(ch)) {
      case 0xFE:
        out += "\xE2\x96\xA0";  // U+25A0 black square
        break;
      case 0xC4:
        out += "\xE2\x94\x80";  // U+2500 box drawings light horizontal
        break;
      default:
        out += ch;
    }
  }
  return out;
}

enum class ErrorPolicy { kStopAtOnce, kRemember };

class ConfigTool {
 public:
  explicit ConfigTool(ConfigToolServices& services) : s_(services) {}

  int Run();

 private:
  enum class Status { kByte, kEnd, kBreak, kTimeout };

  // Console output; a failure is handled by the current error policy.
  void Put(std::string_view bytes);
  void Text(std::string_view cp437) { Put(s_.mode.utf8 ? Cp437ToUtf8(cp437) : std::string(cp437)); }
  void EndLine() { Put(s_.mode.screenIsTerminal ? "\r\n" : "\n"); }
  void SetColor(int attribute) {
    if (s_.mode.screenIsTerminal) Put(ForegroundSequence(attribute));
  }
  void Failed(int error, const std::string& what);

  Status FillInput(int64_t deadlineMicros);
  Status NextByte(unsigned char* byte);
  Status NextKey(unsigned char* key);
  [[noreturn]] void Break();

  std::string ReadLine();
  std::string ReadEditedLine();
  bool TakePlainLine(std::string* line);
  std::string ReadPlainLine();
  char ReadYesNo();

  ConfigToolServices& s_;
  ConsoleUnits units_;
  ErrorPolicy policy_ = ErrorPolicy::kStopAtOnce;
  int firstError_ = 0;
  // Input is taken a piece at a time, so that what is piped in never piles up here.
  static constexpr size_t kInputChunk = 4096;
  std::string inputBuffer_;
  size_t inputPos_ = 0;
  bool inputEnded_ = false;
  KeyDecoder decoder_;
  std::vector<Key> keys_;
  size_t keyPos_ = 0;
  // A line ended by CR: an LF right after it belongs to the same line end.
  bool swallowLineFeed_ = false;
  std::string previousLine_;
};

void ConfigTool::Put(std::string_view bytes) {
  int error = s_.console.Write(bytes);
  if (error != 0) Failed(error, "writing to the console");
}

void ConfigTool::Failed(int error, const std::string& what) {
  if (policy_ == ErrorPolicy::kStopAtOnce) RunTimeError(error, what);
  if (firstError_ == 0) firstError_ = error;
}

// Waits until unread input bytes are there, the input ends, the deadline passes or a signal
// asks the program to stop.
ConfigTool::Status ConfigTool::FillInput(int64_t deadlineMicros) {
  for (;;) {
    if (s_.waiter.TerminationRequested()) return Status::kBreak;
    if (inputPos_ < inputBuffer_.size()) return Status::kByte;
    if (inputEnded_ || s_.waiter.HangupReceived()) return Status::kEnd;
    inputBuffer_.clear();
    inputPos_ = 0;
    if (!s_.console.ReadAvailable(&inputBuffer_, kInputChunk)) inputEnded_ = true;
    if (!inputBuffer_.empty() || inputEnded_) continue;
    if (deadlineMicros >= 0 && s_.clock.MonotonicMicros() >= deadlineMicros)
      return Status::kTimeout;
    WaitSet set;
    set.readDescriptors[0] = s_.console.InputDescriptor();
    set.deadlineMicros = deadlineMicros;
    s_.waiter.Wait(set);
  }
}

ConfigTool::Status ConfigTool::NextByte(unsigned char* byte) {
  Status status = FillInput(-1);
  if (status == Status::kByte) *byte = static_cast<unsigned char>(inputBuffer_[inputPos_++]);
  return status;
}

// A terminal's key, through the door's key decoder: function, arrow and editing keys mean
// nothing here and are passed over; a lone Escape is settled by the decoder's time-out.
ConfigTool::Status ConfigTool::NextKey(unsigned char* key) {
  for (;;) {
    if (s_.waiter.TerminationRequested()) return Status::kBreak;
    while (keyPos_ < keys_.size()) {
      const Key& next = keys_[keyPos_++];
      if (next.character != 0) {
        *key = next.character;
        return Status::kByte;
      }
    }
    keys_.clear();
    keyPos_ = 0;
    int64_t deadline =
        decoder_.Pending() ? s_.clock.MonotonicMicros() + kLoneEscapeMicros : int64_t{-1};
    Status status = FillInput(deadline);
    if (status == Status::kBreak) return status;
    if (status == Status::kByte) {
      decoder_.Feed(std::string_view(inputBuffer_).substr(inputPos_), keys_);
      inputPos_ = inputBuffer_.size();
      continue;
    }
    // A time-out or the end of input settles what the decoder holds.
    decoder_.Timeout(keys_);
    if (status == Status::kEnd && keys_.empty()) return status;
  }
}

void ConfigTool::Break() {
  policy_ = ErrorPolicy::kRemember;
  Put("^C");
  EndLine();
  EndProgram(255);
}

std::string ConfigTool::ReadLine() {
  std::string line = s_.mode.keyboardIsTerminal ? ReadEditedLine() : ReadPlainLine();
  previousLine_ = line;
  return line;
}

std::string ConfigTool::ReadEditedLine() {
  LineEditor editor(previousLine_, s_.mode.utf8);
  for (;;) {
    unsigned char key = 0;
    Status status = NextKey(&key);
    if (status == Status::kBreak || (status == Status::kByte && key == kCtrlC)) Break();
    if (status != Status::kByte) {
      Failed(100, "reading the keyboard: end of input");
      return editor.Line();
    }
    // A terminal that sends CR LF for Enter ends one line, not two.
    bool lineFeedAfterReturn = key == '\n' && swallowLineFeed_;
    swallowLineFeed_ = key == '\r';
    if (lineFeedAfterReturn) continue;
    std::string echo;
    bool ended = editor.Apply(key, &echo);
    if (!echo.empty()) Put(echo);
    if (ended) {
      EndLine();
      return editor.Line();
    }
  }
}

// A piped answer: the bytes up to CR, LF or CR LF; control characters are dropped (a CR kept
// inside a value would split its line in the file) and the line is cut to the editor's length.
// False at the end of the input when no line was left.
bool ConfigTool::TakePlainLine(std::string* line) {
  line->clear();
  bool any = false;
  for (;;) {
    unsigned char byte = 0;
    Status status = NextByte(&byte);
    if (status == Status::kBreak) Break();
    if (status != Status::kByte) return any;
    bool lineFeedAfterReturn = byte == '\n' && swallowLineFeed_;
    swallowLineFeed_ = byte == '\r';
    if (lineFeedAfterReturn) continue;
    any = true;
    if (byte == '\r' || byte == '\n') return true;
    if (byte < 0x20 || byte == kDelete) continue;
    if (line->size() < LineEditor::kMaxLength) *line += static_cast<char>(byte);
  }
}

std::string ConfigTool::ReadPlainLine() {
  std::string line;
  if (!TakePlainLine(&line)) Failed(100, "reading the answers: end of input");
  Put(line);
  EndLine();
  return line;
}

// Keys until one is Y or N in upper case; from a pipe, lines until one holds a Y or an N. 0 when
// the input ended first.
char ConfigTool::ReadYesNo() {
  for (;;) {
    std::string keys;
    if (s_.mode.keyboardIsTerminal) {
      unsigned char key = 0;
      Status status = NextKey(&key);
      if (status == Status::kBreak || (status == Status::kByte && key == kCtrlC)) Break();
      if (status != Status::kByte) {
        Failed(100, "reading the keyboard: end of input");
        return 0;
      }
      keys.assign(1, static_cast<char>(key));
    } else if (!TakePlainLine(&keys)) {
      Failed(100, "reading the answers: end of input");
      return 0;
    }
    for (char c : UpperStr(units_.chars, keys))
      if (c == 'Y' || c == 'N') return c;
  }
}

int ConfigTool::Run() {
  StartConsoleUnits(units_);
  ConfigAnswers answers;

  if (s_.mode.screenIsTerminal) Put("\x1b[2J\x1b[H");
  SetColor(kLightCyan);
  Text("       \xFE Vigilor(tm): NEW USER VALIDATOR CONFIGURATION UTILITY \xFE");
  EndLine();
  SetColor(kLightBlue);
  Text(" " + std::string(78, '\xC4'));
  EndLine();
  SetColor(kCyan);
  EndLine();
  Put(" Location of RENEGADE.DAT file [eg C:\\RG\\]: ");
  SetColor(kYellow);
  answers.renegadeDir = DirectoryFromAnswer(units_.chars, ReadLine());

  // From here a console error is only remembered, and looked at once all answers are in.
  policy_ = ErrorPolicy::kRemember;
  SetColor(kCyan);
  Put(" Validation Level for users that PASS account scan [A..Z]: ");
  SetColor(kYellow);
  answers.passLevel = LevelFromAnswer(units_.chars, ReadLine());
  SetColor(kCyan);
  Put(" Validation Level for Visiting SysOps [A..Z]: ");
  SetColor(kYellow);
  answers.sysopLevel = LevelFromAnswer(units_.chars, ReadLine());
  SetColor(kCyan);
  Put(" Use Visiting SysOp validator? [Y/N]: ");
  SetColor(kYellow);
  answers.useSysopValidator = ReadYesNo();
  // No letter is shown for a read that failed: nothing was answered.
  if (answers.useSysopValidator != 0) Put(std::string(1, answers.useSysopValidator));
  EndLine();

  if (firstError_ != 0) {
    SetColor(kBlinkingLightRed);
    Put("\a\a\a");
    Put(" INVALID INPUT: Error in data entry!");
    EndLine();
    EndProgram(1);
  }
  policy_ = ErrorPolicy::kStopAtOnce;

  DosFile file;
  int error = file.Open(s_.env, "TALMO.CFG", FileAccess::kWrite, FileCreation::kCreateOrTruncate);
  if (error != 0) RunTimeError(error, "creating TALMO.CFG: " + file.Describe());
  error = file.Write(ConfigFileBytes(answers));
  if (error != 0) RunTimeError(error, "writing TALMO.CFG: " + file.Describe());
  error = file.Close();
  if (error != 0) RunTimeError(error, "closing TALMO.CFG: " + file.Describe());

  SetColor(kWhite);
  EndLine();
  Put(" The file TALMO.CFG was created!");
  EndLine();
  return 0;
}

}  // namespace

std::string DirectoryFromAnswer(const CharClasses& chars, std::string_view typed) {
  std::string directory = UpperStr(chars, typed);
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  return directory;
}

char LevelFromAnswer(const CharClasses& chars, std::string_view typed) {
  return typed.empty() ? '\r' : UpperStr(chars, typed.substr(0, 1))[0];
}

std::string ConfigFileBytes(const ConfigAnswers& answers) {
  std::string bytes = answers.renegadeDir + "\r\n";
  for (char value : {answers.passLevel, answers.sysopLevel, answers.useSysopValidator}) {
    bytes += value;
    bytes += "\r\n";
  }
  return bytes;
}

bool LineEditor::Apply(unsigned char key, std::string* echo) {
  switch (key) {
    case '\r':
    case '\n':
      return true;
    case kBackspace:
    case kDelete:
    case kCtrlS:
      RemoveLast(echo);
      return false;
    case kEscape:
    case kCtrlA:
      while (!line_.empty()) RemoveLast(echo);
      return false;
    case kCtrlD:
      RecallOne(echo);
      return false;
    case kCtrlF:
      while (RecallOne(echo)) {
      }
      return false;
    default:
      break;
  }
  if (key < 0x20) return false;
  if (!utf8_ || key < 0x80) {
    pending_.clear();
    Commit(std::string(1, static_cast<char>(key)), echo);
    return false;
  }
  // A UTF-8 character is taken whole once its last byte is in, so that the length limit never
  // cuts one in two; a stray continuation byte is dropped.
  if (IsContinuationByte(key)) {
    if (pending_.empty()) return false;
    pending_ += static_cast<char>(key);
  } else {
    pending_.assign(1, static_cast<char>(key));
  }
  if (pending_.size() >= Utf8Length(static_cast<unsigned char>(pending_[0]))) {
    Commit(pending_, echo);
    pending_.clear();
  }
  return false;
}

void LineEditor::Commit(const std::string& character, std::string* echo) {
  if (line_.size() + character.size() > kMaxLength) return;
  line_ += character;
  echo->append(character);
}

bool LineEditor::RecallOne(std::string* echo) {
  size_t start = line_.size();
  if (start >= previous_.size()) return false;
  size_t end = start + 1;
  if (utf8_)
    while (end < previous_.size() && IsContinuationByte(static_cast<unsigned char>(previous_[end])))
      ++end;
  if (end > kMaxLength) return false;
  line_.append(previous_, start, end - start);
  echo->append(previous_, start, end - start);
  return true;
}

void LineEditor::RemoveLast(std::string* echo) {
  if (line_.empty()) return;
  size_t start = line_.size() - 1;
  if (utf8_)
    while (start > 0 && IsContinuationByte(static_cast<unsigned char>(line_[start]))) --start;
  line_.erase(start);
  echo->append("\b \b");
}

std::string ForegroundSequence(int attribute) {
  // PC colour order (blue before red) to ANSI's (red before blue); bright colours are 90 to 97.
  static constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int foreground = attribute & 0x0F;
  int code = (foreground & 8 ? 90 : 30) + kAnsiOrder[foreground & 7];
  return "\x1b[" + std::string(attribute & 0x80 ? "5" : "25") + ";" + std::to_string(code) + "m";
}

int RunConfigTool(ConfigToolServices& services) {
  ConfigTool tool(services);
  return tool.Run();
}

namespace {

constexpr const char* kUsage = "Usage: talmocfg [-h | --help | /? | --version]\n";

bool AsksForHelp(std::string_view argument) {
  return argument == "-h" || argument == "--help" || argument == "/?";
}

bool AsksForVersion(std::string_view argument) { return argument == "--version"; }

}  // namespace

ConfigToolRequest ConfigToolRequestFrom(int argc, const char* const* argv) {
  if (argc <= 1) return ConfigToolRequest::kRun;
  if (argc > 2) return ConfigToolRequest::kUsageError;
  if (AsksForHelp(argv[1])) return ConfigToolRequest::kHelp;
  if (AsksForVersion(argv[1])) return ConfigToolRequest::kVersion;
  return ConfigToolRequest::kUsageError;
}

std::string ConfigToolUsageError(int argc, const char* const* argv) {
  // After a known word, it is the next argument that is one too many.
  int wrong = 1;
  if (argc > 2 && (AsksForHelp(argv[1]) || AsksForVersion(argv[1]))) wrong = 2;
  const std::string argument = wrong < argc ? argv[wrong] : "";
  return "talmocfg: unexpected argument '" + argument + "'\n" + kUsage;
}

std::string ConfigToolHelp() {
  std::string help = kUsage;
  help +=
      "\n"
      "Writes TALMO.CFG, the settings of the talmo door, in the current directory, replacing\n"
      "any file of that name. It asks four questions: the directory of RENEGADE.DAT, the\n"
      "validation level of applicants that pass the scans, the level of visiting SysOps, and\n"
      "whether to ask callers if they are visiting SysOps (Y or N).\n"
      "\n"
      "On a terminal the answers are typed and edited: Backspace or Ctrl-S removes a\n"
      "character, Escape or Ctrl-A clears the line, Ctrl-D and Ctrl-F bring back the line\n"
      "typed before, one character or all of it; Ctrl-C ends without writing.\n"
      "\n"
      "When standard input is not a terminal, the answers are read as plain lines, one per\n"
      "question; the last answer is the first Y or N on its line. For example:\n"
      "    printf '/srv/rg\\nB\\nC\\nY\\n' | talmocfg\n"
      "\n"
      "Exit status: 0 when TALMO.CFG was written; 1 when the answers could not be read;\n"
      "2 for a wrong command line (nothing is written); 255 after Ctrl-C; otherwise the\n"
      "error number of the failed file or console operation.\n"
      "\n"
      "  -h, --help, /?  show this text\n"
      "  --version       show the version\n";
  return help;
}

std::string ConfigToolVersion() {
  return "talmocfg " TALMO_VERSION " - configuration utility of talmo\n";
}

}  // namespace talmo
