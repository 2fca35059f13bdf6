/*
 * Computes the window's size, minimum size and position in integer arithmetic, widened to 64 bits
 * so that extreme edges or densities cannot overflow the intermediate products and differences.
 */
#include "platform/window_geometry.h"

#include <cstdint>

namespace qel::platform {
namespace {

constexpr int kBaseDpi = 96;

// base scaled to the density, then held to 92% of the extent when the extent is known.
int scaledSize(int base, int dpi, std::int64_t extent) {
  const std::int64_t scaled = std::int64_t{base} * dpi / kBaseDpi;
  if (extent > 0) {
    const std::int64_t limit = extent * 92 / 100;
    if (limit < scaled) return static_cast<int>(limit);
  }
  return static_cast<int>(scaled);
}

}  // namespace

WindowGeometry ComputeWindowGeometry(int dpi, const WorkArea& area) {
  if (dpi <= 0) dpi = kBaseDpi;
  const std::int64_t area_w = std::int64_t{area.right} - area.left;
  const std::int64_t area_h = std::int64_t{area.bottom} - area.top;

  WindowGeometry g;
  // At 144 DPI in a 1920 pixel wide area, 1200 scales to 1800, the limit of 1766 wins, and x lands
  // 77 pixels from the left edge.
  g.width = scaledSize(1200, dpi, area_w);
  g.height = scaledSize(800, dpi, area_h);
  g.min_width = scaledSize(860, dpi, area_w);
  g.min_height = scaledSize(580, dpi, area_h);
  if (area_w < 1 || area_h < 1) {
    g.x = 40;
    g.y = 40;
  } else {
    g.x = static_cast<int>(area.left + (area_w - g.width) / 2);
    g.y = static_cast<int>(area.top + (area_h - g.height) / 2);
  }
  return g;
}

}  // namespace qel::platform
