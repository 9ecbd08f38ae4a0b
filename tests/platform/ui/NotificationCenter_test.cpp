/*
 * Checks the notification centre with handlers that write into captured locals. addObserver hands
 * back a token and the registration lasts as long as that token, so each test keeps its tokens in
 * variables for as long as it expects calls. Tests that post through UIDriver register on the
 * shared centre, where the driver's posts arrive; those on ordering and threads use a local
 * centre, so no other observers can take part.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora::platform {
namespace {

// A screen-like owner that keeps its observer tokens.
struct Owner {
  // The handler captures the pointer by value and not the Owner, so the int it points to has to
  // outlive the token.
  explicit Owner(int* count) {
    token = NotificationCenter::shared().addObserver(notifications::applicationWillEnterForeground,
                                                     [count](const Notification&) { ++*count; });
  }
  // Destroying the Owner destroys this token, and that alone unregisters the handler; no
  // destructor is needed.
  std::unique_ptr<NotificationCenter::Observer> token;
};

TEST(NotificationCenter, ObserversEndWithTheirOwner) {
  int count = 0;
  auto owner = std::make_unique<Owner>(&count);
  UIDriver::postAppNotification(notifications::applicationWillEnterForeground);
  EXPECT_EQ(count, 1);
  owner.reset();
  UIDriver::postAppNotification(notifications::applicationWillEnterForeground);
  EXPECT_EQ(count, 1);
  // A zero here shows that the entry itself is gone, not just skipped. It also requires that no
  // other live observer in the process uses this name.
  EXPECT_EQ(NotificationCenter::shared().observerCount(notifications::applicationWillEnterForeground), 0u);
}

TEST(NotificationCenter, OrderNamesAndRemovalDuringAPost) {
  NotificationCenter center;
  std::vector<std::string> calls;
  // Declared ahead of the first handler, which captures it by reference, and filled only after
  // that handler is registered.
  std::unique_ptr<NotificationCenter::Observer> second;
  auto first = center.addObserver("n", [&](const Notification&) {
    calls.push_back("first");
    second.reset();  // the one after it must not run any more
  });
  second = center.addObserver("n", [&](const Notification&) { calls.push_back("second"); });
  auto other = center.addObserver("other", [&](const Notification&) { calls.push_back("other"); });
  // Handlers run in the order they were added: the first one drops the second while the post is
  // under way, and the third listens to another name, so one entry remains.
  center.post("n");
  EXPECT_EQ(calls, std::vector<std::string>{"first"});
}

TEST(NotificationCenter, KeyboardFrameTravelsInUserInfo) {
  std::optional<Rect> frame;
  bool hidden = false;
  auto show = NotificationCenter::shared().addObserver(
      notifications::keyboardWillChangeFrame,
      [&](const Notification& n) { frame = n.value<Rect>(notifications::keyboardFrameEndUserInfoKey); });
  auto hide = NotificationCenter::shared().addObserver(notifications::keyboardWillHide,
                                                       [&](const Notification&) { hidden = true; });
  UIDriver::showKeyboard(Rect(0, 500, 375, 312));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->height(), 312);
  UIDriver::hideKeyboard();
  EXPECT_TRUE(hidden);
  // The key is present but holds an int, so asking for a Rect gives an empty result, not a
  // conversion or an exception.
  Notification wrongType{"x", {{notifications::keyboardFrameEndUserInfoKey, 5}}};
  EXPECT_FALSE(wrongType.value<Rect>(notifications::keyboardFrameEndUserInfoKey));
}

TEST(NotificationCenter, RotationAndAppState) {
  int rotations = 0;
  auto token = NotificationCenter::shared().addObserver(notifications::orientationDidChange,
                                                        [&](const Notification&) { ++rotations; });
  UIDriver::rotate(DeviceOrientation::landscapeLeft);
  EXPECT_EQ(Screen::main().deviceOrientation(), DeviceOrientation::landscapeLeft);
  EXPECT_EQ(rotations, 1);
  UIDriver::postAppNotification(notifications::applicationDidEnterBackground);
  EXPECT_EQ(Application::shared().applicationState(), Application::State::background);
  UIDriver::postAppNotification(notifications::applicationDidBecomeActive);
  EXPECT_EQ(Application::shared().applicationState(), Application::State::active);
  // The main screen is shared by the whole process, so the rotation would otherwise carry over
  // into later tests.
  resetScreenForTesting();
}

TEST(NotificationCenter, RemovalFromAnotherThreadWaitsForARunningHandler) {
  NotificationCenter center;
  std::atomic<bool> inHandler{false}, release{false};
  std::atomic<int> afterRemoval{0};
  std::atomic<bool> removed{false};
  auto token = center.addObserver("n", [&](const Notification&) {
    inHandler = true;
    while (!release) std::this_thread::yield();
    // Counts a handler that is still running after the removal has returned, which is what the
    // wait must rule out.
    if (removed) ++afterRemoval;
  });
  std::thread poster([&] { center.post("n"); });
  while (!inHandler) std::this_thread::yield();
  // The removal blocks until the handler ends, so it needs its own thread: this one must stay free
  // to set release.
  std::thread remover([&] {
    token.reset();
    removed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(removed);  // still waiting for the handler
  release = true;
  poster.join();
  remover.join();
  EXPECT_EQ(afterRemoval, 0);
  center.post("n");
}

}  // namespace
}  // namespace pelora::platform
