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

// A right-click at (x, y) of the window, sent to the innermost window there as core pointer
// events. GTK reads them only when started with GDK_CORE_DEVICE_EVENTS=1.
bool RightClick(unsigned long window, int x, int y);

// Pop-up windows (menus, tooltips) mapped on the display now.
int MappedPopups();

// Asks the window to close as the window manager's close button does (WM_DELETE_WINDOW).
bool RequestClose(unsigned long window);

}  // namespace qel::test
