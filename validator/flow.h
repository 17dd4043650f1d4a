// The door's main program, from the completed session to the farewell.
#pragma once

namespace talmo {

struct Door;
struct ValidatorState;

void ShowTitle(Door& door);
void Pause(Door& door);
void ShowFarewell(Door& door, const ValidatorState& state);

// Steps 2 to 13 of the program: configuration, host files, menu, title, the main loop.
// Returns the exit code of a normal end.
int RunValidator(Door& door, ValidatorState& state);

// The whole door: start-up of every unit, then RunValidator; returns the exit code. The state
// outlives the call, since the door's exit steps may still use it.
int TalmoMain(Door& door, ValidatorState& state);

}  // namespace talmo
