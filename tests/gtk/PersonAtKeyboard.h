// A person at the keyboard, for tests on the real display: key presses (and the pointer's moves and clicks) go to the
// X server through XTest, from a connection of their own, and reach GTK as any keyboard's (and mouse's) do; a window
// is closed as a window manager closes one (its WM_DELETE_WINDOW message, what Alt+F4 sends).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/gtk/GtkTestSupport.h"

namespace pelora::testsupport {

class PersonAtKeyboard {
 public:
  PersonAtKeyboard() : display_(XOpenDisplay(nullptr)) {}
  ~PersonAtKeyboard() {
    if (display_) XCloseDisplay(display_);
  }
  PersonAtKeyboard(const PersonAtKeyboard&) = delete;
  PersonAtKeyboard& operator=(const PersonAtKeyboard&) = delete;

  // An X server to type to, and GTK drawing on it (not on another backend).
  bool ready() const { return display_ != nullptr && GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

  // Gives `window` the keyboard, as clicking on it would, and waits until GTK sees it active.
  bool focus(GtkWindow* window) {
    if (!runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); })) return false;
    Window xid = xidOf(window);
    XRaiseWindow(display_, xid);
    XSetInputFocus(display_, xid, RevertToParent, CurrentTime);
    XSync(display_, False);
    return runUntil([&] { return gtk_window_is_active(window); });
  }

  // Presses and releases the key, with Shift held when asked (and always for an upper-case letter).
  void press(KeySym key, bool withShift = false) {
    KeyCode code = XKeysymToKeycode(display_, key);
    bool shift = withShift || (key >= XK_A && key <= XK_Z);
    KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
    XSync(display_, False);
  }

  // Presses the key twice, the second press `gap` after the first one's release, as a double press: the X server
  // holds the second back itself, so the gap does not depend on this process being scheduled.
  void doublePress(KeySym key, std::chrono::milliseconds gap) {
    KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, static_cast<unsigned long>(gap.count()));
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }

  // Presses the key and keeps it down (until letGo).
  void hold(KeySym key) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, CurrentTime);
    XSync(display_, False);
  }
  void letGo(KeySym key) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), False, CurrentTime);
    XSync(display_, False);
  }

  // Presses Tab (Shift+Tab when `backwards`) and returns the widget that has the focus once the key is in: when the
  // focus moved, or, at an end of the order, after a generous wait.
  GtkWidget* tab(GtkWindow* window, bool backwards = false) {
    GtkWidget* before = gtk_root_get_focus(GTK_ROOT(window));
    press(XK_Tab, backwards);
    runUntil([&] { return gtk_root_get_focus(GTK_ROOT(window)) != before; }, std::chrono::milliseconds(5000));
    return gtk_root_get_focus(GTK_ROOT(window));
  }

  // What a widget the focus stopped on is, for messages: its type, and the label of the button it is in.
  static std::string describe(GtkWidget* focus) {
    std::string text = focus ? G_OBJECT_TYPE_NAME(focus) : "nothing";
    if (focus && std::string(gtk_widget_get_name(focus)) != G_OBJECT_TYPE_NAME(focus))
      text += std::string("#") + gtk_widget_get_name(focus);
    for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w)) {
      if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w))) {
        text += std::string(" '") + gtk_button_get_label(GTK_BUTTON(w)) + "'";
        break;
      }
    }
    return text;
  }

  // Presses Tab until `reached` holds for the focused widget; false when it never does within `most` presses.
  // `trail` names each widget the focus stopped on; `stops` collects them.
  bool tabTo(GtkWindow* window, const std::function<bool(GtkWidget*)>& reached, int most, int* presses = nullptr,
             std::string* trail = nullptr, std::vector<GtkWidget*>* stops = nullptr) {
    for (int i = 1; i <= most; ++i) {
      GtkWidget* focus = tab(window);
      if (trail) *trail += describe(focus) + " > ";
      if (stops) stops->push_back(focus);
      if (focus && reached(focus)) {
        if (presses) *presses = i;
        return true;
      }
    }
    return false;
  }

  // Types digits and plain letters, key by key.
  void type(const std::string& text) {
    for (char c : text) press(static_cast<KeySym>(static_cast<unsigned char>(c)));
  }

  // Where the point (x, y) of the shown `widget` is on the screen: its window's place on the root window, the
  // widget's place in that window. False when it is not on screen.
  bool screenPoint(GtkWidget* widget, double x, double y, int* rootX, int* rootY) {
    GtkNative* native = gtk_widget_get_native(widget);
    graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y)), inWindow;
    if (!native || !gtk_widget_compute_point(widget, GTK_WIDGET(native), &at, &inWindow)) return false;
    // The window's content may be inset in its surface (a frame or shadow drawn by the window itself).
    double insetX = 0, insetY = 0;
    gtk_native_get_surface_transform(native, &insetX, &insetY);
    int surfaceX = 0, surfaceY = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display_, gdk_x11_surface_get_xid(gtk_native_get_surface(native)),
                               DefaultRootWindow(display_), 0, 0, &surfaceX, &surfaceY, &child))
      return false;
    *rootX = surfaceX + static_cast<int>(std::lround(insetX + inWindow.x));
    *rootY = surfaceY + static_cast<int>(std::lround(insetY + inWindow.y));
    return true;
  }

  // The pointer moved to (x, y) on the screen; its first button pressed or let go where it is.
  void movePointer(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  void pressButton() {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
  }
  void releaseButton() {
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }
  // One notch of the wheel, down or up, where the pointer is.
  void turnWheel(bool down) {
    unsigned int button = down ? 5 : 4;
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
  }

  // Asks the window to close, as the window manager does for its close button or Alt+F4.
  void closeWindow(GtkWindow* window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xidOf(window);
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, event.xclient.window, False, NoEventMask, &event);
    XSync(display_, False);
  }

 private:
  static Window xidOf(GtkWindow* window) {
    return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
  }

  Display* display_;
};

}  // namespace pelora::testsupport
