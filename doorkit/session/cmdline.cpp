#include "doorkit/session/cmdline.h"

#include <algorithm>

#include "doorkit/session/dropfile.h"
#include "doorkit/session/fatal.h"
#include "doorkit/session/numbers.h"
#include "doorkit/session/session.h"
#include "doorkit/terminal/door.h"
#include "doorkit/terminal/helpers.h"

namespace talmo {
namespace {

void Duplicate(Door& door) { FatalError(door, kDuplicateDirectives, ""); }

void SerialPortSwitch(Door& door, const std::string& argument) {
  DoorSession& s = door.session;
  if (s.PortGiven || s.IrqGiven) Duplicate(door);
  // A drop file that put the caller at the local console outranks the BBS's port.
  if (s.LocalLogin) return;
  s.PortGiven = true;
  if (s.LocalGiven) FatalError(door, kLocalWithPort, "");
  s.Local = false;
  // Only the last character counts, so /C:2, /C2 and /COM2 all name COM2.
  char digit = argument.back();
  if (digit < '1' || digit > '8') FatalError(door, kBadPort, "");
  s.CommPort = static_cast<int16_t>(digit - '1');
  // COM2 and COM4 share line 3; set the line for the others too, so that a port taken earlier
  // from a drop file does not leave its line behind.
  s.CommIrq = (s.CommPort == 1 || s.CommPort == 3) ? 3 : 4;
}

void InterruptSwitch(Door& door, const std::string& argument) {
  DoorSession& s = door.session;
  if (s.PortGiven || s.IrqGiven) Duplicate(door);
  if (s.LocalLogin) return;
  s.IrqGiven = true;
  if (s.LocalGiven) FatalError(door, kLocalWithPort, "");
  s.Local = false;
  s.CommFlags |= 1;
  std::string rest = SwitchValue(argument);
  if (rest.empty() || !IsHexDigit(rest[0])) FatalError(door, kBadIrqFormat, "");
  s.CommIrq = static_cast<uint8_t>(HexDigitValue(rest[0]));
  IrqTableEntry entry = IrqTable(s.CommIrq);
  s.IrqVector = entry.vector;
  s.PicMask = entry.masterMask;
  s.SlavePicMask = entry.slaveMask;
  s.SlaveIrq = rest[0] > '7';
  rest.erase(0, 1);
  if (rest.empty() || rest[0] != ':') FatalError(door, kBadIrqFormat, "");
  rest.erase(0, 1);
  if (rest.size() != 4) FatalError(door, kBadIrqFormat, "");
  if (!std::all_of(rest.begin(), rest.end(), IsHexDigit)) FatalError(door, kBadIrqAddress, rest);
  uint16_t base = 0;
  for (char c : rest) base = static_cast<uint16_t>(base * 16 + HexDigitValue(c));
  s.PortBase = base;
}

void AutoRepeatSwitch(Door& door, const std::string& argument) {
  DoorSession& s = door.session;
  if (s.AutoRepeat) Duplicate(door);
  std::string rest = SwitchValue(argument);
  uint16_t value = 10;
  if (!rest.empty()) {
    std::optional<int16_t> number = ReadInteger16(rest);
    if (!number) FatalError(door, kBadAutoNumber, "");
    value = static_cast<uint16_t>(*number);
    if (value < 5) FatalError(door, kAutoTooSmall, "");
  }
  s.AutoRepeat = true;
  s.AutoTimeLeft = value;
}

void NameSwitch(Door& door, const std::string& argument) {
  DoorSession& s = door.session;
  if (s.NameGiven) Duplicate(door);
  std::string rest = SwitchValue(argument);
  if (rest.empty()) return;
  s.NameGiven = true;
  s.UserNameKnown = true;
  rest = CutTo(rest, 39);
  std::replace(rest.begin(), rest.end(), '_', ' ');
  s.UserName = rest;
}

void HallOfFameLimitSwitch(Door& door, const std::string& argument) {
  DoorSession& s = door.session;
  if (s.HallOfFameLimit < 20) Duplicate(door);
  if (argument.size() < 3) FatalError(door, kUnknownArgument, "");
  std::optional<int16_t> number = ReadInteger16(SwitchValue(argument));
  if (!number) FatalError(door, kBadHallOfFameNumber, "");
  // Kept in eight bits, as the field is: 257 counts as 1.
  uint8_t limit = static_cast<uint8_t>(*number);
  if (limit < 1 || limit > 19) FatalError(door, kHallOfFameOutOfRange, "");
  s.HallOfFameLimit = limit;
}

void HallOfFamePathSwitch(Door& door, const std::string& argument) {
  DoorSession& s = door.session;
  if (s.HallOfFamePathGiven) Duplicate(door);
  s.HallOfFamePathGiven = true;
  if (argument.size() < 3) FatalError(door, kUnknownArgument, "");
  std::string path = SwitchValue(argument);
  if (path.find('.') == std::string::npos) {
    if (!path.empty() && path.back() != ':' && path.back() != '\\' && path.back() != '/')
      path += '\\';
    path += HallOfFameFile(door.info);
  }
  if (!FileCreatable(door, path)) FatalError(door, kBadHallOfFamePath, "");
  s.HallOfFamePath = CutTo(path, 79);
}

void MaxMinutesSwitch(Door& door, const std::string& argument) {
  DoorSession& s = door.session;
  if (s.MaxMinutesGiven) Duplicate(door);
  s.MaxMinutesGiven = true;
  if (argument.size() < 3) FatalError(door, kUnknownArgument, "");
  // A value that is not a number is an incorrect argument like any other; the Hall of Fame
  // message would send the SysOp looking in the wrong place.
  std::optional<int16_t> number = ReadInteger16(SwitchValue(argument));
  if (!number) FatalError(door, kUnknownArgument, "");
  s.MaxMinutes = static_cast<uint8_t>(*number);
  uint16_t cap = static_cast<uint16_t>(s.MaxMinutes - 2);
  if (s.DropFileGiven) {
    s.TimeLeft = static_cast<int16_t>(std::min(static_cast<uint16_t>(s.TimeLeft), cap));
  } else {
    s.TimeKnown = true;
    s.TimeLeft = static_cast<int16_t>(std::min<uint16_t>(cap, 90));
  }
}

void CommDriverArgument(Door& door, const std::string& argument) {
  DoorSession& s = door.session;
  if (argument.find('-') != std::string::npos)
    s.CommFlags |= 1;
  else if (argument.find('+') != std::string::npos)
    s.CommFlags |= 2;
  if (argument.find('@') != std::string::npos) s.CommFlags |= 4;
}

void HandleSwitch(Door& door, const std::string& argument) {
  DoorSession& s = door.session;
  char letter = static_cast<char>(UpperChar(door.console.chars, static_cast<uint8_t>(argument[1])));
  if (HandleDropFileSwitch(door, letter, argument)) return;
  switch (letter) {
    case 'L':
      if (s.LocalGiven) Duplicate(door);
      s.LocalGiven = true;
      break;
    case 'C':
      SerialPortSwitch(door, argument);
      break;
    case 'I':
      InterruptSwitch(door, argument);
      break;
    case 'A':
      AutoRepeatSwitch(door, argument);
      break;
    case 'B':
      if (s.BGiven) Duplicate(door);
      s.BGiven = true;
      break;
    case 'N':
      NameSwitch(door, argument);
      break;
    case 'K':
      if (!s.CheckCarrier) Duplicate(door);
      s.CheckCarrier = false;
      break;
    case 'Q':
      if (s.QuietLocal) Duplicate(door);
      s.QuietLocal = true;
      break;
    case 'X':
      HallOfFameLimitSwitch(door, argument);
      break;
    case 'Y':
      HallOfFamePathSwitch(door, argument);
      break;
    case 'Z':
      MaxMinutesSwitch(door, argument);
      break;
    default:
      break;  // letters the kit does not know are passed over without a word
  }
}

}  // namespace

std::string SwitchValue(const std::string& argument) {
  std::string rest = argument.size() > 2 ? argument.substr(2) : std::string();
  if (!rest.empty() && rest[0] == ':') rest.erase(0, 1);
  return rest;
}

void ProcessCommandLine(Door& door) {
  DoorSession& s = door.session;
  s.TimeKnown = false;
  s.UserNameKnown = false;
  s.UserDetailKnown = false;
  s.ScreenLines = 24;
  for (const std::string& full : door.args) {
    std::string argument = CutTo(full, 255);
    char first = argument.empty() ? '\0' : argument[0];
    if (first == '/' && argument.size() >= 2)
      HandleSwitch(door, argument);
    else if (first == 'F' || first == 'f')
      CommDriverArgument(door, argument);
    else if (first == 'A' || first == 'a')
      s.AvatarAllowed = s.AvatarAllowed || argument.find('+') != std::string::npos;
    else
      FatalError(door, kUnknownArgument, "");
  }
  CompleteSession(door);
}

}  // namespace talmo
