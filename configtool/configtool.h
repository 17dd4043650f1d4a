// talmocfg: asks the SysOp four questions and writes TALMO.CFG.
#pragma once

namespace talmo {

int ConfigToolMain(int argc, char** argv);

}  // namespace talmo
