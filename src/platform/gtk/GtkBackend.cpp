/*
 * Starts GTK for the process once, then lets a host open windows and run the main loop. Opening a
 * window needs that start to have succeeded; the loop calls pass straight through unchecked.
 */
#include "platform/gtk/GtkBackend.h"

#include <gtk/gtk.h>

#include <cerrno>  // program_invocation_short_name

#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/GtkMainLoop.h"
#include "platform/web/WebKitWebEngine.h"

namespace pelora::platform {
namespace {
bool& active() {
  static bool on = false;
  return on;
}
}  // namespace

bool useGtkBackend(std::string* whyNot) {
  if (active()) return true;
  // Assistive tools and window lists name the program by it; a host that set none is named by its executable.
  if (!g_get_prgname()) g_set_prgname(program_invocation_short_name);
  // gtk_init would end the process without a display; this variant returns false, so the caller
  // can carry on.
  if (!gtk_init_check()) {
    if (whyNot) {
      const char* display = g_getenv("DISPLAY");
      *whyNot = std::string("no display could be opened (DISPLAY=") + (display ? display : "unset") +
                "); run under xvfb-run -a, or on a desktop session";
    }
    return false;
  }
  GtkMainLoop::attach();
  WebKitWebEngine::install();
  GtkDisplay::shared().start();
  // Reached only after a full start, so a call that failed can be repeated.
  active() = true;
  return true;
}

bool isGtkBackendActive() { return active(); }

std::shared_ptr<GtkWindowHandle> showInGtkWindow(const std::shared_ptr<ViewController>& root, const std::string& title) {
  // Null also before useGtkBackend() has succeeded, so check the handle.
  if (!active() || !root) return nullptr;
  return GtkDisplay::shared().show(root, title);
}

void runGtk() { GtkMainLoop::run(); }
void quitGtk() { GtkMainLoop::quit(); }
bool runGtkUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  return GtkMainLoop::runUntil(predicate, timeout);
}

}  // namespace pelora::platform
