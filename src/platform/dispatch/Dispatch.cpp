#include "platform/dispatch/Dispatch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/testing/PlatformTesting.h"

namespace pelora::platform {

namespace {

class SteadyClock : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

std::mutex& clockMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Clock>& clockSlot() {
  // Never destroyed: background threads read the clock while the process exits.
  static std::shared_ptr<Clock>& clock = *new std::shared_ptr<Clock>(std::make_shared<SteadyClock>());
  return clock;
}

// Longest the loop sleeps without looking at the clock again. Keeps a custom clock that does not wake the loop
// (anything but ManualClock) from stalling timers.
constexpr auto kMaxSleep = std::chrono::milliseconds(50);
// How often runUntil() looks at its predicate while nothing is queued.
constexpr auto kPredicatePoll = std::chrono::milliseconds(5);

void wakeMainQueue();

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Clocks

struct ManualClock::State {
  mutable std::mutex mutex;
  TimePoint now;
};

ManualClock::ManualClock() : state_(std::make_shared<State>()) { state_->now = std::chrono::steady_clock::now(); }

TimePoint ManualClock::now() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->now;
}

void ManualClock::advance(Duration by) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->now += by;
  }
  wakeMainQueue();
}

void setClock(std::shared_ptr<Clock> clock) {
  {
    std::lock_guard<std::mutex> lock(clockMutex());
    clockSlot() = clock ? std::move(clock) : std::make_shared<SteadyClock>();
  }
  wakeMainQueue();
}

std::shared_ptr<Clock> currentClock() {
  std::lock_guard<std::mutex> lock(clockMutex());
  return clockSlot();
}

// ---------------------------------------------------------------------------------------------------------------
// Timers

namespace {

// A timer's life: pending -> started (the loop claimed it) or pending -> cancelled. The compare-exchange on this
// state is what makes "after cancel() returns the action will not start" hold across threads.
enum TimerState : int { kPending = 0, kStarted = 1, kCancelled = 2 };

struct TimerKey {
  TimePoint due;
  std::uint64_t seq;
  bool operator<(const TimerKey& o) const { return due != o.due ? due < o.due : seq < o.seq; }
};

class MainTimer;

// The host's wake-up handler. `active` counts calls under way (guarded by LoopState::handlerMutex) so that
// replacing the handler can wait for them to finish.
struct WakeUpHandler {
  explicit WakeUpHandler(std::function<void()> f) : fn(std::move(f)) {}
  std::function<void()> fn;
  int active = 0;
};

// The main loop's state. Kept outside MainQueue so timers and clocks can reach it without naming private types.
struct LoopState {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::map<TimerKey, std::shared_ptr<MainTimer>> timers;
  std::uint64_t nextSeq = 0;
  bool stopRequested = false;
  std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};
  // Readable while work may be waiting for a host that drives the queue from its own loop. `fdSignalled` (guarded
  // by `mutex`) is set once the descriptor has been written to and cleared by runDue(), so a burst of posts costs
  // one write.
  const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  bool fdSignalled = false;

  std::mutex handlerMutex;
  std::condition_variable handlerIdle;
  std::unique_ptr<WakeUpHandler> handler;  // guarded by handlerMutex

  // Moves every due timer to the back of the task queue, in due order. Caller holds `mutex`.
  void collectDueTimersLocked();
  // Takes the next task, waiting until `deadline` (real time) for one. Returns an empty function when none came by
  // then, or when `honourStop` and stop() was requested.
  std::function<void()> next(std::chrono::steady_clock::time_point deadline, bool honourStop);
  void removeTimer(const TimerKey& key);
  // Wakes the loop's own wait and the host's loop (the clock changed, so a timer may be due).
  void wakeUp() {
    bool writeFd;
    {
      std::lock_guard<std::mutex> lock(mutex);
      wake.notify_all();
      writeFd = markSignalledLocked();
    }
    announce(writeFd);
  }
  // Returns true when the caller must write to the descriptor (after releasing `mutex`). Caller holds `mutex`.
  bool markSignalledLocked() {
    if (fdSignalled) return false;
    fdSignalled = true;
    return true;
  }
  // Tells a host loop that work is queued: the descriptor, then the handler. Called without `mutex`, so a handler
  // may post.
  void announce(bool writeFd);
  void drainFd();
};

}  // namespace

struct MainQueue::Impl : LoopState {};

namespace {

class MainTimer : public Timer {
 public:
  MainTimer(LoopState* queue, TimerKey key, std::function<void()> action)
      : queue_(queue), key_(key), action_(std::move(action)) {}

  void cancel() override {
    int expected = kPending;
    if (!state_.compare_exchange_strong(expected, kCancelled)) return;
    queue_->removeTimer(key_);
    // The action's captures are released here, on the cancelling thread.
    std::function<void()> drop;
    {
      std::lock_guard<std::mutex> lock(actionMutex_);
      drop.swap(action_);
    }
  }

  bool isValid() const override { return state_.load() == kPending; }

  // Called on the main thread when the timer's turn comes. Runs the action unless cancel() won the race.
  void fire() {
    int expected = kPending;
    if (!state_.compare_exchange_strong(expected, kStarted)) return;
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> lock(actionMutex_);
      action.swap(action_);
    }
    if (action) action();
  }

  // Used by resetForTesting(): the timer is dropped without running.
  void invalidate() {
    int expected = kPending;
    state_.compare_exchange_strong(expected, kCancelled);
    std::function<void()> drop;
    std::lock_guard<std::mutex> lock(actionMutex_);
    drop.swap(action_);
  }

 private:
  LoopState* queue_;
  TimerKey key_;
  std::atomic<int> state_{kPending};
  std::mutex actionMutex_;
  std::function<void()> action_;
};

// A due timer waiting in the task queue. If the task is dropped unrun (resetForTesting), the timer ends cancelled
// rather than staying valid for ever.
struct TimerTurn {
  explicit TimerTurn(std::shared_ptr<MainTimer> t) : timer(std::move(t)) {}
  ~TimerTurn() { timer->invalidate(); }  // no effect once it fired
  std::shared_ptr<MainTimer> timer;
};

}  // namespace

void LoopState::collectDueTimersLocked() {
  if (timers.empty()) return;
  const TimePoint now = currentClock()->now();
  while (!timers.empty() && timers.begin()->first.due <= now) {
    auto turn = std::make_shared<TimerTurn>(std::move(timers.begin()->second));
    timers.erase(timers.begin());
    tasks.emplace_back([turn] { turn->timer->fire(); });
  }
}

std::function<void()> LoopState::next(std::chrono::steady_clock::time_point deadline, bool honourStop) {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    if (honourStop && stopRequested) return {};
    collectDueTimersLocked();
    if (!tasks.empty()) {
      std::function<void()> task = std::move(tasks.front());
      tasks.pop_front();
      return task;
    }
    const auto realNow = std::chrono::steady_clock::now();
    if (realNow >= deadline) return {};
    auto sleep = std::min<std::chrono::steady_clock::duration>(deadline - realNow, kMaxSleep);
    if (!timers.empty()) {
      const auto untilDue = timers.begin()->first.due - currentClock()->now();
      sleep = std::max<std::chrono::steady_clock::duration>(std::chrono::steady_clock::duration::zero(),
                                                             std::min(sleep, untilDue));
    }
    wake.wait_for(lock, sleep);
  }
}

void LoopState::announce(bool writeFd) {
  if (writeFd && wakeFd >= 0) {
    const std::uint64_t one = 1;
    // Can only fail when the counter is near overflow, in which case the descriptor is readable anyway.
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  WakeUpHandler* current;
  {
    std::lock_guard<std::mutex> lock(handlerMutex);
    current = handler.get();
    if (!current) return;
    ++current->active;
  }
  // `current` stays alive while `active` is above zero: setWakeUpHandler() waits for it before releasing it.
  struct Done {
    LoopState* loop;
    WakeUpHandler* h;
    ~Done() {
      std::lock_guard<std::mutex> lock(loop->handlerMutex);
      if (--h->active == 0) loop->handlerIdle.notify_all();
    }
  } done{this, current};
  current->fn();
}

void LoopState::drainFd() {
  if (wakeFd < 0) return;
  std::uint64_t count;
  while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void LoopState::removeTimer(const TimerKey& key) {
  std::shared_ptr<MainTimer> keep;  // released after the lock, in case it is the last reference
  std::lock_guard<std::mutex> lock(mutex);
  auto it = timers.find(key);
  if (it != timers.end()) {
    keep = std::move(it->second);
    timers.erase(it);
  }
}

namespace {
// The one main loop. Set once by MainQueue's constructor, which runs inside MainQueue::shared().
LoopState* g_mainLoop = nullptr;

LoopState& mainLoop() {
  MainQueue::shared();
  return *g_mainLoop;
}

void wakeMainQueue() { mainLoop().wakeUp(); }
}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Main queue

MainQueue::MainQueue() : impl_(std::make_unique<Impl>()) { g_mainLoop = impl_.get(); }

MainQueue& MainQueue::shared() {
  // Never destroyed: background threads may still post while the process exits.
  static MainQueue* queue = new MainQueue();
  return *queue;
}

void MainQueue::post(std::function<void()> task) {
  if (!task) return;
  bool writeFd;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->tasks.push_back(std::move(task));
    impl_->wake.notify_all();
    writeFd = impl_->markSignalledLocked();
  }
  impl_->announce(writeFd);
}

std::shared_ptr<Timer> MainQueue::postAfter(Duration delay, std::function<void()> task) {
  const TimePoint due = currentClock()->now() + std::max(delay, Duration::zero());
  std::shared_ptr<MainTimer> timer;
  bool earliest;
  bool writeFd = false;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    TimerKey key{due, impl_->nextSeq++};
    timer = std::make_shared<MainTimer>(impl_.get(), key, std::move(task));
    impl_->timers.emplace(key, timer);
    impl_->wake.notify_all();
    // A host loop sleeping until the previous earliest timer must shorten its sleep.
    earliest = impl_->timers.begin()->first.seq == key.seq;
    if (earliest) writeFd = impl_->markSignalledLocked();
  }
  if (earliest) impl_->announce(writeFd);
  return timer;
}

void MainQueue::run() {
  impl_->mainThread.store(std::this_thread::get_id());
  for (;;) {
    std::function<void()> task = impl_->next(std::chrono::steady_clock::now() + std::chrono::hours(1), true);
    if (task) {
      task();
      continue;
    }
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->stopRequested) {
      impl_->stopRequested = false;
      return;
    }
  }
}

void MainQueue::stop() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->stopRequested = true;
  impl_->wake.notify_all();
}

bool MainQueue::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  impl_->mainThread.store(std::this_thread::get_id());
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wakes at least every few milliseconds: the predicate may turn true on another thread without a post.
    const auto slice = std::min(deadline, std::chrono::steady_clock::now() + kPredicatePoll);
    // A pending stop() is meant for run(), so runUntil does not honour it.
    std::function<void()> task = impl_->next(slice, false);
    if (task) task();
  }
}

void MainQueue::runUntilIdle() {
  impl_->mainThread.store(std::this_thread::get_id());
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      impl_->collectDueTimersLocked();
      if (impl_->tasks.empty()) return;
      task = std::move(impl_->tasks.front());
      impl_->tasks.pop_front();
    }
    task();
  }
}

void MainQueue::setWakeUpHandler(std::function<void()> handler) {
  std::unique_ptr<WakeUpHandler> fresh = handler ? std::make_unique<WakeUpHandler>(std::move(handler)) : nullptr;
  std::unique_ptr<WakeUpHandler> old;  // released after the lock: its captures may do anything when destroyed
  std::unique_lock<std::mutex> lock(impl_->handlerMutex);
  old = std::exchange(impl_->handler, std::move(fresh));
  if (old) impl_->handlerIdle.wait(lock, [&] { return old->active == 0; });
  lock.unlock();
}

int MainQueue::wakeUpFd() const { return impl_->wakeFd; }

void MainQueue::runDue() {
  impl_->mainThread.store(std::this_thread::get_id());
  // Drained before the queue is looked at: a post that lands after the look writes again, so no wake-up is lost.
  impl_->drainFd();
  std::size_t budget;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->fdSignalled = false;
    impl_->collectDueTimersLocked();
    budget = impl_->tasks.size();
  }
  for (; budget > 0; --budget) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      if (impl_->tasks.empty()) return;
      task = std::move(impl_->tasks.front());
      impl_->tasks.pop_front();
    }
    task();
  }
}

std::optional<Duration> MainQueue::timeUntilNextTimer() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->timers.empty()) return std::nullopt;
  const Duration left = impl_->timers.begin()->first.due - currentClock()->now();
  return std::max(left, Duration::zero());
}

void resetMainQueueForTesting() {
  LoopState* impl_ = &mainLoop();
  std::deque<std::function<void()>> tasks;
  std::map<TimerKey, std::shared_ptr<MainTimer>> timers;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    tasks.swap(impl_->tasks);
    timers.swap(impl_->timers);
    impl_->stopRequested = false;
    impl_->fdSignalled = false;
  }
  impl_->drainFd();
  MainQueue::shared().setWakeUpHandler(nullptr);
  for (auto& entry : timers) entry.second->invalidate();
  // Dropped outside the lock: a task's captures may post from their destructors.
  tasks.clear();
  timers.clear();
}

bool isMainThread() { return mainLoop().mainThread.load() == std::this_thread::get_id(); }

// ---------------------------------------------------------------------------------------------------------------
// Serial queues

struct SerialQueue::Impl {
  std::string label;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;  // a task returned
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  bool halted = false;
  bool running = false;  // a task is under way
  std::thread thread;

  // Runs one queued task; false once the queue is stopping and empty, or stopping after a halt.
  bool runNext() {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [this] { return stopping || (!halted && !tasks.empty()); });
      if (halted || tasks.empty()) return false;  // stopping, and every queued task has run (or none may)
      task = std::move(tasks.front());
      tasks.pop_front();
      running = true;
    }
    struct Returned {
      Impl* self;
      ~Returned() {
        std::lock_guard<std::mutex> lock(self->mutex);
        self->running = false;
        self->idle.notify_all();
      }
    } returned{this};
    task();
    task = nullptr;  // its captures go while it still counts as under way
    return true;
  }

  void loop() {
    while (runNext()) {
    }
  }
};

SerialQueue::SerialQueue(std::string label) : impl_(std::make_shared<Impl>()) {
  impl_->label = std::move(label);
  // The thread shares the state: when the queue is released from one of its own tasks, the thread outlives it.
  impl_->thread = std::thread([impl = impl_] { impl->loop(); });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
    impl_->wake.notify_all();
  }
  if (impl_->thread.get_id() == std::this_thread::get_id()) {
    // Released from one of its own tasks (its owner's last reference dropped there): a thread can't join itself.
    // The tasks already queued still run before destruction ends, here on the queue's own thread while the owner's
    // other members are alive, as they would have before a join; then the thread ends on its own once the current
    // task returns.
    while (impl_->runNext()) {
    }
    impl_->thread.detach();
  } else {
    impl_->thread.join();
  }
}
void SerialQueue::post(std::function<void()> task) {
  if (!task) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->tasks.push_back(std::move(task));
  impl_->wake.notify_all();
}

void SerialQueue::halt(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  impl_->halted = true;
  if (impl_->thread.get_id() == std::this_thread::get_id()) return;
  impl_->idle.wait_for(lock, wait, [this] { return !impl_->running; });
}

bool SerialQueue::isCurrent() const { return impl_->thread.get_id() == std::this_thread::get_id(); }

const std::string& SerialQueue::label() const { return impl_->label; }

}  // namespace pelora::platform
