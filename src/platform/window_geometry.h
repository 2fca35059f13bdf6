// Where the wallet window opens and how small it may get, from the screen's density and the
// desktop's work area (the screen minus panels). Pure, so the sizes can be checked as a table.
#pragma once

#include <cstdint>

namespace qel::platform {

// The work area's edges in physical pixels; all 0 when it could not be read.
struct WorkArea {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowGeometry {
  int width = 0, height = 0;          // initial size
  int min_width = 0, min_height = 0;  // the user cannot make it smaller
  int x = 0, y = 0;                   // top-left corner
};

// Sizes of 1200x800 (initial) and 860x580 (minimum) at 96 DPI, scaled by dpi/96 (0 counts as
// 96) and each held to 92% of the work area's extent when that is known; the window is centred
// in the work area, or put at (40, 40) when the work area is unknown.
WindowGeometry ComputeWindowGeometry(int dpi, const WorkArea& area);

}  // namespace qel::platform
