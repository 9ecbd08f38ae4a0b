/*
 * Finds the view controller at the top of what the user sees, for payment screens to be presented
 * from. It takes the root of the active scene's key window and follows the chain of presented
 * controllers, giving null if there is no such window or root.
 */
#include "PeloraLinquoSDK/flow/PLUIOwner.h"

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pelora {
namespace {

// The key window of the first foreground-active window scene, in the application's scene order.
std::shared_ptr<platform::Window> foregroundKeyWindow() {
  for (const auto& scene : platform::Application::shared().connectedScenes()) {
    if (scene->activationState() != platform::Scene::ActivationState::foregroundActive) continue;
    auto windowScene = std::dynamic_pointer_cast<platform::WindowScene>(scene);
    if (!windowScene) continue;
    for (const auto& window : windowScene->windows()) {
      if (window->isKeyWindow()) return window;
    }
    // The first active window scene decides alone: if it has no key window, later scenes are not
    // tried.
    return nullptr;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<platform::ViewController> PLApplicationOwner::getPLUIOwnerViewController() const {
  auto window = foregroundKeyWindow();
  if (!window) return nullptr;
  auto controller = window->rootViewController();
  // If A presents B and B presents C, this stops at C, which is free to present another screen.
  while (controller) {
    auto presented = controller->presentedViewController();
    if (!presented) break;
    controller = presented;
  }
  return controller;
}

}  // namespace pelora
