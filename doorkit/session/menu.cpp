#include "doorkit/session/menu.h"

#include "doorkit/terminal/door.h"

namespace talmo {
namespace {

struct MenuRow {
  char key;
  const char* label;
};

constexpr MenuRow kMenuRows[] = {
    {'Q', "None - Exit game now"}, {'0', "ASCII text"},
    {'1', "ANSI Color"},           {'2', "ANSI Monochrome"},
    {'3', "AVATAR/1 Color"},       {'4', "AVATAR/1 Monochrome"},
    {'C', "Direct Video Color"},   {'M', "Direct Video Monochrome"},
};

constexpr uint8_t kAnsi = 2;
constexpr uint8_t kAvatar = 3;

// How long a terminal has to answer the character-set question: about a second, time enough for
// a caller across the world, and all a terminal that never answers costs.
constexpr uint32_t kCharsetAnswerTicks = 18;

// Asks the caller's terminal where the probe left its cursor; the column, or none when no answer
// came in time. What the caller types meanwhile goes with the answer.
std::optional<int> AskCaretColumn(Door& door) {
  RemoteSend(door, kCharsetProbe);
  CursorReportReader reader;
  std::optional<int> column;
  const uint32_t until = TickCount(door) + kCharsetAnswerTicks;
  while (!column && TickCount(door) < until) {
    CheckSignals(door);
    while (!column && CommCharReady(door.comm)) column = reader.Feed(CommReadChar(door.comm));
    if (column) break;
    if (!CarrierPresent(door)) DoorAbort(door, 0);
    GiveUpSlice(door, until);
  }
  RemoteSend(door, kCharsetProbeErase);
  return column;
}

// The caller's character set as TALMO_CALLER_CHARSET asks: "auto" asks an ANSI terminal once. A
// value that means nothing leaves the door's own code page.
void SettleCallerCharset(Door& door) {
  if (door.session.Local || door.comm.Driver == CommDriver::kNone) return;
  const std::optional<std::string> value = door.platform.env.Get("TALMO_CALLER_CHARSET");
  const CharsetChoice choice =
      ParseCharsetChoice(value ? std::optional<std::string_view>(*value) : std::nullopt)
          .value_or(CharsetChoice::kCp437);
  if (choice == CharsetChoice::kAuto) {
    if (door.session.Display.RemoteEmulation == kAnsi)
      door.comm.Charset = CharsetFromProbeColumn(AskCaretColumn(door));
    return;
  }
  door.comm.Charset = choice == CharsetChoice::kUtf8 ? CallerCharset::kUtf8 : CallerCharset::kCp437;
}

}  // namespace

void ScreenTooSmall(Door& door, int minLines) {
  DoorWrite(door, "", true);
  DoorWrite(door,
            "Your setup shows that your screen only displays " +
                std::to_string(door.session.ScreenLines) + " lines.",
            true);
  DoorWrite(door, "This game requires a minimum of " + std::to_string(minLines) + " lines.", true);
  DoorWrite(door, "Check your BBS settings and make the needed changes before trying again.", true);
  DoorWrite(door, "Thank you.  Please press almost any key to return to your BBS. ");
  DoorFlushInput(door);
  DoorReadKey(door);
  DoorWrite(door, "", true);
  DoorWrite(door, "", true);
  DoorWrite(door, "Please wait... returning to the BBS.", true);
  EndProgram(0);
}

void ChooseEmulation(Door& door, bool colour, uint8_t mode) {
  DisplayMode& display = door.session.Display;
  display.LocalColour = colour;
  if (door.session.Local) {
    SetLocalDisplayMode(door, mode);
  } else {
    display.RemoteColour = colour;
    display.RemoteEmulation = mode;
  }
}

void DisplayModeMenu(Door& door, const std::string& keys) {
  std::string offered = keys;
  if (door.session.Local) offered += "CM";
  DoorWrite(door, "", true);
  DoorWrite(door, "Please pick a display mode: ", true);
  DoorWrite(door, "", true);
  for (const MenuRow& row : kMenuRows)
    if (offered.find(row.key) != std::string::npos)
      DoorWrite(door, std::string(7, ' ') + "[" + row.key + "] " + row.label, true);
  DoorWrite(door, "", true);

  char key = 0;
  do {
    key = static_cast<char>(UpperChar(door.console.chars, static_cast<uint8_t>(DoorReadKey(door))));
  } while (key == 0 || offered.find(key) == std::string::npos);

  DisplayMode& display = door.session.Display;
  switch (key) {
    case 'Q':
      EndProgram(0);
    case '0':
      if (door.session.Local)
        SetLocalDisplayMode(door, 1);
      else
        display.RemoteEmulation = 1;
      break;
    case '1':
      ChooseEmulation(door, true, kAnsi);
      break;
    case '2':
      ChooseEmulation(door, false, kAnsi);
      break;
    case '3':
      ChooseEmulation(door, true, kAvatar);
      break;
    case '4':
      ChooseEmulation(door, false, kAvatar);
      break;
    case 'C':
    case 'M':
      display.RemoteEmulation = 0;
      display.LocalDisplay = 4;
      display.LocalColour = key == 'C';
      break;
    default:
      break;
  }
  // The first screen that needs the code page's characters comes next.
  SettleCallerCharset(door);
  DoorWrite(door, "", true);
  DoorSetColor(door, 10, 15);
  DoorWrite(door, "Thank you.  Please enjoy the game.", true);
}

}  // namespace talmo
