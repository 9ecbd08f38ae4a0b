// Draws the recorded view tree with GTK 4 widgets and hands GTK input back to the kit.
//
// The display follows the tree rather than owning it: after every turn of the kit's main queue (and after each GTK
// input it passes on) it walks the shown controllers and their views and brings the widgets up to date, creating,
// updating and removing widgets as views come, change and go. Input goes through the same paths the headless test
// driver uses (UIDriver), so a field's delegate rules, a button's enabled state and a table's selection rules hold.
// Each presented controller gets a modal window of its own; a navigation controller's bar becomes the window's
// header bar with its bar buttons. GTK main thread only.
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
  // Brings every window up to date now.
  void sync();
  // Once, on the next idle turn (from GTK signal handlers, where widgets must not go away under the emitter).
  void requestSync();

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
