// Looking at the windows on the test's display the way a window manager would, through Xlib.
#pragma once

#include <optional>
#include <string>

namespace qel::test {

struct X11Window {
  unsigned long id = 0;
  int min_width = 0, min_height = 0;  // from WM_NORMAL_HINTS; 0 when not set
  bool has_icon = false;              // _NET_WM_ICON set
};

// The top-level window with this exact title, once it is mapped, within timeout_ms.
std::optional<X11Window> WaitForWindow(const std::string& title, int timeout_ms);

// Asks the window to close as the window manager's close button does (WM_DELETE_WINDOW).
bool RequestClose(unsigned long window);

}  // namespace qel::test
