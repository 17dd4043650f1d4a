// The real talmocfg, run on a pseudo-terminal (its screen read with libvterm) and on pipes; every
// file it writes is read back with the door's own reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "doorkit/testing/fake_door.h"
#include "validator/config.h"

namespace talmo {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 25;
constexpr int kColumns = 80;
// A guard against a hung child only; no test measures how long anything takes.
constexpr auto kPatience = std::chrono::seconds(30);

// libvterm's colour indexes in ANSI order (red before blue), bright ones 8 to 15.
constexpr int kAnsiCyan = 6;
constexpr int kAnsiBrightBlue = 12;
constexpr int kAnsiBrightCyan = 14;
constexpr int kAnsiBrightYellow = 11;
constexpr int kAnsiBrightWhite = 15;

std::string Utf8(uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A directory of its own for each run, so that the program is never started where it lives.
class RunDirectory {
 public:
  RunDirectory() {
    char pattern[] = "/tmp/talmocfg-run-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~RunDirectory() {
    fs::permissions(path_, fs::perms::owner_all);
    fs::remove_all(path_);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The door's ReadConfig on the file in dir (it reads TALMO.CFG from the current directory).
ValidatorConfig ReadBack(const fs::path& dir) {
  fs::path previous = fs::current_path();
  fs::current_path(dir);
  FakeDoor fake;
  ValidatorConfig config = ReadConfig(fake.door);
  fs::current_path(previous);
  return config;
}

// A copy of the program in a directory that any user may enter: the checkout may sit under a
// private directory that nobody cannot reach.
class ReachableProgram {
 public:
  ReachableProgram() {
    constexpr fs::perms kAnyoneRuns = fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec;
    fs::permissions(directory_.Path(), kAnyoneRuns);
    fs::copy_file(TALMOCFG_PROGRAM, Path());
    fs::permissions(Path(), kAnyoneRuns);
  }
  fs::path Path() const { return directory_.Path() / "talmocfg"; }

 private:
  RunDirectory directory_;
};

// How the child is started.
struct ChildSetup {
  fs::path directory;
  std::string locale = "C.UTF-8";
  // Drops root's rights, so that directory permissions hold for the child.
  bool asNobody = false;
  fs::path program = TALMOCFG_PROGRAM;
  std::vector<std::string> args = {};
};

// Tells on the child's own output why it could not start, so that a failed test shows it.
[[noreturn]] void ChildFailed(const char* step, const fs::path& what, int code) {
  std::string text = std::string("talmocfg test: ") + step + " " + what.string() + ": " +
                     std::strerror(errno) + "\r\n";
  [[maybe_unused]] ssize_t written = write(2, text.data(), text.size());
  _exit(code);
}

void StartChild(const ChildSetup& setup) {
  if (chdir(setup.directory.c_str()) != 0) ChildFailed("cannot enter", setup.directory, 120);
  setenv("LANG", setup.locale.c_str(), 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("TERM", "xterm", 1);
  if (setup.asNobody && getuid() == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) ChildFailed("cannot become", "nobody", 121);
  }
  std::vector<char*> argv{const_cast<char*>("talmocfg")};
  for (const std::string& arg : setup.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(setup.program.c_str(), argv.data());
  ChildFailed("cannot start", setup.program, 122);
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The program on a pseudo-terminal of 80 x 25, its output read into a libvterm screen.
class PtyRun {
 public:
  explicit PtyRun(const ChildSetup& setup) {
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    if (child_ < 0) throw std::runtime_error("forkpty failed");
    if (child_ == 0) StartChild(setup);
    terminal_ = vterm_new(kRows, kColumns);
    vterm_set_utf8(terminal_, 1);
    screen_ = vterm_obtain_screen(terminal_);
    vterm_screen_reset(screen_, 1);
  }
  ~PtyRun() {
    if (child_ > 0 && !exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(master_);
    vterm_free(terminal_);
  }

  // Reads output until the screen shows text; false when the program ended first.
  bool WaitFor(const std::string& text) {
    auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (Text().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > giveUp || !Pump(200)) return false;
    }
    return true;
  }

  void Type(std::string_view keys) {
    size_t done = 0;
    while (done < keys.size()) {
      ssize_t n = write(master_, keys.data() + done, keys.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // Reads the rest of the output and returns the exit code (-1 for a signal or a hang).
  int Finish() {
    auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (Pump(200)) {
      if (std::chrono::steady_clock::now() > giveUp) return -1;
    }
    int status = 0;
    waitpid(child_, &status, 0);
    exited_ = true;
    return ExitCodeOf(status);
  }

  std::string Row(int row) const {
    std::string text;
    for (int column = 0; column < kColumns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, {row, column}, &cell);
      text += cell.chars[0] == 0 ? std::string(" ") : Utf8(cell.chars[0]);
    }
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  std::string Text() const {
    std::string text;
    for (int row = 0; row < kRows; ++row) text += Row(row) + "\n";
    return text;
  }

  // The foreground colour index of a cell (-1 for the terminal's default).
  int Foreground(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, {row, column}, &cell);
    return VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : -1;
  }

 private:
  // Feeds what arrives within the time to the screen; false once the program has closed it.
  bool Pump(int milliseconds) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    vterm_input_write(terminal_, buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t child_ = -1;
  int master_ = -1;
  bool exited_ = false;
  VTerm* terminal_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

struct PipedResult {
  int exitCode = -1;
  std::string output;  // standard output, and standard error unless kept apart
  std::string errors;  // standard error when kept apart
};

enum class ErrorStream { kWithOutput, kApart };

// The program with its standard input and output on pipes (or with no standard input at all
// when input is absent), standard error with the output or on a pipe of its own.
PipedResult RunPiped(const ChildSetup& setup, const std::optional<std::string>& input,
                     ErrorStream errorStream = ErrorStream::kWithOutput) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child == 0) {
    if (input)
      dup2(in[0], 0);
    else
      close(0);
    dup2(out[1], 1);
    dup2(errorStream == ErrorStream::kApart ? err[1] : out[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd > 2) close(fd);
    StartChild(setup);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  if (input) {
    [[maybe_unused]] ssize_t written = write(in[1], input->data(), input->size());
  }
  close(in[1]);
  PipedResult result;
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&result.output, &result.errors};
  auto giveUp = std::chrono::steady_clock::now() + kPatience;
  while (streams[0].fd >= 0 || streams[1].fd >= 0) {
    if (poll(streams, 2, 200) == 0) {
      if (std::chrono::steady_clock::now() < giveUp) continue;
      kill(child, SIGKILL);  // hung: the exit code then tells
    }
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(streams[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(streams[i].fd);
        streams[i].fd = -1;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = ExitCodeOf(status);
  return result;
}

// What each case finds in TALMO.CFG and what the door makes of it.
struct Expected {
  std::string fileBytes;
  std::string renegadeDir;
  char passLevel, sysopLevel, useSysopValidator;
};

void ExpectFile(const fs::path& dir, const Expected& expected, const std::string& name) {
  EXPECT_EQ(ReadWhole(dir / "TALMO.CFG"), expected.fileBytes) << name;
  ValidatorConfig config = ReadBack(dir);
  EXPECT_EQ(config.renegadeDir, expected.renegadeDir) << name;
  EXPECT_EQ(config.passLevel, expected.passLevel) << name;
  EXPECT_EQ(config.sysopLevel, expected.sysopLevel) << name;
  EXPECT_EQ(config.useSysopValidator, expected.useSysopValidator) << name;
}

// An earlier, longer file that a run must replace completely.
void PlantEarlierFile(const fs::path& dir) {
  std::ofstream(dir / "TALMO.CFG", std::ios::binary)
      << "D:\\AN\\EARLIER\\AND\\MUCH\\LONGER\\PATH\\\r\nQ\r\nR\r\nN\r\nleft over\r\n";
}

TEST(TalmocfgTerminalTest, TypedAnswersTable) {
  struct Case {
    const char* name;
    std::string keys;
    Expected expected;
    std::string locale = "C.UTF-8";
  };
  const Case cases[] = {
      {"lower-case path gets its backslash",
       "c:\\rg\rb\rc\rn",
       {"C:\\RG\\\r\nB\r\nC\r\nN\r\n", "C:\\RG\\", 'B', 'C', 'N'}},
      {"path with backslash kept, bq stores B, y accepted",
       "C:\\RG\\\rbq\rD\ry",
       {"C:\\RG\\\r\nB\r\nD\r\nY\r\n", "C:\\RG\\", 'B', 'D', 'Y'}},
      {"empty answers; Enter and digits ignored at Y/N",
       "\r\r\r\r5xN",
       {"\\\r\n\r\r\n\r\r\nN\r\n", "\\", 'B', 'B', 'N'}},
      {"7 and ? stored as typed",
       "/srv/rg/\r7\r?\ry",
       {"/SRV/RG/\\\r\n7\r\n?\r\nY\r\n", "/SRV/RG/\\", 'B', 'B', 'Y'}},
      {"accented letters kept (UTF-8 terminal)",
       "c:\\caf\xC3\xA9\rA\rZ\rY",
       {"C:\\CAF\xC3\xA9\\\r\nA\r\nZ\r\nY\r\n", "C:\\CAF\xC3\xA9\\", 'A', 'Z', 'Y'}},
      {"accented letters kept (code page 437 terminal)",
       "c:\\caf\x82\ra\rz\ry",
       {"C:\\CAF\x82\\\r\nA\r\nZ\r\nY\r\n", "C:\\CAF\x82\\", 'A', 'Z', 'Y'},
       "C"},
      {"Enter sent as CR LF",
       "c:\\rg\r\nb\r\nc\r\nn",
       {"C:\\RG\\\r\nB\r\nC\r\nN\r\n", "C:\\RG\\", 'B', 'C', 'N'}},
      {"backspace, delete and ctrl-s",
       "c:\\rg\\xyz\b\x7f\x13\rb\rc\rn",
       {"C:\\RG\\\r\nB\r\nC\r\nN\r\n", "C:\\RG\\", 'B', 'C', 'N'}},
      {"escape and ctrl-a clear",
       "junk\x1b"
       "c:\\a\x01"
       "d:\\bbs\rb\rc\rn",
       {"D:\\BBS\\\r\nB\r\nC\r\nN\r\n", "D:\\BBS\\", 'B', 'C', 'N'}},
      {"arrow, function and other control keys ignored",
       "c:\\\x1b[A\x1b[D\x1bOP\x1b[15~\x02\x07\trg\rb\rc\rn",
       {"C:\\RG\\\r\nB\r\nC\r\nN\r\n", "C:\\RG\\", 'B', 'C', 'N'}},
      // Ctrl-D and Ctrl-F bring back the line entered before, whatever question it answered.
      {"ctrl-d and ctrl-f recall the line before",
       "e:\\door\r\x04\rx\x06\ry",
       {"E:\\DOOR\\\r\nE\r\nX\r\nY\r\n", "E:\\DOOR\\", 'E', 'X', 'Y'}},
      {"ctrl-f after an empty line recalls nothing",
       "c:\\rg\r\r\x06q\rn",
       {"C:\\RG\\\r\n\r\r\nQ\r\nN\r\n", "C:\\RG\\", 'B', 'Q', 'N'}},
      {"126 characters at most",
       std::string(130, 'a') + "\rb\rc\rn",
       {std::string(126, 'A') + "\\\r\nB\r\nC\r\nN\r\n", std::string(126, 'A') + "\\", 'B', 'C',
        'N'}},
  };
  for (const Case& c : cases) {
    RunDirectory dir;
    PlantEarlierFile(dir.Path());
    PtyRun run({dir.Path(), c.locale});
    ASSERT_TRUE(run.WaitFor("Location of RENEGADE.DAT")) << c.name << "\n" << run.Text();
    run.Type(c.keys);
    EXPECT_EQ(run.Finish(), 0) << c.name << "\n" << run.Text();
    EXPECT_NE(run.Text().find(" The file TALMO.CFG was created!"), std::string::npos) << c.name;
    ExpectFile(dir.Path(), c.expected, c.name);
  }
}

TEST(TalmocfgTerminalTest, ScreenInOrderAndColours) {
  RunDirectory dir;
  PtyRun run({dir.Path()});
  ASSERT_TRUE(run.WaitFor("Location of RENEGADE.DAT"));
  run.Type("c:\\rg\rb\rc\r\r7y");
  ASSERT_EQ(run.Finish(), 0) << run.Text();
  const std::string rows[] = {
      "       \u25A0 Vigilor(tm): NEW USER VALIDATOR CONFIGURATION UTILITY \u25A0",
      " " +
          [] {
            std::string rule;
            for (int i = 0; i < 78; ++i) rule += "\u2500";
            return rule;
          }(),
      "",
      " Location of RENEGADE.DAT file [eg C:\\RG\\]: c:\\rg",
      " Validation Level for users that PASS account scan [A..Z]: b",
      " Validation Level for Visiting SysOps [A..Z]: c",
      " Use Visiting SysOp validator? [Y/N]: Y",
      "",
      " The file TALMO.CFG was created!",
      "",
  };
  for (int row = 0; row < 10; ++row) EXPECT_EQ(run.Row(row), rows[row]) << "row " << row;
  EXPECT_EQ(run.Foreground(0, 7), kAnsiBrightCyan);
  EXPECT_EQ(run.Foreground(1, 1), kAnsiBrightBlue);
  EXPECT_EQ(run.Foreground(3, 1), kAnsiCyan);
  EXPECT_EQ(run.Foreground(3, 44), kAnsiBrightYellow);  // the typed answer
  EXPECT_EQ(run.Foreground(6, 1), kAnsiCyan);
  EXPECT_EQ(run.Foreground(6, 38), kAnsiBrightYellow);  // the Y/N echo
  EXPECT_EQ(run.Foreground(8, 1), kAnsiBrightWhite);
}

TEST(TalmocfgTerminalTest, CtrlCEndsWithoutWriting) {
  const std::string stages[] = {"c:\\r", "c:\\rg\rb", "c:\\rg\rb\rc\rq"};
  for (const std::string& typed : stages) {
    RunDirectory dir;
    PlantEarlierFile(dir.Path());
    std::string before = ReadWhole(dir.Path() / "TALMO.CFG");
    PtyRun run({dir.Path()});
    ASSERT_TRUE(run.WaitFor("Location of RENEGADE.DAT"));
    run.Type(typed + "\x03");
    EXPECT_EQ(run.Finish(), 255) << typed;
    EXPECT_NE(run.Text().find("^C"), std::string::npos) << typed << "\n" << run.Text();
    EXPECT_EQ(run.Text().find("was created"), std::string::npos) << typed;
    EXPECT_EQ(ReadWhole(dir.Path() / "TALMO.CFG"), before) << typed;
  }
}

TEST(TalmocfgTerminalTest, FailedFileEndsWithItsErrorNumber) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path&);
    bool asNobody;
    int errorNumber;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"unwritable directory",
       [](const fs::path& dir) {
         fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
       },
       true, 5},
      {"a directory in the file's place",
       [](const fs::path& dir) { fs::create_directory(dir / "TALMO.CFG"); }, false, 5},
      {"full disk", [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "TALMO.CFG"); },
       false, 101},
      // Planted in a shared directory by a user who may not write the file it names.
      {"another user's link in the file's place",
       [](const fs::path& dir) {
         std::ofstream(dir / "victim") << "victim";
         fs::create_symlink("victim", dir / "TALMO.CFG");
         ASSERT_EQ(lchown((dir / "TALMO.CFG").c_str(), 4242, 4242), 0) << std::strerror(errno);
       },
       false, 5, true},
  };
  ReachableProgram program;
  for (const Case& c : cases) {
    if (c.needsRoot && getuid() != 0) continue;
    RunDirectory dir;
    c.prepare(dir.Path());
    PtyRun run({dir.Path(), "C.UTF-8", c.asNobody, program.Path()});
    ASSERT_TRUE(run.WaitFor("Location of RENEGADE.DAT")) << c.name << "\n" << run.Text();
    run.Type("c:\\rg\rb\rc\ry");
    EXPECT_EQ(run.Finish(), c.errorNumber) << c.name << "\n" << run.Text();
    EXPECT_NE(run.Text().find("Runtime error " + std::to_string(c.errorNumber)), std::string::npos)
        << c.name << "\n"
        << run.Text();
    EXPECT_EQ(run.Text().find("was created"), std::string::npos) << c.name;
    if (c.needsRoot) {
      EXPECT_NE(run.Text().find("TALMO.CFG: a symbolic link owned by another"), std::string::npos)
          << run.Text();
      std::ifstream victim(dir.Path() / "victim");
      std::string kept;
      std::getline(victim, kept);
      EXPECT_EQ(kept, "victim");
    }
  }
}

TEST(TalmocfgPipedTest, AnswersAsPlainLinesTable) {
  struct Case {
    const char* name;
    std::string input;
    int exitCode;
    Expected expected;  // unused unless the exit code is 0
  };
  const Case cases[] = {
      {"the scripted set-up",
       "/srv/rg\nB\nC\nY\n",
       0,
       {"/SRV/RG\\\r\nB\r\nC\r\nY\r\n", "/SRV/RG\\", 'B', 'C', 'Y'}},
      {"CR LF lines, empty level, first Y or N of its line",
       "c:\\rg\r\n\r\nbq\r\nxxno\r\n",
       0,
       {"C:\\RG\\\r\n\r\r\nB\r\nN\r\n", "C:\\RG\\", 'B', 'B', 'N'}},
      {"lines without Y or N are passed over; no final line end",
       "c:\\rg\nb\nc\n\n123\ny",
       0,
       {"C:\\RG\\\r\nB\r\nC\r\nY\r\n", "C:\\RG\\", 'B', 'C', 'Y'}},
      {"control characters dropped, CR alone ends a line",
       "c:\\\t\x01rg\rb\rc\rn\r",
       0,
       {"C:\\RG\\\r\nB\r\nC\r\nN\r\n", "C:\\RG\\", 'B', 'C', 'N'}},
      {"long line cut",
       std::string(200, 'z') + "\nb\nc\nn\n",
       0,
       {std::string(126, 'Z') + "\\\r\nB\r\nC\r\nN\r\n", std::string(126, 'Z') + "\\", 'B', 'C',
        'N'}},
      {"answers run out", "c:\\rg\nb\n", 1, {}},
      {"no answer at all", "", 100, {}},
  };
  for (const Case& c : cases) {
    RunDirectory dir;
    PipedResult result = RunPiped({dir.Path()}, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.output;
    // Nothing but text: no colours or clearing for a screen that is not a terminal.
    EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << c.name;
    bool created = result.output.find(" The file TALMO.CFG was created!\n") != std::string::npos;
    EXPECT_EQ(created, c.exitCode == 0) << c.name;
    if (c.exitCode == 0) {
      ExpectFile(dir.Path(), c.expected, c.name);
    } else {
      EXPECT_FALSE(fs::exists(dir.Path() / "TALMO.CFG")) << c.name;
    }
    if (c.exitCode == 1) {
      EXPECT_NE(result.output.find("\a\a\a INVALID INPUT: Error in data entry!"), std::string::npos)
          << c.name;
    }
  }
}

TEST(TalmocfgPipedTest, ClosedInputIsNoAnswer) {
  RunDirectory dir;
  PipedResult result = RunPiped({dir.Path()}, std::nullopt);
  EXPECT_EQ(result.exitCode, 100) << result.output;
  EXPECT_NE(result.output.find("Runtime error 100"), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(dir.Path() / "TALMO.CFG"));
}

// The help words print the help on standard output; any other command line is told on standard
// error with the usage and exit code 2, before anything is drawn, read or written.
TEST(TalmocfgArgumentsTest, HelpWordsAndWrongArgumentsTable) {
  const std::string usage = "Usage: talmocfg [-h | --help | /? | --version]\n";
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"-h"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"/?"}, 0, ""},
      {{"help"}, 2, "talmocfg: unexpected argument 'help'\n" + usage},
      {{"-x"}, 2, "talmocfg: unexpected argument '-x'\n" + usage},
      {{""}, 2, "talmocfg: unexpected argument ''\n" + usage},
      {{"--help", "now"}, 2, "talmocfg: unexpected argument 'now'\n" + usage},
      {{"C:\\RG\\", "-h"}, 2, "talmocfg: unexpected argument 'C:\\RG\\'\n" + usage},
  };
  for (const auto& c : cases) {
    const std::string name = testing::PrintToString(c.args);
    RunDirectory dir;
    PipedResult result =
        RunPiped({.directory = dir.Path(), .args = c.args}, std::nullopt, ErrorStream::kApart);
    EXPECT_EQ(result.exitCode, c.exitCode) << name << "\n" << result.output << result.errors;
    EXPECT_EQ(result.errors, c.err) << name;
    if (c.exitCode == 0) {
      EXPECT_EQ(result.output.rfind(usage, 0), 0u) << name << "\n" << result.output;
      EXPECT_NE(result.output.find("  -h, --help, /?  show this text\n"), std::string::npos)
          << name;
    } else {
      EXPECT_EQ(result.output, "") << name;
    }
    EXPECT_TRUE(fs::is_empty(dir.Path())) << name;
  }
}

// Typed on a terminal by mistake, a wrong word shows the usage and leaves the screen alone.
TEST(TalmocfgArgumentsTest, WrongArgumentOnATerminalDrawsNoQuestions) {
  RunDirectory dir;
  PtyRun run({.directory = dir.Path(), .args = {"help"}});
  EXPECT_EQ(run.Finish(), 2) << run.Text();
  EXPECT_NE(run.Text().find("talmocfg: unexpected argument 'help'"), std::string::npos)
      << run.Text();
  EXPECT_EQ(run.Text().find("RENEGADE.DAT"), std::string::npos) << run.Text();
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(TalmocfgPipedTest, HelpTellsOfPipedAnswers) {
  FILE* help = popen(TALMOCFG_PROGRAM " --help", "r");
  ASSERT_NE(help, nullptr);
  std::string text;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, help)) text.append(buffer, n);
  EXPECT_EQ(pclose(help), 0);
  EXPECT_NE(text.find("not a terminal"), std::string::npos) << text;
  EXPECT_NE(text.find("printf '/srv/rg\\nB\\nC\\nY\\n' | talmocfg"), std::string::npos) << text;
}

}  // namespace
}  // namespace talmo
