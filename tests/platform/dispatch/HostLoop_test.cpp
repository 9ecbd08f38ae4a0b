// The main queue driven from a host's own event loop: wake-up descriptor, wake-up handler, runDue() and
// timeUntilNextTimer().
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora::platform {
namespace {

using namespace std::chrono_literals;

bool readable(int fd, int timeoutMs = 0) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

class HostLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { resetMainQueueForTesting(); }
  // The reset drops the handler first: it captures the test's locals, and restoring the clock wakes the host.
  void TearDown() override {
    resetMainQueueForTesting();
    setClock(nullptr);
    resetMainQueueForTesting();
  }
  MainQueue& queue() { return MainQueue::shared(); }
};

TEST_F(HostLoopTest, DescriptorFollowsQueuedWork) {
  const int fd = queue().wakeUpFd();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(readable(fd));

  int ran = 0;
  queue().post([&] { ++ran; });
  queue().post([&] { ++ran; });
  EXPECT_TRUE(readable(fd));
  EXPECT_EQ(ran, 0);
  queue().runDue();
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(readable(fd));

  // Nothing queued: runDue() returns at once and leaves the descriptor quiet.
  queue().runDue();
  EXPECT_FALSE(readable(fd));

  // A post from another thread makes it readable too.
  std::thread([&] { queue().post([&] { ++ran; }); }).join();
  EXPECT_TRUE(readable(fd));
  queue().runDue();
  EXPECT_EQ(ran, 3);
}

// Tasks posted while runDue() runs wait for the next call, so a task that keeps re-posting itself cannot hold the
// host's loop; the descriptor says there is more.
TEST_F(HostLoopTest, RunDueRunsOnlyWhatWasQueuedWhenCalled) {
  std::vector<int> order;
  int spins = 0;
  std::function<void()> spin = [&] {
    ++spins;
    queue().post(spin);
  };
  queue().post([&] {
    order.push_back(1);
    queue().post([&] { order.push_back(3); });
  });
  queue().post([&] { order.push_back(2); });
  queue().post(spin);

  queue().runDue();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(spins, 1);
  EXPECT_TRUE(readable(queue().wakeUpFd()));

  queue().runDue();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(spins, 2);
  EXPECT_TRUE(readable(queue().wakeUpFd()));
}

TEST_F(HostLoopTest, TimersWakeTheHostOnlyWhenTheyComeFirst) {
  auto clock = std::make_shared<ManualClock>();
  setClock(clock);
  std::atomic<int> wakeUps{0};
  queue().setWakeUpHandler([&] { ++wakeUps; });
  EXPECT_EQ(queue().timeUntilNextTimer(), std::nullopt);

  std::vector<std::string> fired;
  auto later = queue().postAfter(5min, [&] { fired.push_back("5min"); });
  EXPECT_EQ(wakeUps.load(), 1);
  EXPECT_EQ(queue().timeUntilNextTimer(), std::optional<Duration>(5min));

  queue().postAfter(10min, [&] { fired.push_back("10min"); });
  EXPECT_EQ(wakeUps.load(), 1) << "a timer behind the earliest changes nothing for the host";

  queue().runDue();  // drains the descriptor
  EXPECT_FALSE(readable(queue().wakeUpFd()));
  auto sooner = queue().postAfter(1s, [&] { fired.push_back("1s"); });
  EXPECT_EQ(wakeUps.load(), 2);
  EXPECT_TRUE(readable(queue().wakeUpFd()));
  EXPECT_EQ(queue().timeUntilNextTimer(), std::optional<Duration>(1s));

  queue().runDue();
  EXPECT_TRUE(fired.empty());

  clock->advance(6min);  // the clock moving wakes the host as well
  EXPECT_EQ(wakeUps.load(), 3);
  EXPECT_EQ(queue().timeUntilNextTimer(), std::optional<Duration>(Duration::zero()));
  queue().runDue();
  EXPECT_EQ(fired, (std::vector<std::string>{"1s", "5min"}));
  EXPECT_FALSE(sooner->isValid());
  EXPECT_EQ(queue().timeUntilNextTimer(), std::optional<Duration>(4min));

  later.reset();
  clock->advance(4min);
  queue().runDue();
  EXPECT_EQ(fired.size(), 3u);
  EXPECT_EQ(queue().timeUntilNextTimer(), std::nullopt);
}

TEST_F(HostLoopTest, HandlerRunsOnThePostingThreadAndMayPost) {
  std::atomic<int> calls{0};
  std::thread::id caller;
  bool reposted = false;
  queue().setWakeUpHandler([&] {
    caller = std::this_thread::get_id();
    // A handler may post (the queue's lock is not held), e.g. a host that wakes its loop with a task of its own.
    if (calls.fetch_add(1) == 0) queue().post([&] { reposted = true; });
  });
  std::thread::id poster;
  std::thread([&] {
    poster = std::this_thread::get_id();
    queue().post([] {});
  }).join();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(caller, poster);
  queue().runDue();
  EXPECT_TRUE(reposted);

  queue().setWakeUpHandler(nullptr);
  queue().post([] {});
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(readable(queue().wakeUpFd())) << "the descriptor works without a handler";
}

// Replacing the handler waits for a call under way on another thread, so a host can free what the handler uses
// as soon as setWakeUpHandler() returns.
TEST_F(HostLoopTest, ReplacingTheHandlerWaitsForACallUnderWay) {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> replaced{false};
  std::atomic<int> calls{0};
  queue().setWakeUpHandler([&] {
    ++calls;
    entered = true;
    while (!release) std::this_thread::yield();
  });
  std::thread poster([&] { queue().post([] {}); });
  while (!entered) std::this_thread::yield();
  std::thread replacer([&] {
    queue().setWakeUpHandler(nullptr);
    replaced = true;
  });
  for (int i = 0; i < 1000; ++i) {
    ASSERT_FALSE(replaced.load());
    std::this_thread::yield();
  }
  release = true;
  replacer.join();
  poster.join();
  EXPECT_TRUE(replaced);
  queue().post([] {});
  EXPECT_EQ(calls.load(), 1);
}

// A host loop on this thread (poll on the descriptor, sleeping no longer than the next timer) while other threads
// post tasks and timers: nothing is lost, per-producer order holds, every task runs on this thread.
TEST_F(HostLoopTest, PollLoopWithProducersOnOtherThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  std::vector<std::vector<int>> seen(kThreads);
  int timersFired = 0;
  int tasksRun = 0;
  int lostWakeUps = 0;
  bool offMain = false;
  std::atomic<int> handlerCalls{0};
  queue().setWakeUpHandler([&] { ++handlerCalls; });

  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        queue().post([&, t, i] {
          if (!isMainThread()) offMain = true;
          seen[t].push_back(i);
          ++tasksRun;
        });
        if (i % 100 == 0) queue().postAfter(std::chrono::milliseconds(i / 50), [&] { ++timersFired; });
      }
    });
  }

  auto done = [&] {
    if (timersFired != kThreads * 3) return false;
    for (auto& s : seen)
      if (s.size() != static_cast<size_t>(kPerThread)) return false;
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    const auto next = queue().timeUntilNextTimer();
    const int timeoutMs = next ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next).count()) : 1000;
    const bool woke = readable(queue().wakeUpFd(), timeoutMs);
    const int before = tasksRun;
    queue().runDue();
    // Slept the full time with no timer pending, yet there was a task to run: its post did not wake us.
    if (!woke && !next && tasksRun != before) ++lostWakeUps;
  }
  for (auto& p : producers) p.join();
  ASSERT_TRUE(done());
  EXPECT_EQ(lostWakeUps, 0);
  EXPECT_FALSE(offMain);
  EXPECT_GE(handlerCalls.load(), kThreads * kPerThread);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

}  // namespace
}  // namespace pelora::platform
