/*
 * Shows a root controller's view in a window and tracks which windows belong to which scene.
 * Scenes list their windows and the application lists its scenes, so Application::windows() finds
 * a window only through a connected scene.
 */
#include "platform/ui/Window.h"

#include "platform/testing/PlatformTesting.h"

#include <algorithm>

#include "platform/ui/Screen.h"

namespace pelora::platform {

Window::Window(Rect frame) : View(frame) { setHidden(true); }

std::shared_ptr<Window> Window::make() { return std::make_shared<Window>(Screen::main().bounds()); }

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (root_) {
    // Uses viewIfLoaded() so that replacing a controller never loads its view, and leaves the view
    // alone if it has since moved elsewhere.
    if (auto v = root_->viewIfLoaded(); v && v->superview().get() == this) v->removeFromSuperview();
  }
  root_ = std::move(controller);
  if (root_) {
    auto v = root_->view();
    v->setFrame(bounds());
    addSubview(v);
  }
}

// Clears the key flag across the scene first, leaving one key window there. Without a scene, other
// windows keep their flag.
void Window::makeKeyAndVisible() {
  if (auto scene = windowScene()) {
    for (auto& w : scene->windows()) w->key_ = false;
  }
  key_ = true;
  setHidden(false);
}

// Leaves the old scene's list before joining the new one; null only detaches.
void Window::setWindowScene(const std::shared_ptr<WindowScene>& scene) {
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  if (auto old = windowScene()) {
    std::erase(old->windows_, self);
  }
  scene_ = scene;
  if (scene) scene->windows_.push_back(self);
}

std::shared_ptr<Window> Window::of(const std::shared_ptr<View>& view) {
  auto v = view;
  while (v && v->superview()) v = v->superview();
  return std::dynamic_pointer_cast<Window>(v);
}

Application& Application::shared() {
  static Application app;
  return app;
}

std::vector<std::shared_ptr<Scene>> Application::connectedScenes() const { return scenes_; }

void Application::connectScene(std::shared_ptr<Scene> scene) {
  if (scene && std::find(scenes_.begin(), scenes_.end(), scene) == scenes_.end()) scenes_.push_back(std::move(scene));
}

void Application::disconnectScene(const std::shared_ptr<Scene>& scene) { std::erase(scenes_, scene); }

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> all;
  for (auto& s : scenes_) {
    if (auto ws = std::dynamic_pointer_cast<WindowScene>(s)) {
      auto w = ws->windows();
      all.insert(all.end(), w.begin(), w.end());
    }
  }
  return all;
}

void resetApplicationForTesting() {
  Application& app = Application::shared();
  // connectedScenes() returns a copy, so disconnecting inside the loop does not disturb it.
  for (const auto& scene : app.connectedScenes()) app.disconnectScene(scene);
  app.setApplicationState(Application::State::active);
}

}  // namespace pelora::platform
