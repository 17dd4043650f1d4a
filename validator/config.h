// TALMO.CFG: four CR LF lines — the directory of RENEGADE.DAT (with its final backslash), the
// level of an accepted applicant, the level of an accepted visiting SysOp, and Y or N for asking
// the visiting-SysOp question. Read as a stream of characters: a missing character reads as
// Ctrl-Z, and every odd value falls back to its default.
#pragma once

#include <string>
#include <string_view>

namespace talmo {

struct Door;

struct ValidatorConfig {
  std::string renegadeDir;
  char passLevel = 'B';
  char sysopLevel = 'B';
  char useSysopValidator = 'Y';
};

// The reading rules on the file's bytes.
ValidatorConfig ParseConfig(std::string_view bytes);

// Reads TALMO.CFG from the current directory, or ends the run with exit code 1.
ValidatorConfig ReadConfig(Door& door);

}  // namespace talmo
