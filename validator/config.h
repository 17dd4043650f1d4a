// TALMO.CFG: four lines — the directory of RENEGADE.DAT (with its final backslash), the level
// of an accepted applicant, the level of an accepted visiting SysOp, and Y or N for asking the
// visiting-SysOp question. The utility ends them with CR LF; a file edited on Linux has LF alone
// or a mix, and both are read alike. Read as a stream of characters: a missing character reads
// as Ctrl-Z, and every odd value falls back to its default. An empty level answer is stored as
// CR CR LF: the CR is the value, and the CR LF after it ends the line.
#pragma once

#include <cstddef>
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

// No real TALMO.CFG comes near this; of a larger file (or a device) only the first bytes are
// read, and the lines within them are used.
inline constexpr size_t kConfigReadLimit = 64 * 1024;

// Reads TALMO.CFG from the current directory, or ends the run with exit code 1.
ValidatorConfig ReadConfig(Door& door);

}  // namespace talmo
