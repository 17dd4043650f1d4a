#include "validator/flow.h"

#include "doorkit/session/menu.h"
#include "doorkit/session/session.h"
#include "doorkit/terminal/door.h"
#include "validator/interview.h"
#include "validator/state.h"

namespace talmo {
namespace {

// The block letters of the title, '+' for 0xDA and '-' for 0xC4.
constexpr const char* kTitleGlyphs[5] = {
    "+-----  +----+  +       +--+--+  +----+", "  +     +    +  +       +  +  +  +    +",
    "  +     +----+  +       +  +  +  +    +", "  +     +    +  +       +     +  +    +",
    "  +     +    +  +-----  +     +  +----+",
};
constexpr uint8_t kTitleColours[5] = {15, 7, 8, 7, 15};

}  // namespace

void ResetApplication(ValidatorState& state) {
  Application& a = state.application;
  a.street.clear();
  a.zipCode.clear();
  a.phone.clear();
  a.birthDate.clear();
  a.withinUsa = false;
  a.scanFailed = false;
  state.recordIndex = 0;
  state.recordChanged = false;
}

void Pause(Door& door) {
  DoorWrite(door, "", true);
  DoorClearEol(door);
  DoorSetColor(door, 8);
  DoorWrite(door, "[");
  DoorSetColor(door, 7);
  DoorWrite(door, "\xFE");
  DoorSetColor(door, 15);
  DoorWrite(door, " PAUSE ");
  DoorSetColor(door, 7);
  DoorWrite(door, "\xFE");
  DoorSetColor(door, 8);
  DoorWrite(door, "]");
  DoorReadKey(door);
}

void ShowTitle(Door& door) {
  DoorWindow(door, 1, 1, 80, door.session.ScreenLines);
  DoorClearScreen(door);
  for (int i = 0; i < 7; ++i) DoorWrite(door, "", true);
  DoorSetColor(door, 15);
  DoorWrite(door, "", true);
  for (int row = 0; row < 5; ++row) {
    std::string line(15, ' ');
    for (const char* p = kTitleGlyphs[row]; *p; ++p)
      line += *p == '+' ? '\xDA' : *p == '-' ? '\xC4' : ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    DoorSetColor(door, kTitleColours[row]);
    DoorWrite(door, line, true);
  }
  DoorWrite(door, "", true);
  DoorSetColor(door, 9);
  DoorWrite(door, "                Vigilor(tm): TALMO NEW USER VALIDATOR", true);
  for (int i = 0; i < 3; ++i) DoorWrite(door, "", true);
  Pause(door);
}

void ShowFarewell(Door& door, const ValidatorState& state) {
  DoorClearScreen(door);
  DoorSetColor(door, 7);
  DoorWrite(door, "", true);
  std::string name = state.host.bbsName.empty() ? "the BBS" : state.host.bbsName;
  DoorWrite(door, "Returning to " + name + "...");
}

int RunValidator(Door& door, ValidatorState& state) {
  DoorSession& s = door.session;
  DoorClearScreen(door);
  state.config = ReadConfig(door);
  LoadHostConfigOrEnd(door, state);
  EndDoorStart(door);
  if (s.ScreenLines < 23) ScreenTooSmall(door, 23);
  DisplayModeMenu(door, s.AvatarAllowed ? "1234" : "12");
  DoorClearScreen(door);
  if (s.UserName.empty()) state.skipInterview = true;
  ResetApplication(state);
  s.TimeKnown = true;
  DrawStatusLine(door);
  ShowTitle(door);
  do {
    if (!state.skipInterview) {
      // A repeated pass judges a fresh application: one failed scan must not reject them all.
      ResetApplication(state);
      state.application.visitingSysop = false;
      RunInterview(door, state);
    }
    Pause(door);
    ShowFarewell(door, state);
  } while (s.AutoRepeat);
  CommFlush(door);
  return 0;
}

int TalmoMain(Door& door, ValidatorState& state) {
  StartDoorUnits(door);
  return RunValidator(door, state);
}

}  // namespace talmo
