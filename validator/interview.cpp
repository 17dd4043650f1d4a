// Placeholder interview.
#include "validator/interview.h"

#include "validator/state.h"

namespace talmo {

void RunInterview(Door&, ValidatorState&) {}

}  // namespace talmo
