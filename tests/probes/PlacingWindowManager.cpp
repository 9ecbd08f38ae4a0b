// A window manager for the display tests, as small as one can be, placing windows as desktop window managers
// commonly do: a new top-level window goes centred over the window it is transient for (any other centred on the work
// area), moved into the work area where it fits, with the size it has when it asks to be mapped; afterwards each
// window's own moves and resizes are granted as asked (a resize keeps the top-left corner where it is). A panel at the
// top of the screen and a dock at its bottom are left out of the work area, which it announces as desktops do (EWMH
// _NET_WORKAREA). No frames, no focus policy: the tests give the keyboard themselves. With --careless a transient
// window goes with its top at the middle of its parent, wherever that leaves it (as a window manager cascading
// dialogs over their parent may do).
//
//   pelora-test-window-manager [--panel PIXELS] [--dock PIXELS] [--careless]
//
// Manages the screen of DISPLAY; prints "ready" once it does (or exits 1 when it cannot) and ends with the server.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool otherManager = false;

int ignoreErrors(Display*, XErrorEvent*) { return 0; }  // a window gone before its request was handled

int noteOtherManager(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) otherManager = true;
  return 0;
}

struct Area {
  int x, y, width, height;
};

// Announces the work area (one desktop) as a window manager supporting it does.
void announceWorkArea(Display* display, Window root, const Area& work) {
  Window check = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
  Atom supportingCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  XChangeProperty(display, root, supportingCheck, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  XChangeProperty(display, check, supportingCheck, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  const char* name = "pelora-test-window-manager";
  XChangeProperty(display, check, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name), static_cast<int>(std::strlen(name)));
  Atom supported[] = {supportingCheck, XInternAtom(display, "_NET_WORKAREA", False),
                      XInternAtom(display, "_NET_CURRENT_DESKTOP", False),
                      XInternAtom(display, "_NET_NUMBER_OF_DESKTOPS", False)};
  XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(supported), 4);
  long desktops = 1, current = 0;
  XChangeProperty(display, root, XInternAtom(display, "_NET_NUMBER_OF_DESKTOPS", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&desktops), 1);
  XChangeProperty(display, root, XInternAtom(display, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&current), 1);
  long area[] = {work.x, work.y, work.width, work.height};
  XChangeProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(area), 4);
}

// The window's rectangle on the root window, its border included; false when it is gone.
bool rectangleOf(Display* display, Window window, Area* out) {
  Window root;
  int x, y;
  unsigned width, height, border, depth;
  if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)) return false;
  *out = {x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
  return true;
}

// Where a new window goes: centred over `over`, then moved into `work` as far as it fits.
void place(const Area& over, const Area& work, Area* window) {
  window->x = over.x + (over.width - window->width) / 2;
  window->y = over.y + (over.height - window->height) / 2;
  window->x = std::max(work.x, std::min(window->x, work.x + work.width - window->width));
  window->y = std::max(work.y, std::min(window->y, work.y + work.height - window->height));
}

// Where --careless puts a transient window: its top at the middle of its parent.
void placeCarelessly(const Area& parent, Area* window) {
  window->x = parent.x + (parent.width - window->width) / 2;
  window->y = parent.y + parent.height / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int panel = 0, dock = 0;
  bool careless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--panel") == 0 && i + 1 < argc) {
      panel = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--dock") == 0 && i + 1 < argc) {
      dock = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--careless") == 0) {
      careless = true;
    } else {
      std::fprintf(stderr, "usage: %s [--panel PIXELS] [--dock PIXELS] [--careless]\n", argv[0]);
      return 2;
    }
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  Window root = DefaultRootWindow(display);
  XSetErrorHandler(noteOtherManager);
  XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(display, False);
  if (otherManager) return 1;
  XSetErrorHandler(ignoreErrors);
  Screen* screen = DefaultScreenOfDisplay(display);
  const Area work{0, panel, WidthOfScreen(screen), HeightOfScreen(screen) - panel - dock};
  announceWorkArea(display, root, work);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ConfigureRequest) {
      const XConfigureRequestEvent& request = event.xconfigurerequest;
      XWindowChanges changes{request.x,     request.y,     request.width, request.height, request.border_width,
                             request.above, request.detail};
      XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask), &changes);
    } else if (event.type == MapRequest) {
      Window window = event.xmaprequest.window;
      Area rect, over = work;
      if (rectangleOf(display, window, &rect)) {
        Window parent = None;
        bool transient =
            XGetTransientForHint(display, window, &parent) && parent != None && rectangleOf(display, parent, &over);
        if (transient && careless)
          placeCarelessly(over, &rect);
        else
          place(over, work, &rect);
        XMoveWindow(display, window, rect.x, rect.y);
      }
      XMapWindow(display, window);
    } else if (event.type == CirculateRequest) {
      XCirculateSubwindows(display, event.xcirculaterequest.parent,
                           event.xcirculaterequest.place == PlaceOnTop ? RaiseLowest : LowerHighest);
    }
  }
}
