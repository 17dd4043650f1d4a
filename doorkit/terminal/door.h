// The door's context: every state record of the kit, one instance each, owned here. Nothing of
// the door's state is global. Each layer below (timer, comm, output, status, input) is handed
// only its own context, which a Door gives as it is passed (TickCount(door) hands the timer its
// state and the clock); the layers call only downward and return what happened. The door-level
// operations here own what joins them: the one wait, which writes out both sides, draws the
// console and then blocks; the key waits; the SysOp's keys; the end of a session.
#pragma once

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/charclasses.h"
#include "doorkit/terminal/comm.h"
#include "doorkit/terminal/helpers.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/local_screen.h"
#include "doorkit/terminal/output.h"
#include "doorkit/terminal/session_record.h"
#include "doorkit/terminal/status.h"
#include "doorkit/terminal/tasker.h"
#include "platform/dospath.h"
#include "platform/platform.h"
#include "platform/program_end.h"

namespace talmo {

struct Door {
  Door(Platform& host, ExitChain& exitChain, std::vector<std::string> arguments)
      : platform(host), exits(exitChain), args(std::move(arguments)) {}
  // The layers' contexts refer to this door's records.
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  Platform& platform;
  ExitChain& exits;
  // Command-line arguments 1 to N.
  std::vector<std::string> args;

  DoorSession session;
  ProgramInfo info;
  TaskerState tasker;
  OutputState output;
  LocalScreen screen;
  StatusState status;
  InputState input;
  CommState comm;
  ConsoleUnits console;
  // The run time's pseudo-random generator (line noise of F9); not for passwords.
  std::minstd_rand rng;
  // What the door's opens have found of directories while it starts (DirectoryFacts); none
  // before and after, when each open asks the host.
  std::optional<DirectoryFacts> startDirectories;
  DirectoryFacts* StartDirectories() { return startDirectories ? &*startDirectories : nullptr; }

  // Each layer's context, as the door hands it down.
  operator Timer() { return {tasker, session, platform.clock}; }  // NOLINT: a door is each context
  operator Comm() {                                               // NOLINT
    return {comm, session, Timer(*this), platform.waiter, platform.comm, exits};
  }
  operator Output() { return {session, output, screen, platform.console, Comm(*this)}; }  // NOLINT
  operator StatusLine() { return {status, Output(*this)}; }                               // NOLINT
  operator Input() { return {input, Comm(*this), platform.console}; }                     // NOLINT
  operator Files() {                                                                      // NOLINT
    return {platform.env, Timer(*this), platform.waiter, rng, StartDirectories()};
  }
};

// Gives up the time slice, the door's one wait: writes out both sides (the console drawn first,
// so that the caller's bytes are the last thing written before it), then blocks until a key on
// either side, room for the caller's output, a signal, a lone ESC's deadline or the given tick
// (0: no deadline of the caller's own). Never wakes on a period. Returns at once when the flush
// found the caller gone: the waiting loop must then look at the carrier first.
void GiveUpSlice(Door& door, uint32_t deadlineTick = 0);
// Writes out buffered output on both sides without blocking (what every wait does first).
void CommFlush(Door& door);

// Clears the door window on each side, drawing the status line again when the clear erased it.
void DoorClearScreen(Door& door);

// One key from the caller or the local keyboard; the SysOp's function keys are acted on
// inside. May end the program (idle caller, lost carrier, F9, F10, a termination signal).
char DoorReadKey(Door& door);
// A line with echo and Backspace editing, up to Enter (which is not stored).
void DoorReadLine(Door& door, std::string& line);
// Throws away the keys already typed on both sides.
void DoorFlushInput(Door& door);
// True when an ordinary key waits on the local keyboard; extended keys met on the way are
// taken and handed to SysOpKey.
bool LocalKeyReady(Door& door);
// Performs a local function key: F2 status view, F7/F8 a minute less/more, F9 hang up, F10 end.
void SysOpKey(Door& door, uint8_t scanCode);
// The missing-file screen: tells both sides which file is absent and waits for a key.
void DoorMissingFile(Door& door, std::string_view name);
// 0 lost carrier, 1 idle caller, 2 a send that the caller took nothing of for a minute; never
// returns.
[[noreturn]] void DoorAbort(Door& door, int reason);

}  // namespace talmo
