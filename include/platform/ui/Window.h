// Application windows and the scenes that hold them, and the application object that lists its scenes.
#pragma once

#include <memory>
#include <vector>

#include "PeloraLinquoSDK/Export.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace pelora::platform {

class WindowScene;

// A window: the root of a view tree, showing its root view controller's view.
class PELORA_EXPORT Window : public View {
 public:
  ViewKind kind() const override { return ViewKind::window; }
  explicit Window(Rect frame = {});
  static std::shared_ptr<Window> make();  // the size of the main screen

  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  // Shows the controller's view in the window, in place of the previous root's.
  void setRootViewController(std::shared_ptr<ViewController> controller);

  bool isKeyWindow() const { return key_; }
  // Becomes the key window of its scene (the others stop being key) and shows itself.
  void makeKeyAndVisible();
  void resignKeyWindow() { key_ = false; }

  std::shared_ptr<WindowScene> windowScene() const { return scene_.lock(); }
  // Moves the window into `scene` (none: out of any scene).
  void setWindowScene(const std::shared_ptr<WindowScene>& scene);

  // The window holding `view`'s tree, if any.
  static std::shared_ptr<Window> of(const std::shared_ptr<View>& view);

 private:
  friend class WindowScene;
  std::shared_ptr<ViewController> root_;
  std::weak_ptr<WindowScene> scene_;
  bool key_ = false;
};

class PELORA_EXPORT Scene {
 public:
  enum class ActivationState { unattached, foregroundActive, foregroundInactive, background };
  virtual ~Scene() = default;
  virtual bool isWindowScene() const { return false; }
  ActivationState activationState() const { return state_; }
  void setActivationState(ActivationState state) { state_ = state; }

 private:
  ActivationState state_ = ActivationState::foregroundActive;
};

class PELORA_EXPORT WindowScene : public Scene, public std::enable_shared_from_this<WindowScene> {
 public:
  bool isWindowScene() const override { return true; }
  // In the order they joined the scene.
  std::vector<std::shared_ptr<Window>> windows() const { return windows_; }

 private:
  friend class Window;
  std::vector<std::shared_ptr<Window>> windows_;  // the scene keeps its windows
};

// The application: its connected scenes (held until disconnected) and its state.
class PELORA_EXPORT Application {
 public:
  enum class State { active, inactive, background };
  static Application& shared();

  std::vector<std::shared_ptr<Scene>> connectedScenes() const;
  void connectScene(std::shared_ptr<Scene> scene);
  void disconnectScene(const std::shared_ptr<Scene>& scene);
  // Every window of every connected window scene.
  std::vector<std::shared_ptr<Window>> windows() const;

  State applicationState() const { return state_; }
  void setApplicationState(State state) { state_ = state; }

 private:
  Application() = default;
  std::vector<std::shared_ptr<Scene>> scenes_;
  State state_ = State::active;
};

}  // namespace pelora::platform
