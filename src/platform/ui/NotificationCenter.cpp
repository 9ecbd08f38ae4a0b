#include "platform/ui/NotificationCenter.h"

#include <algorithm>

namespace pelora::platform {

NotificationCenter& NotificationCenter::shared() {
  static NotificationCenter* center = new NotificationCenter();  // never destroyed: tokens may outlive statics
  return *center;
}

NotificationCenter::Observer::~Observer() {
  if (center_) center_->remove(id_);
}

std::unique_ptr<NotificationCenter::Observer> NotificationCenter::addObserver(const std::string& name,
                                                                             Handler handler) {
  std::lock_guard lock(mutex_);
  uint64_t id = nextId_++;
  entries_.push_back({id, name, std::make_shared<Handler>(std::move(handler))});
  return std::unique_ptr<Observer>(new Observer(this, id));
}

void NotificationCenter::remove(uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

bool NotificationCenter::isRegistered(uint64_t id) const {
  return std::any_of(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
}

size_t NotificationCenter::observerCount(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return size_t(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; }));
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::pair<uint64_t, std::shared_ptr<Handler>>> targets;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
      if (e.name == notification.name) targets.emplace_back(e.id, e.handler);
  }
  for (auto& [id, handler] : targets) {
    // Held while the handler runs so that removal from another thread waits for it to finish; the lock is
    // recursive, so a handler may add or remove observers itself.
    std::lock_guard lock(mutex_);
    if (!isRegistered(id)) continue;
    if (*handler) (*handler)(notification);
  }
}

}  // namespace pelora::platform
