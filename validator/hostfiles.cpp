// Placeholder host files.
#include "validator/hostfiles.h"

#include "validator/state.h"

namespace talmo {

void LoadHostConfig(Door&, ValidatorState&) {}

}  // namespace talmo
