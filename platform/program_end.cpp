#include "platform/program_end.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace talmo {

void EndProgram(int exitCode) { throw ProgramEnd{exitCode, {}}; }

void RunTimeError(int errorNumber, const std::string& what) {
  throw ProgramEnd{errorNumber, "Runtime error " + std::to_string(errorNumber) + ": " + what};
}

void ExitChain::Install(std::string name, Step step) {
  steps_.push_back({std::move(name), std::move(step)});
}

std::vector<std::string> ExitChain::Run() {
  std::vector<std::string> ran;
  // Each step is taken off before it runs, so a step that ends the program again cannot loop.
  while (!steps_.empty()) {
    Entry entry = std::move(steps_.back());
    steps_.pop_back();
    ran.push_back(entry.name);
    // An end inside an exit step ends nothing more: the remaining steps still run. Its report
    // is kept, so that a failure at the end is not told as a success.
    try {
      entry.step();
    } catch (const ProgramEnd& end) {
      if (stepFailure_.report.empty()) stepFailure_ = end;
    } catch (...) {
    }
  }
  return ran;
}

int RunWithExitChain(ExitChain& chain, const std::function<int()>& body) {
  return RunWithExitChain(chain, body, [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  });
}

int RunWithExitChain(ExitChain& chain, const std::function<int()>& body,
                     const std::function<void(const std::string&)>& report) {
  ProgramEnd end;
  try {
    end.exitCode = body();
  } catch (const ProgramEnd& e) {
    end = e;
  } catch (const std::exception& e) {
    end = {255, std::string("internal error: ") + e.what()};
  }
  chain.Run();
  const ProgramEnd& failed = chain.StepFailure();
  for (const std::string* line : {&std::as_const(end.report), &failed.report})
    if (!line->empty()) report(*line);
  return end.exitCode == 0 && !failed.report.empty() ? failed.exitCode : end.exitCode;
}

}  // namespace talmo
