#include "platform/gtk/GtkMainLoop.h"

#include <glib-unix.h>
#include <glib.h>

#include "platform/dispatch/Dispatch.h"

namespace pelora::platform {
namespace {

struct LoopState {
  bool attached = false;
  guint fdSource = 0;
  guint timerSource = 0;
  bool quitRequested = false;
  std::function<void()> afterTurn;
};

LoopState& state() {
  static LoopState s;
  return s;
}

void armTimer();

gboolean onTimer(gpointer) {
  state().timerSource = 0;
  MainQueue::shared().runDue();
  GtkMainLoop::afterTurn();
  armTimer();
  return G_SOURCE_REMOVE;
}

// One GLib time-out for the kit's next timer, replaced whenever the queue wakes.
void armTimer() {
  auto& s = state();
  if (s.timerSource) {
    g_source_remove(s.timerSource);
    s.timerSource = 0;
  }
  auto next = MainQueue::shared().timeUntilNextTimer();
  if (!next) return;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next).count();
  if (ms < 0) ms = 0;
  s.timerSource = g_timeout_add(static_cast<guint>(ms), onTimer, nullptr);
}

gboolean onWake(gint, GIOCondition, gpointer) {
  MainQueue::shared().runDue();
  GtkMainLoop::afterTurn();
  armTimer();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void GtkMainLoop::attach() {
  auto& s = state();
  if (s.attached) return;
  s.attached = true;
  // Posting from any thread makes the descriptor readable; GLib then calls onWake on this thread.
  s.fdSource = g_unix_fd_add(MainQueue::shared().wakeUpFd(), G_IO_IN, onWake, nullptr);
  // Run what is already queued on the first turn.
  g_idle_add_once([](gpointer) { onWake(0, G_IO_IN, nullptr); }, nullptr);
}

bool GtkMainLoop::isAttached() { return state().attached; }

bool GtkMainLoop::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  if (predicate()) return true;
  bool timedOut = false;
  guint deadline = g_timeout_add(static_cast<guint>(timeout.count()), [](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &timedOut);
  // Blocks in the GLib context until a source fires; every source (the kit's queue, GTK, WebKit) runs here.
  while (!predicate() && !timedOut) g_main_context_iteration(nullptr, TRUE);
  if (!timedOut) g_source_remove(deadline);
  return predicate();
}

void GtkMainLoop::run() {
  auto& s = state();
  s.quitRequested = false;
  while (!s.quitRequested) g_main_context_iteration(nullptr, TRUE);
}

void GtkMainLoop::quit() {
  state().quitRequested = true;
  g_main_context_wakeup(nullptr);
}

void GtkMainLoop::setAfterTurnHook(std::function<void()> hook) { state().afterTurn = std::move(hook); }

void GtkMainLoop::afterTurn() {
  if (state().afterTurn) state().afterTurn();
}

}  // namespace pelora::platform
