// Saves what a window shows as a PNG: the widgets and the rendered pages, as a person sees them. GTK main thread.
#pragma once

#include <chrono>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace pelora::platform {

// Waits (running the GTK loop) for the window to paint a frame, then renders it to `path`. False when no frame came
// within `timeout` or the file could not be written.
bool saveWindowPng(GtkWindow* window, const std::string& path,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Runs the GTK loop until `window` has painted its next frame.
bool waitForPaintedFrame(GtkWindow* window, std::chrono::milliseconds timeout);

}  // namespace pelora::platform
