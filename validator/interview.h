// The validation interview.
#pragma once

namespace talmo {

struct Door;
struct ValidatorState;

void RunInterview(Door& door, ValidatorState& state);

}  // namespace talmo
