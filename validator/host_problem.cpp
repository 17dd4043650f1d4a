#include "validator/host_problem.h"

#include "doorkit/terminal/door.h"
#include "doorkit/terminal/helpers.h"
#include "platform/ascii.h"
#include "platform/dospath.h"
#include "validator/hostfiles.h"
#include "validator/state.h"

namespace talmo {
namespace {

// Console colour 28: light red, and the blink that a console colour above 15 stands for.
constexpr uint8_t kBlinkingLightRed = 0x80 | 12;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The piece of the message that names the file, as the SysOp is used to reading it.
std::string MessageFor(const ValidatorState& state, const HostProblem& problem) {
  switch (problem.failure) {
    case HostFailure::kConfigUnreadable:
      return "Error: Could not open " + state.config.renegadeDir + "RENEGADE.DAT file!";
    case HostFailure::kLevelsUnreadable:
      return "Error! Unable to open " + problem.dosPath + ", inform SysOp!";
    case HostFailure::kLevelsDamaged:
      return "Error! " + problem.dosPath + " is not a whole number of 134-byte levels, " +
             "inform SysOp!";
    case HostFailure::kUsersDamaged:
      return "Error! " + problem.dosPath + " is not a whole number of 562-byte users, " +
             "inform SysOp!";
    case HostFailure::kUsersUnopenable:
      return "Error! Unable to open USERS.DAT, inform SysOp!";
    case HostFailure::kLogUnopenable:
      return "Error! Unable to open SYSOP.LOG, inform SysOp!";
    case HostFailure::kMultiNodeOff:
      return std::string(kMultiNodeOffLine);
    case HostFailure::kNone:
      break;
  }
  return {};
}

// Nothing is asked and nothing changed: whatever the door wrote, the BBS would put back its own
// copy of the record when the caller logs off, after the caller was told of a new level and
// password. The caller hears only that the validator is not there for them.
[[noreturn]] void EndForMultiNodeOff(Door& door, ValidatorState& state) {
  const Output console = OnlyTo(door, Sides::kConsoleOnly);
  DoorSetAttr(console, 12);
  DoorWrite(console, kMultiNodeOffLine, true);
  DoorSetAttr(console, 7);
  // Opened for the log line alone; a log that cannot be opened leaves the console's line.
  if (!OpenHostFiles(door, state)) {
    AppendLogLine(state, kMultiNodeOffLine);
    CloseHostFiles(state);
  }
  DoorSetColor(door, 12);
  DoorWrite(door, "\xFE The new-user validator is not available. Please report to SysOp!", true);
  PauseForCaller(door, 400);
  throw ProgramEnd{1, door.platform.console.Terminal() ? "" : std::string(kMultiNodeOffLine)};
}

}  // namespace

std::string JoinDosPath(std::string_view dir, std::string_view file) {
  size_t end = dir.size();
  while (end > 0 && IsSeparator(dir[end - 1])) --end;
  std::string joined(dir.substr(0, end));
  // No separator after nothing (the current directory) or after a drive alone ("C:"), which
  // stay relative as DOS reads them.
  const bool relative = end == dir.size() && (dir.empty() || (dir.size() == 2 && dir[1] == ':'));
  if (!relative) joined += '\\';
  joined += file;
  return joined;
}

std::string PathHint(const Environment& env, std::string_view dosPath, int error,
                     std::string_view refusal) {
  ResolvedPath resolved = ResolveDosPath(env, dosPath);
  if (resolved.dosError == kPathNotFound) {
    const char drive = AsciiUpperCase(dosPath[0]);
    return "Tried " + std::string(dosPath) + ": drive " + drive + ": has no mapping, set " +
           "TALMO_DRIVE_" + drive + " to the host directory of drive " + drive + ":";
  }
  std::string host = resolved.hostPath;
  if (host.empty() || host[0] != '/') host = CurrentDirectory() + host;
  return "Tried " + host + ": " + std::string(refusal.empty() ? DosErrorText(error) : refusal);
}

void EndWithHostProblem(Door& door, const ValidatorState& state, const HostProblem& problem) {
  // A damaged file was reached: only a file that could not be read gets the hint.
  const std::string hint = problem.error != kDosOk ? PathHint(door.platform.env, problem.dosPath,
                                                              problem.error, problem.refusal)
                                                   : "";
  int waitMilliseconds = 400;
  if (problem.failure == HostFailure::kConfigUnreadable) {
    // Not for the caller: nothing the caller could do about it.
    const Output console = OnlyTo(door, Sides::kConsoleOnly);
    DoorWrite(console, "", true);
    DoorSetAttr(console, kBlinkingLightRed);
    DoorWrite(console, "\a");
    DoorWrite(console, MessageFor(state, problem), true);
    DoorSetAttr(console, 7);
    DoorWrite(console, "Check path in TALMO.CFG file.", true);
    waitMilliseconds = 700;
  } else {
    for (const std::string& name : problem.missing) DoorMissingFile(door, name);
    DoorWrite(door, MessageFor(state, problem), true);
  }
  if (!hint.empty()) LocalWrite(door, hint + "\r\n");
  PauseForCaller(door, waitMilliseconds);
  // A console that is no terminal (a log file, a pipe, nothing) may never be read: standard
  // error gets the hint as well.
  throw ProgramEnd{1, door.platform.console.Terminal() ? "" : hint};
}

void LoadHostConfigOrEnd(Door& door, ValidatorState& state) {
  HostProblem problem = LoadHostConfig(door, state);
  if (problem.failure == HostFailure::kMultiNodeOff) EndForMultiNodeOff(door, state);
  if (problem) EndWithHostProblem(door, state, problem);
}

void OpenHostFilesOrEnd(Door& door, ValidatorState& state) {
  if (HostProblem problem = OpenHostFiles(door, state)) EndWithHostProblem(door, state, problem);
}

}  // namespace talmo
