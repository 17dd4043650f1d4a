// Placeholder output: plain text to both sides, no colour or cursor bytes yet.
#include "doorkit/terminal/output.h"

#include "doorkit/terminal/door.h"

namespace talmo {

void StartTerminal(Door& door) {
  door.exits.Install("terminal", [&door] { door.platform.console.Restore(); });
}

void RemoteSend(Door& door, std::string_view text) {
  for (char c : text) CommSendChar(door, static_cast<uint8_t>(c));
}

void LocalWrite(Door& door, std::string_view text) {
  int error = door.platform.console.Write(text);
  if (error != 0) RunTimeError(error, "writing to the local console");
}

void DoorWrite(Door& door, std::string_view text, bool newline) {
  std::string bytes(text.substr(0, 255));
  if (newline) bytes = CutTo(bytes + "\r\n", 255);
  if (!door.session.Local) RemoteSend(door, bytes);
  if (door.session.Local || door.session.LocalEcho) {
    std::string local;
    for (char c : bytes)
      if (!(door.session.QuietLocal && c == '\a')) local += c;
    LocalWrite(door, local);
  }
}

void DoorSetColor(Door&, uint8_t, uint8_t) {}
void DoorSetAttr(Door& door, uint8_t attr) { DoorSetColor(door, attr, attr); }
void DoorSetBackground(Door&, uint8_t) {}
void DoorGotoXY(Door&, int, int) {}
void DoorClearScreen(Door&) {}
void DoorClearEol(Door&) {}
void DoorWindow(Door&, int, int, int, int) {}
void SetLocalDisplayMode(Door& door, uint8_t mode) { door.session.Display.LocalDisplay = mode; }
void LocalClearWindow(Door&) {}

}  // namespace talmo
