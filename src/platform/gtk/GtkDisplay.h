// Draws the recorded view tree with GTK 4 widgets and hands GTK input back to the kit.
//
// The display follows the tree rather than owning it. Each view is drawn by an adapter of its kind (adapters/);
// views report their changes, and after a turn of the kit's main queue (or on the next idle turn after GTK input)
// the display updates just the adapters of the views that changed, creating and removing widgets as views come and
// go. A person's input goes to the views' own calls (a field's editing calls through its delegate, a control's
// actions, a table's tap), as a platform's events do, so a field's delegate rules, a button's enabled state and a
// table's selection rules hold. Each presented controller gets a modal window of its own; a navigation controller's
// bar becomes the window's header bar with its bar buttons. GTK main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/GtkBackend.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace pelora::platform {

class View;
class ViewController;

class GtkDisplay {
 public:
  static GtkDisplay& shared();

  void start();
  std::shared_ptr<GtkWindowHandle> show(const std::shared_ptr<ViewController>& root, const std::string& title);
  // Draws what changed, now.
  void sync();
  // Once, on the next idle turn (from GTK signal handlers, where widgets must not go away under the emitter).
  void requestSync();

  // The views the last sync that drew anything made or updated (for tests of what a change redraws).
  std::vector<const View*> viewsDrawnBySync() const;

  // The widget that draws `view`, when it is shown.
  GtkWidget* widgetFor(const View& view) const;
  // Every open window, the root windows first, each followed by what it presents.
  std::vector<GtkWindow*> windows() const;
  // The window showing `controller` (or, for a navigation controller, its top), if any.
  GtkWindow* windowFor(const ViewController& controller) const;

  struct Impl;

 private:
  GtkDisplay();
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelora::platform
