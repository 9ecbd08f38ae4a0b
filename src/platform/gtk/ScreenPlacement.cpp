/*
 * Finds the part of the screen a window may use and, on X11, moves a window back into it. The
 * rectangle from workAreaFor suits keepWithin, which measures the outermost X window around the
 * client and requests a move only if its corner has to change. Built without X11 support,
 * keepWithin does nothing.
 */
#include "platform/gtk/ScreenPlacement.h"

#include <algorithm>

#include "platform/gtk/GObjectRef.h"
#if PELORA_GTK_X11 && defined(GDK_WINDOWING_X11)
#include <gdk/x11/gdkx.h>  // last: X11 macros
#endif

namespace pelora::platform {

GdkRectangle workAreaFor(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  GObjectRef<GdkMonitor> monitor;
  // GDK lends this monitor, so take adds a reference; g_list_model_get_item below returns one the
  // caller owns, so adopt doesn't.
  if (GdkMonitor* at = surface ? gdk_display_get_monitor_at_surface(display, surface) : nullptr)
    monitor = GObjectRef<GdkMonitor>::take(at);
  else if (g_list_model_get_n_items(gdk_display_get_monitors(display)) > 0)
    monitor = GObjectRef<GdkMonitor>::adopt(GDK_MONITOR(g_list_model_get_item(gdk_display_get_monitors(display), 0)));
  GdkRectangle area{};
  if (!monitor) return area;
#if PELORA_GTK_X11 && defined(GDK_WINDOWING_X11)
  if (GDK_IS_X11_MONITOR(monitor.get())) {
    gdk_x11_monitor_get_workarea(monitor.get(), &area);
    return area;
  }
#endif
  gdk_monitor_get_geometry(monitor.get(), &area);
  return area;
}

void keepWithin(GtkWindow* window, const GdkRectangle& area, int extraHeight) {
#if PELORA_GTK_X11 && defined(GDK_WINDOWING_X11)
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  // An empty area, as workAreaFor returns without a monitor, must stop here, or the clamp would
  // pull the window to the area's corner.
  if (!surface || !GDK_IS_X11_SURFACE(surface) || !gdk_surface_get_mapped(surface) || area.width <= 0 ||
      area.height <= 0)
    return;
  GdkDisplay* gdkDisplay = gdk_surface_get_display(surface);
  Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
  ::Window client = gdk_x11_surface_get_xid(surface);
  // What the window manager moves: the frame it put around the window, if any (the window's top-level ancestor).
  ::Window frame = client;
  // The window can vanish on the server between these calls, and an untrapped X error would by
  // default end the program.
  gdk_x11_display_error_trap_push(gdkDisplay);
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, frame, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (!parent || parent == root) break;
    frame = parent;
  }
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, frame, &attributes)) {
    // X reports the size without the border, so both sides are added.
    int width = attributes.width + 2 * attributes.border_width;
    int height = attributes.height + 2 * attributes.border_width + std::max(0, extraHeight);
    // In an area from 0 to 1000, a frame at y 300 that will be 800 tall moves to 200. At 1200 tall
    // the upper bound would be -200; the inner max raises it to 0, which also keeps clamp's bounds
    // in order.
    int x = std::clamp(attributes.x, area.x, std::max(area.x, area.x + area.width - width));
    int y = std::clamp(attributes.y, area.y, std::max(area.y, area.y + area.height - height));
    // The window manager puts the frame's corner where the window asks to go (the window's gravity is its top-left).
    if (x != attributes.x || y != attributes.y) XMoveWindow(display, client, x, y);
  }
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
#else
  (void)window;
  (void)area;
  (void)extraHeight;
#endif
}

}  // namespace pelora::platform
