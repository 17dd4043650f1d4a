#include "doorkit/session/session.h"

#include <algorithm>

#include "doorkit/session/cmdline.h"
#include "doorkit/session/dropfile.h"
#include "doorkit/session/fatal.h"
#include "doorkit/terminal/door.h"
#include "doorkit/terminal/helpers.h"
#include "platform/dospath.h"

namespace talmo {

IrqTableEntry IrqTable(int line) {
  line &= 15;
  if (line < 8) return {static_cast<uint16_t>(8 + line), static_cast<uint8_t>(~(1u << line)), 0x00};
  return {static_cast<uint16_t>(0x70 + line - 8), 0xFB, static_cast<uint8_t>(~(1u << (line - 8)))};
}

void ApplyTimeLimit(Door& door, int16_t minutes) {
  DoorSession& s = door.session;
  s.TimeKnown = true;
  s.TimeLeft = minutes < 10 ? 8 : static_cast<int16_t>(minutes - 2);
  auto unsignedMin = [](int16_t a, int32_t b) {
    return static_cast<int16_t>(
        std::min<uint16_t>(static_cast<uint16_t>(a), static_cast<uint16_t>(b)));
  };
  if (s.MaxMinutesGiven) s.TimeLeft = unsignedMin(s.TimeLeft, s.MaxMinutes - 2);
  s.TimeLeft = unsignedMin(s.TimeLeft, 90);
}

void InitLogPath(Door& door) {
  auto value = door.platform.env.Get("BOILOG");
  if (!value) return;
  std::string path = CutTo(*value, 79);
  TrimSpaces(path);
  if (path.empty()) return;
  if (path.find('.') == std::string::npos) {
    if (path.back() != ':' && path.back() != '\\' && path.back() != '/') path += '\\';
    path = CutTo(path + LogFile(door.info), 79);
  }
  // Expand to a full path. A drive with a directory or a leading separator is already full; a
  // drive alone ("C:", "C:ERR.TXT") means that drive's current directory, which on this host is
  // its root; anything else is taken from the current directory.
  const bool drive = path.size() >= 2 && path[1] == ':';
  if (drive && (path.size() == 2 || (path[2] != '\\' && path[2] != '/'))) {
    path.insert(2, "\\");
  } else if (!drive && path[0] != '\\' && path[0] != '/') {
    path = CurrentDirectory() + path;
  }
  path = CutTo(path, 79);
  if (FileCreatable(door, path)) SetProgramInfoText(door.info, kLogFileSlot, path);
}

void ApplyStandardPort(Door& door) {
  DoorSession& s = door.session;
  if (s.CommPort >= 0 && s.CommPort < 4) s.PortBase = kStandardPortBase[s.CommPort];
  IrqTableEntry entry = IrqTable(s.CommIrq);
  s.IrqVector = entry.vector;
  s.PicMask = entry.masterMask;
}

void CompleteSession(Door& door) {
  DoorSession& s = door.session;
  if (s.LocalGiven && (s.PortGiven || s.IrqGiven)) FatalError(door, kLocalWithPort, "");
  if (s.LocalGiven || s.LocalLogin) s.Local = true;
  s.LocalEcho = !s.Local;
  if (!s.Local && !s.IrqGiven) ApplyStandardPort(door);
  if (s.TimeKnown) SetTimeLeftTicks(door, static_cast<int32_t>(s.TimeLeft) * 1092);
  int result = CommOpen(door);
  // A serial device that would not open is named in the message.
  if (result != 0) FatalError(door, result, door.comm.OpenError);
}

void DoorStart(Door& door) {
  door.exits.Install("door", [&door] { DoorExitHandler(door); });
  ProcessCommandLine(door);
}

void StartDoorUnits(Door& door) {
  door.startDirectories.emplace();
  StartTasker(door, door.exits, door.platform.programPath);
  StartTerminal(door);
  door.rng.seed(static_cast<unsigned>(door.platform.clock.MonotonicMicros()));
  InitLogPath(door);
  DoorStart(door);
  StartConsoleUnits(door.console);
}

void EndDoorStart(Door& door) { door.startDirectories.reset(); }

void WaitMilliseconds(Door& door, int64_t milliseconds) {
  Clock& clock = door.platform.clock;
  const int64_t deadline = clock.MonotonicMicros() + milliseconds * 1000;
  while (clock.MonotonicMicros() < deadline && !door.platform.waiter.TerminationRequested()) {
    WaitSet set;
    set.deadlineMicros = deadline;
    door.platform.waiter.Wait(set);
  }
}

}  // namespace talmo
