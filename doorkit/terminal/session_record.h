// The door kit's records of the caller and the connection (DoorSession, DisplayMode) and of the
// program (ProgramInfo). Every layer of the kit reads them, so they are defined at its bottom;
// the operations that fill them live in doorkit/session.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace talmo {

// Keeps at most capacity characters, as a fixed-capacity counted string does.
inline std::string CutTo(std::string_view text, size_t capacity) {
  return std::string(text.substr(0, capacity));
}

// How the terminal ended the program, for steps that log the end on the way out.
enum class TerminalEnd : uint8_t {
  kNone,
  kCarrierLost,
  kSendStalled,  // the caller took nothing sent for a minute
  kIdleTimeout,
  kSysopHungUp,       // F9
  kSysopTerminated,   // F10
  kTerminationSignal  // SIGTERM or SIGINT
};

struct DisplayMode {
  // 1 ASCII, 2 ANSI, 3 AVATAR (through the standard output), 4 direct console.
  uint8_t LocalDisplay = 4;
  // 0 none, 1 ASCII, 2 ANSI, 3 AVATAR.
  uint8_t RemoteEmulation = 2;
  bool RemoteColour = false;
  bool LocalColour = false;
};

struct StartDateRecord {
  uint16_t year = 0, month = 0, day = 0, dayOfWeek = 0;
};
struct StartTimeRecord {
  uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct DoorSession {
  // Caller identity.
  std::string UserName;  // 39
  bool UserNameKnown = false;
  std::string UserDetail;  // 39
  bool UserDetailKnown = false;

  // Time. TimeLeftTicks counts down with the clock: it held TimeLeftTicks at tick
  // TimeLeftSetTick (see TimeLeftTicks() in tasker.h for the value now).
  int16_t TimeLeft = 0;
  bool TimeKnown = false;
  int32_t TimeLeftTicks = 1572480;
  uint32_t TimeLeftSetTick = 0;
  uint8_t MaxMinutes = 0;

  uint8_t ScreenLines = 24;

  // Connection.
  bool Local = true;
  bool LocalEcho = false;
  bool LocalLogin = false;
  int16_t CommPort = 0;
  uint16_t PortBase = 0x3F8;
  uint8_t CommIrq = 4;
  uint16_t IrqVector = 0x0C;
  uint8_t PicMask = 0xEF;
  uint8_t SlavePicMask = 0x00;
  bool SlaveIrq = false;
  uint8_t CommFlags = 0;  // bit 0 internal driver only, bit 1 FOSSIL required, bit 2 de-init
  bool CheckCarrier = true;
  bool QuietLocal = false;
  bool HungUp = false;
  // Set by the layer that ends the program, just before it does.
  TerminalEnd Ended = TerminalEnd::kNone;
  std::string DropFilePath;  // 79
  bool RewritePcboard = false;
  // Device and inode of the drop file read at start-up: the exit rewrite writes that file only.
  uint64_t DropFileDevice = 0;
  uint64_t DropFileInode = 0;
  // The caller link's descriptor handed over by a DOOR32.SYS drop file (telnet type); the link
  // driver uses it as it would TALMO_LINK_FD. -1: none given.
  int LinkDescriptor = -1;

  // Command-line bookkeeping.
  bool MaxMinutesGiven = false;
  bool DropFileGiven = false;
  bool HallOfFamePathGiven = false;
  bool PortGiven = false;
  bool IrqGiven = false;
  bool LocalGiven = false;
  bool NameGiven = false;
  bool BGiven = false;
  uint8_t HallOfFameLimit = 20;
  std::string HallOfFamePath;  // 79
  bool AutoRepeat = false;
  uint16_t AutoTimeLeft = 10;
  bool AvatarAllowed = false;

  // Program location and start moment.
  std::string ProgramPath;  // 79
  std::string HomeDir;      // 67, the program's directory ending in its separator, or "./"
  StartDateRecord StartDate;
  StartTimeRecord StartTime;

  DisplayMode Display;
};

// The program's six text slots, 1 to 6.
struct ProgramInfo {
  std::array<std::string, 6> slots = {
      "TALMO.DOC",  "TALMO.ASC", "TALMO.DAT", "TALMO.LOG", "TALMO NEW USER VALIDATOR",
      TALMO_VERSION};
};

inline constexpr int kDocFileSlot = 1;
inline constexpr int kHallOfFameFileSlot = 2;
inline constexpr int kDataFileSlot = 3;
inline constexpr int kLogFileSlot = 4;
inline constexpr int kTitleSlot = 5;
inline constexpr int kVersionSlot = 6;

inline std::string ProgramInfoText(const ProgramInfo& info, int slot) {
  if (slot < 1 || slot > 6) return {};
  return info.slots[static_cast<size_t>(slot - 1)];
}
inline void SetProgramInfoText(ProgramInfo& info, int slot, const std::string& text) {
  if (slot < 1 || slot > 6) return;
  info.slots[static_cast<size_t>(slot - 1)] = CutTo(text, 79);
}
inline std::string DocFile(const ProgramInfo& info) { return ProgramInfoText(info, 1); }
inline std::string HallOfFameFile(const ProgramInfo& info) { return ProgramInfoText(info, 2); }
inline std::string LogFile(const ProgramInfo& info) { return ProgramInfoText(info, 4); }
inline std::string Title(const ProgramInfo& info) { return ProgramInfoText(info, 5); }
inline std::string Version(const ProgramInfo& info) { return ProgramInfoText(info, 6); }

}  // namespace talmo
