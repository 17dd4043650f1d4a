// Every end of the program — normal end, exit code, time-out, lost carrier, SysOp key, fatal error,
// failed file operation, signal — is one exception that unwinds to main, where the exit steps run.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talmo {

// Thrown to end the program; main catches it, runs the exit chain and returns the code.
struct ProgramEnd {
  int exitCode = 0;
  // Printed on standard error after the exit steps (the run-time error report), when not empty.
  std::string report;
};

// Ends the program with the exit code, through the exit steps.
[[noreturn]] void EndProgram(int exitCode);

// The run time's error report: "Runtime error N: what" on standard error, exit code N.
[[noreturn]] void RunTimeError(int errorNumber, const std::string& what);

// The exit steps of the modules: each installed at start-up, run last-installed-first at every end.
class ExitChain {
 public:
  using Step = std::function<void()>;

  // Puts a step in front of those already installed.
  void Install(std::string name, Step step);

  // Runs every installed step once, newest first. A step that throws ProgramEnd or anything
  // else does not keep the older steps from running. Returns the names in the order run.
  std::vector<std::string> Run();
  // The first run-time error report that a step ended with (a file it could not write, say),
  // or an end without a report when none did.
  const ProgramEnd& StepFailure() const { return stepFailure_; }

 private:
  struct Entry {
    std::string name;
    Step step;
  };
  std::vector<Entry> steps_;
  ProgramEnd stepFailure_;
};

// Runs body, catches the end of the program, runs the exit chain and prints the report, and
// then that of a step that failed. Returns the exit code for main: the body's, or the failed
// step's error number where the body itself ended with 0.
int RunWithExitChain(ExitChain& chain, const std::function<int()>& body);
// The same, with each report line handed to report instead of standard error.
int RunWithExitChain(ExitChain& chain, const std::function<int()>& body,
                     const std::function<void(const std::string&)>& report);

}  // namespace talmo
