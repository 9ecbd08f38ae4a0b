// The host application's window, and waiting for the kit's challenge screens in the container presented over it.
// For the screen and end-to-end tests.
#pragma once

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pelora::testsupport {

// A key, visible window on a newly connected scene, showing `root`.
inline std::shared_ptr<platform::Window> openHostWindow(const std::shared_ptr<platform::ViewController>& root) {
  auto scene = std::make_shared<platform::WindowScene>();
  platform::Application::shared().connectScene(scene);
  auto window = platform::Window::make();
  window->setWindowScene(scene);
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  return window;
}

// The container `root` presents (empty when it presents none, or something else).
inline std::shared_ptr<platform::NavigationController> presentedContainer(
    const std::shared_ptr<platform::ViewController>& root) {
  return std::dynamic_pointer_cast<platform::NavigationController>(root->presentedViewController());
}

// Runs the main loop until the container over `root` is fully presented and shows a screen of type S, other than
// `previous`, with its CRes laid out; empty (and a test failure) when none shows within `timeout`.
template <class S>
std::shared_ptr<S> waitForScreen(const std::shared_ptr<platform::ViewController>& root,
                                 const std::shared_ptr<PLBaseViewController>& previous,
                                 std::chrono::milliseconds timeout) {
  std::shared_ptr<S> found;
  platform::MainQueue::shared().runUntil(
      [&] {
        auto nav = presentedContainer(root);
        if (!nav || nav->isBeingPresented()) return false;
        auto top = std::dynamic_pointer_cast<S>(nav->topViewController());
        if (!top || top == previous || !top->isViewLoaded() || !top->challengeType()) return false;
        found = top;
        return true;
      },
      timeout);
  EXPECT_TRUE(found) << "no screen of the expected kind was shown";
  return found;
}

}  // namespace pelora::testsupport
