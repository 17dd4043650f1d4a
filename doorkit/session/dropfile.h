// Drop files written by the BBS.
#pragma once

namespace talmo {

struct Door;

// Exit step of the door core: rewrites a PCBoard.Sys read by /P when the caller dropped carrier.
void DoorExitHandler(Door& door);

}  // namespace talmo
