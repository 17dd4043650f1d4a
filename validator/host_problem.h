// Why a host BBS file could not be used, as the file functions report it, and what the door
// shows for it: the file functions only return the problem; the flow shows it and ends the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/environment.h"

namespace talmo {

struct Door;
struct ValidatorState;

enum class HostFailure : uint8_t {
  kNone,
  // RENEGADE.DAT missing, not openable or too short.
  kConfigUnreadable,
  // VALIDATE.DAT missing or unreadable.
  kLevelsUnreadable,
  // VALIDATE.DAT or USERS.DAT not a whole number of records.
  kLevelsDamaged,
  kUsersDamaged,
  kUsersUnopenable,
  kLogUnopenable,
  // A present-day BBS with MultiNode off, which would write its own copy of the caller's record
  // over the door's verdict at log-off.
  kMultiNodeOff,
};

struct HostProblem {
  HostFailure failure = HostFailure::kNone;
  // The DOS error of the open or read that failed; kDosOk for a file of the wrong size.
  int error = kDosOk;
  // The file as the door named it.
  std::string dosPath;
  // Files that the existence test found missing before the opens, in the order tested.
  std::vector<std::string> missing;
  // Why the open was refused when the file layer refused it itself (a link of another user).
  std::string refusal;

  explicit operator bool() const { return failure != HostFailure::kNone; }
};

// dir and file joined by one backslash, however many separators dir ends with, so that a
// shown name never holds two in a row ("C:\RG\DATA\" and "USERS.DAT" give "C:\RG\DATA\USERS.DAT").
std::string JoinDosPath(std::string_view dir, std::string_view file);

// One line telling the SysOp where a DOS path led on this host and why it failed: the host path
// tried, or, for a drive with no mapping, the TALMO_DRIVE_X variable to set.
std::string PathHint(const Environment& env, std::string_view dosPath, int error,
                     std::string_view refusal = {});

// Shows the problem (the console alone for RENEGADE.DAT, both sides otherwise), with the path
// hint on the SysOp's console and, when that is no terminal, on standard error; then ends the
// run with exit code 1.
[[noreturn]] void EndWithHostProblem(Door& door, const ValidatorState& state,
                                     const HostProblem& problem);

// What the SysOp's console and SYSOP.LOG are told when MultiNode is off.
inline constexpr std::string_view kMultiNodeOffLine =
    "MultiNode is off in RENEGADE.DAT: Renegade rewrites the account at log-off; turn MultiNode "
    "on";

// LoadHostConfig and OpenHostFiles as the flow runs them: a problem is shown and ends the run.
// MultiNode off ends the run as well, with the line above on the console and in SYSOP.LOG and
// only that the validator is not available for the caller.
void LoadHostConfigOrEnd(Door& door, ValidatorState& state);
void OpenHostFilesOrEnd(Door& door, ValidatorState& state);

}  // namespace talmo
