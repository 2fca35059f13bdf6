// The program's icon as PNG drawings at 16 to 256 pixels, compiled in at build time.
#pragma once

#include <cstddef>
#include <span>

namespace qel::platform::gtk {

struct IconImage {
  int size;
  const unsigned char* png;
  std::size_t length;
};

// Smallest first.
std::span<const IconImage> WindowIcons();

}  // namespace qel::platform::gtk
