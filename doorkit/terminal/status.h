// The local status line on row 25: caller and time, key help, comm driver, remote emulation.
// The caller never sees it; it is written to the local side only.
#pragma once

#include <cstdint>
#include <string>

#include "doorkit/terminal/output.h"

namespace talmo {

struct StatusState {
  // 0 key help with time, 1 caller and time, 2 comm driver, 3 remote emulation.
  uint8_t StatusView = 1;
};

// The status line's context: its view, and the output it is drawn through.
struct StatusLine {
  StatusState& state;
  Output output;
};

// Minutes left from timer ticks, one decimal, right-aligned in 6 characters ("  45.0").
std::string StatusMinutes(int32_t ticks);
// The 79 characters of the current view.
std::string BuildStatusText(const StatusLine& line);
// Writes it on row 25 of the local screen, leaving cursor, window and colours as they were.
void DrawStatusLine(const StatusLine& line);

}  // namespace talmo
