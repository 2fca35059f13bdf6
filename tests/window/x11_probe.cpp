/*
 * Finds, clicks and closes windows on an X display through plain Xlib calls. WaitForWindow polls
 * findOnce, which walks the root window's children and compares the title that windowTitle reads
 * from each; the id it returns is what RightClick and RequestClose take. Ids belong to the X
 * server rather than to a connection, so each public function can open its own Display, close it
 * before returning and share no state with the others.
 */
#include "window/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace qel::test {
namespace {

std::string windowTitle(Display* d, Window w) {
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length counts 32-bit units, so 1024 reads at most 4096 bytes of title.
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    title.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  // Falls back to the older WM_NAME when the UTF-8 property is absent or empty.
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

std::optional<X11Window> findOnce(Display* d, const std::string& title) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<X11Window> found;
  // Only direct children of the root are looked at, not windows nested deeper; the first match
  // ends the loop.
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (windowTitle(d, children[i]) != title) continue;
    X11Window w;
    w.id = children[i];
    XSizeHints hints{};
    long supplied = 0;
    // The call can succeed with other hints only, so the flag decides whether the minimum size
    // means anything.
    if (XGetWMNormalHints(d, children[i], &hints, &supplied) && (hints.flags & PMinSize)) {
      w.min_width = hints.min_width;
      w.min_height = hints.min_height;
    }
    Atom icon = XInternAtom(d, "_NET_WM_ICON", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Four units are enough, since only the icon's presence matters and not its pixels.
    if (XGetWindowProperty(d, children[i], icon, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
      w.has_icon = items > 0;
      XFree(data);
    }
    found = w;
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

std::optional<X11Window> WaitForWindow(const std::string& title, int timeout_ms) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::optional<X11Window> found;
  // The search comes before the clock check, so even a timeout of 0 looks once. With 250 ms the
  // tries fall at about 0, 100, 200 and 300 ms, the last one past the deadline.
  while (!(found = findOnce(d, title)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  XCloseDisplay(d);
  return found;
}

bool RequestClose(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  const bool sent = XSendEvent(d, window, False, NoEventMask, &ev) != 0;
  XFlush(d);
  XCloseDisplay(d);
  return sent;
}

bool RightClick(unsigned long window, int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  Window target = window, child = 0;
  int tx = x, ty = y;
  // Down to the innermost window under the point, with the point in its coordinates.
  while (XTranslateCoordinates(d, window, target, x, y, &tx, &ty, &child) && child != None) {
    // Each pass translates from the original window, so x and y stay as given and only the target
    // goes deeper. For (100, 50) and a child placed at (30, 40), tx and ty become 70 and 10.
    target = child;
  }
  XTranslateCoordinates(d, window, target, x, y, &tx, &ty, &child);
  int root_x = 0, root_y = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
  bool sent = true;
  for (const int type : {ButtonPress, ButtonRelease}) {
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.display = d;
    ev.xbutton.window = target;
    ev.xbutton.root = DefaultRootWindow(d);
    ev.xbutton.time = CurrentTime;
    ev.xbutton.x = tx;
    ev.xbutton.y = ty;
    ev.xbutton.x_root = root_x;
    ev.xbutton.y_root = root_y;
    ev.xbutton.button = Button3;
    // The state field holds the buttons down just before the event: none for the press, button 3
    // for the release.
    ev.xbutton.state = type == ButtonRelease ? Button3Mask : 0;
    ev.xbutton.same_screen = True;
    // The send stands left of && so that the release goes out even if the press failed. Nonzero
    // means the request was formed, not that a client handled it.
    sent = XSendEvent(d, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev) != 0 && sent;
    // Flushed inside the loop so that the press leaves before the pause, not together with the
    // release.
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(d);
  return sent;
}

// Returns -1 when the display cannot be opened, which keeps that apart from 0 pop-ups.
int MappedPopups() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return -1;
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int n = 0;
  int popups = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes attrs;
      // Pop-ups are recognised by override_redirect, the attribute that tells a window manager to
      // leave a window alone.
      if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable && attrs.override_redirect) {
        ++popups;
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return popups;
}

}  // namespace qel::test
