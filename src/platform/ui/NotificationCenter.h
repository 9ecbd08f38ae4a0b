// Application notifications (foreground/background, keyboard, orientation) with scoped observers.
//
// addObserver returns a token; the observer is removed when the token is destroyed, so an observer stored in its
// owner ends with the owner. Posting calls the observers of that name synchronously, on the posting thread, in the
// order they were added; an observer removed during a post is not called after its removal. Safe from any thread.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace pelora::platform {

struct Notification {
  std::string name;
  std::map<std::string, std::any> userInfo;

  // The value under `key` when it holds a T.
  template <typename T>
  std::optional<T> value(const std::string& key) const {
    auto it = userInfo.find(key);
    if (it == userInfo.end()) return std::nullopt;
    if (const T* v = std::any_cast<T>(&it->second)) return *v;
    return std::nullopt;
  }
};

namespace notifications {
inline constexpr const char* applicationWillResignActive = "ApplicationWillResignActive";
inline constexpr const char* applicationDidEnterBackground = "ApplicationDidEnterBackground";
inline constexpr const char* applicationWillEnterForeground = "ApplicationWillEnterForeground";
inline constexpr const char* applicationDidBecomeActive = "ApplicationDidBecomeActive";
inline constexpr const char* keyboardWillShow = "KeyboardWillShow";
inline constexpr const char* keyboardWillHide = "KeyboardWillHide";
inline constexpr const char* keyboardWillChangeFrame = "KeyboardWillChangeFrame";
inline constexpr const char* orientationDidChange = "DeviceOrientationDidChange";
// userInfo key of the keyboard notifications: the keyboard's end frame, a Rect.
inline constexpr const char* keyboardFrameEndUserInfoKey = "KeyboardFrameEnd";
}  // namespace notifications

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  // Removes its observer when destroyed (from any thread; after the destructor returns the handler is not
  // started again). The centre must outlive its tokens; the shared one is never destroyed.
  class Observer {
   public:
    ~Observer();
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

   private:
    friend class NotificationCenter;
    Observer(NotificationCenter* center, uint64_t id) : center_(center), id_(id) {}
    NotificationCenter* center_;
    uint64_t id_;
  };

  static NotificationCenter& shared();
  NotificationCenter() = default;

  // Keep the token as long as the handler should run. The handler should not own the token's owner.
  [[nodiscard]] std::unique_ptr<Observer> addObserver(const std::string& name, Handler handler);
  void post(const Notification& notification);
  void post(const std::string& name) { post(Notification{name, {}}); }
  size_t observerCount(const std::string& name) const;

 private:
  struct Entry {
    uint64_t id;
    std::string name;
    std::shared_ptr<Handler> handler;
  };
  void remove(uint64_t id);
  bool isRegistered(uint64_t id) const;

  mutable std::recursive_mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t nextId_ = 1;
};

}  // namespace pelora::platform
