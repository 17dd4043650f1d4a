#include "doorkit/session/dropfile.h"

#include <algorithm>

#include "doorkit/session/cmdline.h"
#include "doorkit/session/fatal.h"
#include "doorkit/session/le_bytes.h"
#include "doorkit/session/mbf.h"
#include "doorkit/session/numbers.h"
#include "doorkit/session/session.h"
#include "doorkit/terminal/door.h"
#include "doorkit/terminal/helpers.h"
#include "platform/ascii.h"
#include "platform/dos_error.h"

namespace talmo {
namespace {

constexpr size_t kLineCapacity = 255;
constexpr size_t kNameCapacity = 39;

constexpr LineLayout kLineLayouts[] = {
    {'2', "Jumper.Dat", 5, 8, false, 0, 9, 4, LineExtra::kNameAndDetail, 6},
    {'4', "Chain.Txt", 2, 16, true, 10, 21, 1, LineExtra::kChain, 15},
    {'5', "CurrUser.BBS", 1, 13, false, 0, 6, 1, LineExtra::kNone, 0},
    {'6', "SFDoors.Dat", 2, 7, false, 0, 6, 1, LineExtra::kNumber, 5},
    {'D', "Door.Sys", 1, 4, false, 0, 2, 1, LineExtra::kNone, 0},
    {'F', "UserInfo.Txt", 1, 4, true, 0, 5, 1, LineExtra::kNone, 0},
    {'G', "CallInfo.BBS", 1, 5, false, 23, 25, 1, LineExtra::kLocalWord, 28},
    {'H', "Info.Txt", 1, 7, false, 0, 3, 1, LineExtra::kLocalWord, 2},
    {'M', "Number.Txt", 1, 4, true, 0, 5, 1, LineExtra::kNone, 0},
    {'R', "DoorInfo.Def", 7, 12, false, 0, 4, 4, LineExtra::kAppendedName, 8},
    {'S', "Door.Sys", 10, 19, false, 21, 1, 4, LineExtra::kNone, 0},
    {'W', "CallInfo.BBS", 1, 5, false, 23, 29, 4, LineExtra::kLocalWord, 28},
    {'T', "DOOR32.SYS", 7, 9, false, 0, 2, 1, LineExtra::kDoor32, 6},
};

// PCBoard.Sys as read by /P.
constexpr size_t kPcboardNameOffset = 84, kPcboardNameSize = 25;
constexpr size_t kPcboardMinutesOffset = 109;
constexpr size_t kPcboardPortOffset = 125;
constexpr size_t kPcboardKeptBytes = 9;
static_assert(kPcboardNameOffset + kPcboardNameSize == kPcboardMinutesOffset);
static_assert(kPcboardPortOffset + 1 == 126);

// LastUser.Dat as read by /O.
constexpr size_t kLastUserSecondNameOffset = 0, kLastUserSecondNameSize = 36;
constexpr size_t kLastUserNameOffset = 104, kLastUserNameSize = 32;
constexpr size_t kLastUserScreenOffset = 173;
constexpr size_t kLastUserRemoteOffset = 1024;
constexpr size_t kLastUserPortOffset = 1026;
constexpr size_t kLastUserMinutesOffset = 1030;
static_assert(kLastUserMinutesOffset + 2 == 1032);

// The older PCBoard.Sys and Auntie.Sys.
constexpr size_t kOldLocalOffset = 10;
constexpr size_t kOldNameOffset = 14, kOldNameSize = 25;
constexpr size_t kOldSecondsOffset = 76;
static_assert(kOldSecondsOffset + 4 == 80);

// A byte of a record; bytes beyond the end of a short file read as zero.
uint8_t ByteAt(std::string_view bytes, size_t offset) {
  return offset < bytes.size() ? static_cast<uint8_t>(bytes[offset]) : 0;
}

int16_t Int16At(std::string_view bytes, size_t offset) {
  const uint8_t pair[2] = {ByteAt(bytes, offset), ByteAt(bytes, offset + 1)};
  return static_cast<int16_t>(le::ReadU16(pair, 0));
}

// A text field: cut before the first NUL when it has one, otherwise without blanks at its ends.
// A field that a short file cuts off holds only the bytes present, so a blank-padded name does
// not keep its blanks for want of a NUL.
std::string TextField(std::string_view bytes, size_t offset, size_t size) {
  std::string text(offset < bytes.size() ? bytes.substr(offset, size) : std::string_view());
  size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    text.resize(nul);
  } else {
    TrimSpaces(text);
  }
  return text;
}

std::string Trimmed(std::string text) {
  TrimSpaces(text);
  return text;
}

// Line n (from 1) of a file; lines past the end are empty.
const std::string& Line(const std::vector<std::string>& lines, int n) {
  static const std::string kEmpty;
  return n >= 1 && static_cast<size_t>(n) <= lines.size() ? lines[static_cast<size_t>(n - 1)]
                                                          : kEmpty;
}

bool PortRuleAllows(const DoorSession& s) { return !s.PortGiven && !s.LocalGiven && !s.IrqGiven; }

// A port number counted from 1 makes the session remote on that port; COM2 and COM4 use line 3.
void SelectPort(DoorSession& s, int number) {
  s.Local = false;
  s.CommPort = static_cast<int16_t>(number - 1);
  if (number == 2 || number == 4) s.CommIrq = 3;
}

// No drop file that a BBS writes comes near this size; a bigger one, or a device without end,
// is no drop file and is never held in memory whole.
constexpr size_t kMostDropFileBytes = 64 * 1024;

// The open file from its start, as long as it was when it opened (a small file takes a small
// buffer), but never more than the bound and one byte, so that a file past the bound is told
// from one of that size; a failure ends the run as a run-time error.
std::string ReadBounded(DosFile& file) {
  const int64_t size = file.SizeAtOpen();
  const uint64_t most = kMostDropFileBytes + 1;
  std::string contents(
      static_cast<size_t>(size < 0 ? most : std::min(static_cast<uint64_t>(size), most)), '\0');
  size_t got = 0;
  if (int error = file.ReadAt(0, contents.data(), contents.size(), &got))
    RunTimeError(error, "reading " + file.Describe());
  contents.resize(got);
  return contents;
}

// The name a drop file is opened by. Its file name is always one of the kit's own, a DOS name
// with no case of its own, which the BBSes on this host write in lower case ("door.sys",
// "door32.sys"): looked up in that case first, it is found by one open, and a file in another
// case is still found after it. The directory the SysOp gave stays as given. Messages keep the
// name as it is written here.
std::string LookupName(std::string name) {
  const size_t separator = name.find_last_of("\\/:");
  for (size_t i = separator == std::string::npos ? 0 : separator + 1; i < name.size(); ++i)
    name[i] = AsciiLowerCase(name[i]);
  return name;
}

// The drop file, read with sharing allowed to all, and the device and inode it was read from.
// A file that does not open is fatal error 4; only a regular file within the bound is read,
// anything else is fatal error 5.
std::string LoadFile(Door& door, const std::string& name) {
  DosFile file;
  if (OpenFileShared(door, file, LookupName(CutTo(name, 79)), kModeReadDenyNone, 0) != 0)
    FatalError(door, kDropFileNotFound, name);
  FileIdentity identity;
  if (!file.IsRegularFile() || !file.Identity(&identity)) FatalError(door, kBadDropFile, name);
  std::string contents = ReadBounded(file);
  if (contents.size() > kMostDropFileBytes) FatalError(door, kBadDropFile, name);
  file.Close();
  door.session.DropFileDevice = identity.device;
  door.session.DropFileInode = identity.inode;
  return contents;
}

std::optional<LineDropFacts> ParseDoor32(const std::vector<std::string>& lines,
                                         LineDropFacts facts) {
  std::optional<int16_t> type = ReadInteger16(Trimmed(Line(lines, 1)));
  if (!type || *type < 0 || *type > 2) return std::nullopt;
  facts.commType = *type;
  if (*type != 0) {
    std::optional<int16_t> handle = ReadInteger16(Trimmed(Line(lines, 2)));
    if (!handle || *handle < 0) return std::nullopt;
    if (*type == 1 && (*handle < 1 || *handle > 8)) return std::nullopt;
    facts.handle = *handle;
  }
  if (Trimmed(facts.name).empty()) facts.name = CutTo(Line(lines, 6), kNameCapacity);
  return facts;
}

void ApplyDoor32Port(Door& door, const LineDropFacts& facts) {
  DoorSession& s = door.session;
  if (facts.commType == 0) {
    s.LocalLogin = true;
  } else if (facts.commType == 1) {
    SelectPort(s, facts.handle);
  } else {
    // The BBS's own connection, handed over as a descriptor: the link driver is the only one
    // that can use it, so it is required rather than a fallback to a serial port.
    s.Local = false;
    s.LinkDescriptor = facts.handle;
    s.CommFlags |= 2;
  }
}

}  // namespace

const LineLayout* FindLineLayout(char letter) {
  for (const LineLayout& layout : kLineLayouts)
    if (layout.letter == letter) return &layout;
  return nullptr;
}

std::vector<std::string> DropFileLines(std::string_view bytes) {
  size_t end = bytes.find('\x1A');
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t stop = bytes.find_first_of("\r\n", start);
    if (stop == std::string_view::npos) stop = bytes.size();
    lines.emplace_back(bytes.substr(start, std::min(stop - start, kLineCapacity)));
    if (stop < bytes.size() && bytes[stop] == '\r' && stop + 1 < bytes.size() &&
        bytes[stop + 1] == '\n')
      ++stop;
    start = stop + 1;
  }
  return lines;
}

std::optional<LineDropFacts> ParseLineDropFile(std::string_view bytes, const LineLayout& layout) {
  std::vector<std::string> lines = DropFileLines(bytes);
  LineDropFacts facts;
  facts.name = CutTo(Line(lines, layout.nameLine), kNameCapacity);

  std::optional<double> time = ReadReal(Trimmed(Line(lines, layout.timeLine)));
  if (!time) return std::nullopt;
  facts.minutes = WholeToInteger16(layout.timeInSeconds ? *time / 60 : *time);

  if (layout.screenLine != 0) {
    std::optional<int16_t> screen = ReadInteger16(Trimmed(Line(lines, layout.screenLine)));
    if (!screen) return std::nullopt;
    facts.screenLines = static_cast<uint8_t>(*screen);
  }

  const std::string& portLine = Line(lines, layout.portLine);
  if (static_cast<size_t>(layout.portPosition) <= portLine.size())
    facts.portCharacter = portLine[static_cast<size_t>(layout.portPosition - 1)];

  const std::string& extraLine = Line(lines, layout.extraLine);
  switch (layout.extra) {
    case LineExtra::kNone:
      break;
    case LineExtra::kNameAndDetail:
      facts.detail = CutTo(Line(lines, 3), kNameCapacity);
      [[fallthrough]];
    case LineExtra::kAppendedName:
      facts.appendName = true;
      facts.appendedName = extraLine;
      break;
    case LineExtra::kChain: {
      std::string local = Trimmed(extraLine);
      facts.localLogin = !local.empty() && local[0] == '0';
      facts.detail = CutTo("#" + Line(lines, 1) + " " + Line(lines, 3), kNameCapacity);
      break;
    }
    case LineExtra::kNumber:
      facts.detail = CutTo("#" + Line(lines, 1), kNameCapacity);
      facts.localLogin = !extraLine.empty() && extraLine[0] == '0';
      break;
    case LineExtra::kLocalWord:
      facts.localLogin = extraLine.find("LOCAL") != std::string::npos;
      break;
    case LineExtra::kDoor32:
      return ParseDoor32(lines, facts);
  }
  return facts;
}

PcboardRecord DecodePcboardRecord(std::string_view bytes) {
  PcboardRecord record;
  record.name = TextField(bytes, kPcboardNameOffset, kPcboardNameSize);
  record.minutes = Int16At(bytes, kPcboardMinutesOffset);
  record.port = ByteAt(bytes, kPcboardPortOffset);
  return record;
}

LastUserRecord DecodeLastUserRecord(std::string_view bytes) {
  LastUserRecord record;
  record.secondName = TextField(bytes, kLastUserSecondNameOffset, kLastUserSecondNameSize);
  record.name = TextField(bytes, kLastUserNameOffset, kLastUserNameSize);
  record.screenLength = ByteAt(bytes, kLastUserScreenOffset);
  record.remote = ByteAt(bytes, kLastUserRemoteOffset);
  record.port = ByteAt(bytes, kLastUserPortOffset);
  record.minutes = Int16At(bytes, kLastUserMinutesOffset);
  return record;
}

OldPcboardRecord DecodeOldPcboardRecord(std::string_view bytes) {
  OldPcboardRecord record;
  record.local = ByteAt(bytes, kOldLocalOffset) == 'L';
  record.name = TextField(bytes, kOldNameOffset, kOldNameSize);
  uint8_t number[4];
  for (size_t i = 0; i < 4; ++i) number[i] = ByteAt(bytes, kOldSecondsOffset + i);
  record.seconds = MbfSingleToDouble(number);
  return record;
}

std::string ResolveDropFilePath(Door& door, const std::string& argument,
                                const std::string& fileName) {
  DoorSession& s = door.session;
  if (s.DropFileGiven) FatalError(door, kDuplicateDirectives, "");
  s.DropFileGiven = true;
  std::string fullName = fileName;
  if (argument.size() > 2) {
    std::string directory = SwitchValue(argument);
    if (!directory.empty() && directory.back() != ':' && directory.back() != '\\' &&
        directory.back() != '/')
      directory += '\\';
    fullName = CutTo(directory + fileName, 79);
    if (!FileCreatable(door, LookupName(fullName)))
      FatalError(door, kBadDropFileDirectory, directory);
  }
  // Whether it is there is told by the one open that reads it.
  return fullName;
}

void ReadLineDropFile(Door& door, const std::string& argument, const std::string& fileName,
                      const LineLayout& layout) {
  std::string fullName = ResolveDropFilePath(door, argument, fileName);
  std::optional<LineDropFacts> facts = ParseLineDropFile(LoadFile(door, fullName), layout);
  if (!facts) FatalError(door, kBadDropFile, fullName);

  DoorSession& s = door.session;
  s.UserName = facts->name;
  s.UserNameKnown = true;
  ApplyTimeLimit(door, facts->minutes);
  if (facts->screenLines)
    s.ScreenLines = *facts->screenLines > 24 ? *facts->screenLines - 1 : *facts->screenLines;
  if (PortRuleAllows(s)) {
    if (layout.extra == LineExtra::kDoor32) {
      ApplyDoor32Port(door, *facts);
    } else if (facts->portCharacter == '0') {
      s.LocalLogin = true;
    } else if (facts->portCharacter >= '1' && facts->portCharacter <= '4') {
      SelectPort(s, facts->portCharacter - '0');
    }
  }
  if (facts->appendName) s.UserName = CutTo(s.UserName + " " + facts->appendedName, kNameCapacity);
  if (facts->detail) {
    s.UserDetail = *facts->detail;
    s.UserDetailKnown = true;
  }
  if (facts->localLogin) s.LocalLogin = true;
}

void ReadRecordDropFile(Door& door, const std::string& argument, const std::string& fileName,
                        RecordKind kind) {
  std::string fullName = ResolveDropFilePath(door, argument, fileName);
  DoorSession& s = door.session;
  s.DropFilePath = CutTo(fullName, 79);
  std::string bytes = LoadFile(door, fullName);
  // A name given with /N outranks the record's, whichever came first.
  auto takeName = [&s](const std::string& name) {
    if (s.NameGiven) return;
    s.UserName = CutTo(name, kNameCapacity);
    s.UserNameKnown = true;
  };
  if (kind == RecordKind::kPcboard) {
    PcboardRecord record = DecodePcboardRecord(bytes);
    takeName(record.name);
    ApplyTimeLimit(door, record.minutes);
    if (PortRuleAllows(s)) {
      uint8_t c = record.port;
      if (c == 0 || c == '0' || c == 'L')
        s.LocalLogin = true;
      else if (c >= 1 && c <= 4)
        SelectPort(s, c);
      else if (c >= '1' && c <= '4')
        SelectPort(s, c - '0');
    }
    s.RewritePcboard = true;
    return;
  }
  LastUserRecord record = DecodeLastUserRecord(bytes);
  takeName(record.name);
  ApplyTimeLimit(door, record.minutes);
  uint8_t screen = static_cast<uint8_t>(record.screenLength + 2);
  s.ScreenLines = screen > 24 ? screen - 1 : screen;
  if (PortRuleAllows(s)) {
    if (record.remote == 0) {
      s.LocalLogin = true;
    } else {
      s.Local = false;
      s.CommPort = record.port;
      if (record.port == 1 || record.port == 3) s.CommIrq = 3;
    }
  }
  if (!record.secondName.empty()) {
    if (s.UserName.empty()) {
      s.UserName = CutTo(record.secondName, kNameCapacity);
    } else {
      s.UserDetail = CutTo(record.secondName, kNameCapacity);
      s.UserDetailKnown = true;
    }
  }
}

void ReadOldPcboardFile(Door& door, const std::string& argument, const std::string& fileName) {
  std::string fullName = ResolveDropFilePath(door, argument, fileName);
  OldPcboardRecord record = DecodeOldPcboardRecord(LoadFile(door, fullName));
  DoorSession& s = door.session;
  s.UserName = CutTo(record.name, kNameCapacity);
  s.UserNameKnown = true;
  ApplyTimeLimit(door, WholeToInteger16(record.seconds / 60));
  if (PortRuleAllows(s) && record.local) s.LocalLogin = true;
}

bool HandleDropFileSwitch(Door& door, char letter, const std::string& argument) {
  switch (letter) {
    case '0':
      FatalError(door, kRefusedDropFile, "GT Power ");
    case '3':
      FatalError(door, kRefusedDropFile, "Opus-CBCS 1.13 ");
    case '8':
      FatalError(door, kRefusedDropFile, "Sapphire BBS ");
    case 'U':
      FatalError(door, kRefusedDropFile, "UBBS ");
    case '9':
      if (door.session.DropFileGiven) FatalError(door, kDuplicateDirectives, "");
      door.session.DropFileGiven = true;
      return true;
    case '1':
      ReadOldPcboardFile(door, argument, "PCBoard.Sys");
      return true;
    case '7':
      ReadOldPcboardFile(door, argument, "Auntie.Sys");
      return true;
    case 'P':
      ReadRecordDropFile(door, argument, "PCBoard.Sys", RecordKind::kPcboard);
      return true;
    case 'O': {
      // Two hexadecimal digits right after the letter name the node; they are not part of the
      // directory.
      if (argument.size() >= 4 && IsHexDigit(argument[2]) && IsHexDigit(argument[3])) {
        std::string fileName = "LastUS" + argument.substr(2, 2) + ".Dat";
        ReadRecordDropFile(door, argument.substr(0, 2) + argument.substr(4), fileName,
                           RecordKind::kLastUser);
      } else {
        ReadRecordDropFile(door, argument, "LastUser.Dat", RecordKind::kLastUser);
      }
      return true;
    }
    case 'R': {
      const LineLayout& layout = *FindLineLayout('R');
      if (argument.size() >= 3 && argument[2] >= '0' && argument[2] <= '9') {
        std::string fileName = std::string("DorInfo") + argument[2] + ".Def";
        ReadLineDropFile(door, argument.substr(0, 2) + argument.substr(3), fileName, layout);
      } else {
        ReadLineDropFile(door, argument, layout.fileName, layout);
      }
      return true;
    }
    default:
      break;
  }
  const LineLayout* layout = FindLineLayout(letter);
  if (layout == nullptr) return false;
  ReadLineDropFile(door, argument, layout->fileName, *layout);
  return true;
}

void DoorExitHandler(Door& door) {
  const DoorSession& s = door.session;
  if (s.Local || !s.HungUp || !s.RewritePcboard) return;
  DosFile file;
  // Looked up as at start-up, so that it is the same file of the names that differ in case.
  int error = OpenFileShared(door, file, LookupName(s.DropFilePath), kModeReadWriteDenyNone, 0);
  if (error != 0) RunTimeError(error, "rewriting " + file.Describe());
  // Only the file read at start-up is written, never one that another user put in its place.
  FileIdentity now;
  if (!file.Identity(&now) || !(now == FileIdentity{s.DropFileDevice, s.DropFileInode}))
    RunTimeError(kAccessDenied,
                 "rewriting " + file.HostPath() + ": another file took its place after start-up");
  std::string bytes = ReadBounded(file);
  // Too short to hold the fields the BBS keeps: nothing of it can be blanked sensibly.
  if (bytes.size() < kPcboardKeptBytes) return;
  for (size_t i = kPcboardKeptBytes; i < bytes.size(); ++i) bytes[i] = ' ';
  error = file.Seek(0);
  if (error == 0) error = file.Write(bytes);
  if (error == 0) error = file.Truncate(static_cast<int64_t>(bytes.size()));
  if (error != 0) RunTimeError(error, "rewriting " + file.Describe());
  error = file.Close();
  if (error != 0) RunTimeError(error, "closing " + file.Describe());
}

}  // namespace talmo
