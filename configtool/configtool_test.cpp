#include "configtool/configtool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/program_end.h"

namespace talmo {
namespace {

TEST(LineEditorTest, KeysTable) {
  struct Case {
    const char* name;
    std::string previous;
    bool utf8;
    std::string keys;  // up to and including the Enter that ends the line
    std::string line;
    std::string echo;
  };
  const std::string rub = "\b \b";
  const Case cases[] = {
      {"typed", "", false, "abc\r", "abc", "abc"},
      {"line feed ends too", "", false, "ab\n", "ab", "ab"},
      {"backspace, delete, ctrl-s", "", false, "abcd\b\x7f\x13x\r", "ax",
       "abcd" + rub + rub + rub + "x"},
      {"removing from nothing", "", false,
       "\b\x13"
       "a\r",
       "a", "a"},
      {"escape clears", "", false,
       "ab\x1b"
       "c\r",
       "c", "ab" + rub + rub + "c"},
      {"ctrl-a clears", "", false,
       "ab\x01"
       "c\r",
       "c", "ab" + rub + rub + "c"},
      {"ctrl-d recalls one", "hello", false, "\x04\x04\r", "he", "he"},
      {"ctrl-d continues where typing stands", "hello", false, "xy\x04\r", "xyl", "xyl"},
      {"ctrl-d past the end", "hi", false, "\x04\x04\x04\r", "hi", "hi"},
      {"ctrl-f recalls the rest", "hello", false, "H\x06\r", "Hello", "Hello"},
      {"ctrl-f with nothing before", "", false, "\x06z\r", "z", "z"},
      {"other control keys", "", false,
       "\x02\x07\t\x10\x1a\x1f"
       "a\r",
       "a", "a"},
      {"limit", "", false, std::string(130, 'a') + "\r", std::string(126, 'a'),
       std::string(126, 'a')},
      {"limit after a removal", "", false, std::string(127, 'a') + "\bb\r",
       std::string(125, 'a') + "b", std::string(126, 'a') + rub + "b"},
      {"recall stops at the limit", std::string(126, 'b'), false, "xy\x06\r",
       "xy" + std::string(124, 'b'), "xy" + std::string(124, 'b')},
      {"code page 437 byte", "", false, "caf\x82\r", "caf\x82", "caf\x82"},
      {"utf-8 removed whole", "", true, "caf\xC3\xA9\b\r", "caf", "caf\xC3\xA9" + rub},
      {"without utf-8 a byte is a character", "", false, "caf\xC3\xA9\b\r", "caf\xC3",
       "caf\xC3\xA9" + rub},
      {"utf-8 never cut by the limit", "", true,
       std::string(125, 'a') + "\xC3\xA9"
                               "b\r",
       std::string(125, 'a') + "b", std::string(125, 'a') + "b"},
      {"utf-8 recalled whole", "\xE2\x82\xAC!", true, "\x04\r", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"stray continuation byte", "", true,
       "\xA9"
       "a\r",
       "a", "a"},
  };
  for (const Case& c : cases) {
    LineEditor editor(c.previous, c.utf8);
    std::string echo;
    bool ended = false;
    size_t used = 0;
    for (char key : c.keys) {
      ASSERT_FALSE(ended) << c.name << ": keys after the end";
      ended = editor.Apply(static_cast<unsigned char>(key), &echo);
      ++used;
    }
    EXPECT_TRUE(ended) << c.name;
    EXPECT_EQ(editor.Line(), c.line) << c.name;
    EXPECT_EQ(echo, c.echo) << c.name;
    EXPECT_EQ(used, c.keys.size()) << c.name;
  }
}

// A console whose writes fail when they carry a given text.
class BreakingConsole : public FakeConsoleDevice {
 public:
  int Write(std::string_view bytes) override {
    if (!failOn.empty() && bytes.find(failOn) != std::string_view::npos) return 101;
    return FakeConsoleDevice::Write(bytes);
  }
  std::string failOn;
};

// A fresh temporary directory that is the current one while the object lives.
class ScopedWorkDirectory {
 public:
  ScopedWorkDirectory() {
    char pattern[] = "/tmp/talmocfg-unit-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~ScopedWorkDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  const std::filesystem::path& Path() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// Runs the utility in a terminal-like setting on scripted keys, after which the keyboard
// reports its end, and returns the program's end.
ProgramEnd RunOnKeys(BreakingConsole& console, FakeWaiter& waiter, ManualClock& clock,
                     const std::string& keys) {
  MapEnvironment env;
  console.pendingKeys = keys;
  console.endOfInput = true;
  ConfigToolServices services{console, waiter, clock, env, {true, true, false}};
  try {
    return {RunConfigTool(services), {}};
  } catch (const ProgramEnd& end) {
    return end;
  }
}

TEST(RunConfigToolTest, ConsoleFailuresTable) {
  struct Case {
    const char* name;
    std::string failOn;
    std::string keys;
    bool terminate;
    int exitCode;
    bool invalidInput;
    std::string report;
  };
  const Case cases[] = {
      {"answered", "", "c:\\rg\rb\rc\ry", false, 0, false, ""},
      // Errors while the answers are taken are kept until all of them are in.
      {"level prompt", "Visiting SysOps [A..Z]", "c:\\rg\rb\rc\ry", false, 1, true, ""},
      {"level echo", "b", "c:\\rg\rb\rc\ry", false, 1, true, ""},
      {"keyboard ends at a level", "", "c:\\rg\rb", false, 1, true, ""},
      {"keyboard ends at Y/N", "", "c:\\rg\rb\rc\rq", false, 1, true, ""},
      // Before that, a console error ends the run at once with its number.
      {"title", "NEW USER VALIDATOR", "c:\\rg\rb\rc\ry", false, 101, false, "Runtime error 101"},
      {"path prompt", "Location of", "c:\\rg\rb\rc\ry", false, 101, false, "Runtime error 101"},
      {"keyboard ends at the path", "", "c:\\r", false, 100, false, "Runtime error 100"},
      // After the file, too.
      {"created message", "was created", "c:\\rg\rb\rc\ry", false, 101, false, "Runtime error 101"},
      {"interrupt signal", "", "c:\\rg\rb", true, 255, false, ""},
  };
  for (const Case& c : cases) {
    ScopedWorkDirectory work;
    BreakingConsole console;
    ManualClock clock;
    FakeWaiter waiter{clock};
    console.failOn = c.failOn;
    waiter.terminate = c.terminate;
    ProgramEnd end = RunOnKeys(console, waiter, clock, c.keys);
    EXPECT_EQ(end.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(console.written.find("\x1b[5;91m\a\a\a INVALID INPUT: Error in data entry!\r\n") !=
                  std::string::npos,
              c.invalidInput)
        << c.name;
    EXPECT_EQ(end.report.rfind(c.report, 0), 0u) << c.name << ": " << end.report;
    EXPECT_EQ(std::filesystem::exists(work.Path() / "TALMO.CFG"),
              c.exitCode == 0 || c.failOn == "was created")
        << c.name;
    if (c.invalidInput) {
      // Every question was still asked before the check.
      EXPECT_NE(console.written.find("[Y/N]: "), std::string::npos) << c.name;
    }
    if (c.terminate) {
      EXPECT_NE(console.written.find("^C\r\n"), std::string::npos) << c.name;
    }
  }
}

TEST(RunConfigToolTest, EscapeAloneIsSettledByTheTimeOut) {
  ScopedWorkDirectory work;
  BreakingConsole console;
  ManualClock clock;
  FakeWaiter waiter{clock};
  MapEnvironment env;
  // The Escape arrives on its own and the rest, which begins like a key sequence, only after a
  // wait with no deadline: the Escape must have been settled by the time-out first.
  console.pendingKeys = "junk\x1b";
  waiter.onWait = [&console](const WaitSet& set) {
    if (set.deadlineMicros >= 0 || console.endOfInput) return false;
    console.pendingKeys = "[rg\rb\rc\ry";
    console.endOfInput = true;
    return true;
  };
  ConfigToolServices services{console, waiter, clock, env, {true, true, false}};
  ASSERT_EQ(RunConfigTool(services), 0);
  std::ifstream file(work.Path() / "TALMO.CFG", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "[RG\\\r\nB\r\nC\r\nY\r\n");
}

}  // namespace
}  // namespace talmo
