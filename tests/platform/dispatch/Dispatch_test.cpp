#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/PlatformTesting.h"

namespace pelora::platform {
namespace {

using namespace std::chrono_literals;

class MainQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { resetMainQueueForTesting(); }
  void TearDown() override {
    setClock(nullptr);
    resetMainQueueForTesting();
  }
  MainQueue& queue() { return MainQueue::shared(); }
};

TEST_F(MainQueueTest, PostNeverRunsInline) {
  bool ran = false;
  queue().post([&] { ran = true; });
  EXPECT_FALSE(ran);
  queue().runUntilIdle();
  EXPECT_TRUE(ran);

  // A task posted from a task also waits for a later turn.
  std::vector<int> order;
  queue().post([&] {
    queue().post([&] { order.push_back(2); });
    order.push_back(1);
  });
  queue().runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(MainQueueTest, FifoPerProducerAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> total{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        queue().post([&, t, i] {
          EXPECT_TRUE(isMainThread());
          seen[t].push_back(i);  // only the main thread touches `seen`
          ++total;
        });
      }
    });
  }
  EXPECT_TRUE(queue().runUntil([&] { return total.load() == kThreads * kPerThread; }, 10s));
  for (auto& p : producers) p.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST_F(MainQueueTest, IsMainThreadOnlyOnTheDrivingThread) {
  EXPECT_TRUE(isMainThread());
  bool other = true;
  std::thread([&] { other = isMainThread(); }).join();
  EXPECT_FALSE(other);
}

TEST_F(MainQueueTest, TimersFireInDueOrderWithManualClock) {
  auto clock = std::make_shared<ManualClock>();
  setClock(clock);
  std::vector<std::string> fired;
  auto late = queue().postAfter(6min, [&] { fired.push_back("6min"); });
  auto early = queue().postAfter(1s, [&] { fired.push_back("1s"); });
  auto mid = queue().postAfter(5min, [&] { fired.push_back("5min"); });
  auto sameDue = queue().postAfter(5min, [&] { fired.push_back("5min-second"); });

  queue().runUntilIdle();
  EXPECT_TRUE(fired.empty());
  EXPECT_TRUE(early->isValid());

  clock->advance(1s);
  queue().runUntilIdle();
  EXPECT_EQ(fired, (std::vector<std::string>{"1s"}));
  EXPECT_FALSE(early->isValid());

  const auto start = std::chrono::steady_clock::now();
  clock->advance(10min);
  queue().runUntilIdle();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(fired, (std::vector<std::string>{"1s", "5min", "5min-second", "6min"}));
  EXPECT_FALSE(late->isValid());
}

TEST_F(MainQueueTest, AdvanceFromAnotherThreadWakesABlockedLoop) {
  auto clock = std::make_shared<ManualClock>();
  setClock(clock);
  bool fired = false;
  queue().postAfter(5min, [&] { fired = true; });
  std::thread advancer([&] {
    std::this_thread::sleep_for(20ms);
    clock->advance(5min);
  });
  EXPECT_TRUE(queue().runUntil([&] { return fired; }, 5s));
  advancer.join();
}

TEST_F(MainQueueTest, TimerWithRealClockFiresAfterDelay) {
  bool fired = false;
  const auto start = std::chrono::steady_clock::now();
  queue().postAfter(30ms, [&] { fired = true; });
  EXPECT_TRUE(queue().runUntil([&] { return fired; }, 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST_F(MainQueueTest, CancelledTimerNeverRuns) {
  auto clock = std::make_shared<ManualClock>();
  setClock(clock);
  bool fired = false;
  auto captured = std::make_shared<int>(1);
  auto timer = queue().postAfter(5min, [&, captured] { fired = true; });
  captured.reset();
  timer->cancel();
  EXPECT_FALSE(timer->isValid());
  timer->cancel();  // a second cancel is harmless
  clock->advance(10min);
  queue().runUntilIdle();
  EXPECT_FALSE(fired);
}

TEST_F(MainQueueTest, CancelReleasesTheActionsCaptures) {
  auto owned = std::make_shared<int>(7);
  std::weak_ptr<int> watch = owned;
  auto timer = queue().postAfter(5min, [owned] {});
  owned.reset();
  EXPECT_FALSE(watch.expired());
  timer->cancel();
  EXPECT_TRUE(watch.expired());
}

TEST_F(MainQueueTest, ReleasingTheHandleDoesNotCancel) {
  auto clock = std::make_shared<ManualClock>();
  setClock(clock);
  bool fired = false;
  queue().postAfter(1s, [&] { fired = true; });
  clock->advance(1s);
  queue().runUntilIdle();
  EXPECT_TRUE(fired);
}

// A timer that is already due and queued for its turn must still honour a cancel that lands first.
TEST_F(MainQueueTest, CancelAfterDueButBeforeItsTurn) {
  auto clock = std::make_shared<ManualClock>();
  setClock(clock);
  bool fired = false;
  std::shared_ptr<Timer> timer = queue().postAfter(1s, [&] { fired = true; });
  clock->advance(1s);
  queue().post([&] { timer->cancel(); });
  // The posted cancel is ahead of the timer: timers join the queue when the loop next looks at the clock.
  queue().runUntilIdle();
  EXPECT_FALSE(fired);
}

// Races cancel() on another thread against the loop firing the timers. Each timer runs at most once; the ones that
// had not run when the race ended were cancelled and must never run afterwards.
TEST_F(MainQueueTest, CancelRacingFromAnotherThread) {
  constexpr int kTimers = 2000;
  std::vector<std::shared_ptr<Timer>> timers;
  std::vector<std::atomic<int>> runs(kTimers);
  for (int i = 0; i < kTimers; ++i) timers.push_back(queue().postAfter(0ms, [&, i] { runs[i]++; }));
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    for (int i = kTimers - 1; i >= 0; --i) timers[i]->cancel();
    done = true;
  });
  EXPECT_TRUE(queue().runUntil([&] { return done.load(); }, 10s));
  canceller.join();
  std::vector<int> snapshot;
  for (auto& r : runs) snapshot.push_back(r.load());
  queue().runUntilIdle();
  for (int i = 0; i < kTimers; ++i) {
    EXPECT_LE(runs[i].load(), 1);
    EXPECT_EQ(runs[i].load(), snapshot[i]) << "timer " << i << " ran after it was cancelled";
    EXPECT_FALSE(timers[i]->isValid());
  }
}

TEST_F(MainQueueTest, RunUntilTimesOutWithFalse) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue().runUntil([] { return false; }, 50ms));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 50ms);
  EXPECT_LT(took, 2s);
}

TEST_F(MainQueueTest, RunUntilChecksThePredicateAfterEveryTask) {
  int count = 0;
  for (int i = 0; i < 5; ++i) queue().post([&] { ++count; });
  EXPECT_TRUE(queue().runUntil([&] { return count == 2; }, 1s));
  EXPECT_EQ(count, 2);
  queue().runUntilIdle();
  EXPECT_EQ(count, 5);
}

TEST_F(MainQueueTest, RunReturnsAfterStop) {
  std::vector<int> order;
  queue().post([&] { order.push_back(1); });
  queue().post([&] {
    order.push_back(2);
    queue().stop();
  });
  queue().post([&] { order.push_back(3); });
  queue().run();  // returns after the task that called stop(), leaving the rest queued
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  queue().runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueueTest, StopFromAnotherThreadEndsABlockedRun) {
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    queue().stop();
  });
  queue().run();
  stopper.join();
}

TEST_F(MainQueueTest, ResetDropsTasksAndTimers) {
  bool ran = false;
  queue().post([&] { ran = true; });
  auto timer = queue().postAfter(0ms, [&] { ran = true; });
  resetMainQueueForTesting();
  EXPECT_FALSE(timer->isValid());
  queue().runUntilIdle();
  EXPECT_FALSE(ran);
}

// A timer that is already due and waiting in the task queue is dropped by a reset too, and ends invalid.
TEST_F(MainQueueTest, ResetDropsADueTimerWaitingForItsTurn) {
  auto clock = std::make_shared<ManualClock>();
  setClock(clock);
  bool first = false;
  bool fired = false;
  auto timer = queue().postAfter(1s, [&] { fired = true; });
  queue().post([&] { first = true; });
  clock->advance(1s);
  ASSERT_TRUE(queue().runUntil([&] { return first; }, 1s));  // the timer joined the queue behind this task
  EXPECT_TRUE(timer->isValid());
  resetMainQueueForTesting();
  EXPECT_FALSE(timer->isValid());
  queue().runUntilIdle();
  EXPECT_FALSE(fired);
}

TEST(SerialQueueTest, RunsInOrderOnItsOwnThread) {
  MainQueue::shared();  // this thread is the main thread
  std::vector<int> seen;
  std::atomic<bool> everywhereCurrent{true};
  std::thread::id worker;
  {
    SerialQueue q("pelora.test.serial");
    EXPECT_EQ(q.label(), "pelora.test.serial");
    EXPECT_FALSE(q.isCurrent());
    for (int i = 0; i < 1000; ++i) {
      q.post([&, i] {
        if (!q.isCurrent() || isMainThread()) everywhereCurrent = false;
        if (i == 0) worker = std::this_thread::get_id();
        if (std::this_thread::get_id() != worker) everywhereCurrent = false;
        seen.push_back(i);
      });
    }
    // Destruction runs what is queued, then joins.
  }
  EXPECT_TRUE(everywhereCurrent);
  EXPECT_NE(worker, std::this_thread::get_id());
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
}

TEST(SerialQueueTest, TasksNeverOverlapWhenPostedFromManyThreads) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> done{0};
  {
    SerialQueue q("pelora.test.overlap");
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
      producers.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
          q.post([&] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            std::this_thread::yield();
            inside.fetch_sub(1);
            ++done;
          });
        }
      });
    }
    for (auto& p : producers) p.join();
  }
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(done.load(), 800);
}

TEST(SerialQueueTest, TaskPostedByATaskRunsBeforeDestructionEnds) {
  std::atomic<int> count{0};
  {
    SerialQueue q("pelora.test.chain");
    q.post([&] {
      ++count;
      q.post([&] { ++count; });
    });
  }
  EXPECT_EQ(count.load(), 2);
}

// An owner whose last reference is dropped on its own queue's thread: a thread can't join itself, so destruction
// must neither throw ("Resource deadlock avoided" ends the process) nor lose the tasks queued behind.
TEST(SerialQueueTest, ReleasedFromItsOwnTaskRunsWhatIsQueuedAndEnds) {
  struct Owner {
    std::vector<std::string> seen;  // filled by the queue's tasks; alive while the queue drains
    SerialQueue queue{"pelora.test.self"};
  };
  // Where the last reference goes: inside the task body, or with the task's captures after it ran.
  for (bool inBody : {true, false}) {
    SCOPED_TRACE(inBody ? "released in the task body" : "released with the task's captures");
    std::vector<std::string> log;
    std::promise<void> gate;
    std::promise<void> finished;
    auto owner = std::make_shared<Owner>();
    Owner* raw = owner.get();
    std::shared_future<void> opened = gate.get_future().share();
    raw->queue.post([owner, opened, inBody]() mutable {
      opened.wait();  // the queue holds the only reference from here on
      owner->seen.push_back("first");
      if (inBody) owner.reset();
    });
    raw->queue.post([raw] { raw->seen.push_back("queued behind"); });
    raw->queue.post([raw, &log, &finished] {
      raw->seen.push_back("last");
      log = raw->seen;
      finished.set_value();
    });
    owner.reset();
    gate.set_value();
    ASSERT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "queued behind", "last"}));
  }
}

// What a process's exit needs of a queue that outlives it: once halt() returns, the task that was under way has
// returned and no other starts, neither one queued before nor one posted after (destruction doesn't run them either).
TEST(SerialQueueTest, HaltWaitsForTheTaskUnderWayAndStartsNoOther) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> firstReturned{false};
  std::atomic<int> othersRun{0};
  {
    SerialQueue q("pelora.test.halt");
    q.post([&, released] {
      started.set_value();
      released.wait();
      std::this_thread::sleep_for(20ms);
      firstReturned = true;
    });
    q.post([&] { ++othersRun; });
    started.get_future().wait();
    std::thread releaser([&] { release.set_value(); });
    q.halt(60s);
    EXPECT_TRUE(firstReturned);
    q.post([&] { ++othersRun; });
    releaser.join();
  }
  EXPECT_EQ(othersRun.load(), 0);
}

// halt() never hangs: it waits no longer than it is told, and not at all when called from the queue's own task.
TEST(SerialQueueTest, HaltWaitsAtMostItsTimeAndNeverForItself) {
  SerialQueue q("pelora.test.halt.bounded");
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<bool> returned{false};
  q.post([&] {
    started.set_value();
    release.get_future().wait();
    returned = true;
  });
  started.get_future().wait();
  q.halt(50ms);
  EXPECT_FALSE(returned);  // still held: halt() gave up waiting
  release.set_value();

  SerialQueue own("pelora.test.halt.own");
  std::promise<std::chrono::steady_clock::duration> took;
  own.post([&] {
    auto start = std::chrono::steady_clock::now();
    own.halt(60s);
    took.set_value(std::chrono::steady_clock::now() - start);
  });
  auto result = took.get_future();
  ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
  EXPECT_LT(result.get(), 30s);
}

TEST(SerialQueueTest, HopToMainQueueAndBack) {
  resetMainQueueForTesting();
  SerialQueue q("pelora.test.hop");
  std::atomic<bool> onMain{false};
  std::atomic<bool> backOnQueue{false};
  q.post([&] {
    MainQueue::shared().post([&] {
      onMain = isMainThread();
      q.post([&] { backOnQueue = q.isCurrent(); });
    });
  });
  EXPECT_TRUE(MainQueue::shared().runUntil([&] { return backOnQueue.load(); }, 5s));
  EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace pelora::platform
