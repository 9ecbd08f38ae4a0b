// The main queue, timers, serial background queues and the injectable clock.
//
// The host drives the main queue from its main thread, either with the kit's own loop (run(), runUntil(),
// runUntilIdle()) or from its own event loop (wakeUpFd() or setWakeUpHandler(), then runDue() and
// timeUntilNextTimer()); every other thread only posts to it. Tasks run in FIFO order, never inline in post(), never
// overlapping.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"

namespace pelora::platform {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

// Source of "now" for timers. The default follows the steady clock; tests install a ManualClock to jump ahead.
class PELORA_EXPORT Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

// A clock that only moves when told to. advance() wakes the main queue so due timers fire on its next turn.
class PELORA_EXPORT ManualClock : public Clock {
 public:
  ManualClock();
  TimePoint now() const override;
  void advance(Duration by);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Installs the clock every timer reads (nullptr restores the steady clock). Safe from any thread.
PELORA_EXPORT void setClock(std::shared_ptr<Clock> clock);
PELORA_EXPORT std::shared_ptr<Clock> currentClock();

// One-shot timer on the main queue. cancel() may be called from any thread; after it returns the action will not
// start. Releasing the handle does not cancel the timer.
class PELORA_EXPORT Timer {
 public:
  virtual ~Timer() = default;
  virtual void cancel() = 0;
  virtual bool isValid() const = 0;  // true until it fired or was cancelled
};

class PELORA_EXPORT MainQueue {
 public:
  static MainQueue& shared();

  // Queues a task from any thread; it runs on the main thread on a later turn of the loop.
  void post(std::function<void()> task);
  // Queues a task to run once `delay` has passed on the current clock.
  std::shared_ptr<Timer> postAfter(Duration delay, std::function<void()> task);

  // Runs tasks until stop() is called.
  void run();
  void stop();
  // Runs tasks until `predicate` holds (checked after every task) or `timeout` of real time passes.
  // Returns the predicate's final value.
  bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
  // Runs every task that is ready now, including tasks those tasks post, then returns.
  void runUntilIdle();

  // For a host that runs its own event loop. The host watches wakeUpFd() (or is told through the wake-up handler),
  // calls runDue() on its main thread when it fires, and sleeps at most timeUntilNextTimer() in between.
  //
  // Called from whichever thread posts, whenever a task is posted or a new timer becomes the earliest (and when the
  // clock is changed or a ManualClock advances). It must not block and must not call setWakeUpHandler(). An empty
  // handler removes it. Once setWakeUpHandler() returns, the previous handler is not running on another thread and
  // will not be called again.
  void setWakeUpHandler(std::function<void()> handler);
  // An eventfd (non-blocking, close-on-exec, owned by the queue) that becomes readable whenever the handler above
  // would be called. runDue() drains it; the host never reads it itself.
  int wakeUpFd() const;
  // Runs the tasks queued when it is called and the timers due now, then returns; never blocks. Tasks posted
  // meanwhile wait for the next call (the descriptor is readable again by then), so a task that keeps posting
  // cannot starve the host's loop.
  void runDue();
  // Time until the earliest pending timer is due on the current clock (zero when already due); nullopt when there
  // is no timer.
  std::optional<Duration> timeUntilNextTimer() const;

 private:
  MainQueue();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True on the main thread: the thread that drives the main queue. Until the loop first runs, the thread that first
// called MainQueue::shared() counts as the main thread.
PELORA_EXPORT bool isMainThread();

// A serial background queue with its own thread. Tasks run in FIFO order. Destruction runs the tasks already
// queued, then ends the thread. It may be destroyed from one of its own tasks (the last reference to its owner
// dropped there): the queued tasks then run inside the destructor, on the queue's thread, and the thread ends when
// the current task returns.
class PELORA_EXPORT SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> task);
  bool isCurrent() const;  // true when called from this queue's thread
  const std::string& label() const;

  // Stops the queue for good; for a queue that lives as long as the process, as the process ends. Once it returns no
  // task starts any more: the tasks queued then or posted later are kept unrun (released only with the queue). Waits
  // up to `wait` for a task under way to return, unless called from one. The thread stays, idle, until destruction.
  void halt(std::chrono::milliseconds wait);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace pelora::platform
