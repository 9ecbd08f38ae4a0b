// Where a window may lie on the screen, and keeping a shown window there. GTK 4 places no window itself: the window
// manager places a new one (with the size it has when it is shown) and keeps its top-left corner where it is as it
// grows, so a window that grows after it opened (content that arrives later) can reach past the screen's bottom.
// GTK main thread.
#pragma once

#include <gtk/gtk.h>

namespace pelora::platform {

// The work area of the monitor `window` is on (the monitor less the desktop's panels, where the desktop names them;
// before the window is shown, the first monitor's). Empty when there is no monitor.
GdkRectangle workAreaFor(GtkWindow* window);

// Moves the shown `window` by as little as keeps it within `area` once it is `extraHeight` taller than now (0: as it
// is), before it grows; a window taller than `area` keeps its top at the area's top. On X11 only, where a client may
// move its window; elsewhere the compositor keeps windows on screen itself.
void keepWithin(GtkWindow* window, const GdkRectangle& area, int extraHeight);

}  // namespace pelora::platform
