// Drives the kit's main queue from GLib's default main context: the queue's wake-up descriptor is a GLib source and
// the next timer a GLib time-out, so nothing polls. The thread that attaches becomes the kit's main thread; GTK runs
// on it too. After every turn of the kit's queue the hooks run (the display brings its widgets up to date there).
#pragma once

#include <chrono>
#include <functional>

namespace pelora::platform {

class GtkMainLoop {
 public:
  // On the thread that called gtk_init. Idempotent.
  static void attach();
  static bool isAttached();
  // Runs the GLib context (and with it the kit's queue) until `predicate` holds or `timeout` passes. Returns the
  // predicate's final value.
  static bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
  // Runs until quit().
  static void run();
  static void quit();
  // Called after each turn of the kit's queue, and after GTK input the display hands to the kit.
  static void setAfterTurnHook(std::function<void()> hook);
  static void afterTurn();
};

}  // namespace pelora::platform
