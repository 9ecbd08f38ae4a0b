// A map that keeps at most a fixed number of entries, dropping the oldest-inserted one first: the sandbox's memory
// of payments, sessions and challenges stays bounded however long it runs, while a payment in progress (always
// among the newest entries) is never dropped. Not thread-safe; its owner locks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <utility>

namespace pelora::sandbox {

template <class Key, class Value>
class BoundedMap {
 public:
  using Map = std::map<Key, Value>;
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;

  explicit BoundedMap(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

  iterator find(const Key& key) { return map_.find(key); }
  const_iterator find(const Key& key) const { return map_.find(key); }
  iterator begin() { return map_.begin(); }
  iterator end() { return map_.end(); }
  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }
  std::size_t count(const Key& key) const { return map_.count(key); }
  std::size_t size() const { return map_.size(); }
  std::size_t capacity() const { return capacity_; }

  Value& operator[](const Key& key) { return emplace(key, Value{}).first->second; }

  // Inserts when the key is new (which may drop the oldest entry); an existing entry is left as it is.
  std::pair<iterator, bool> emplace(const Key& key, Value value) {
    auto found = map_.find(key);
    if (found != map_.end()) return {found, false};
    auto it = map_.emplace(key, std::move(value)).first;
    order_.push_back(key);
    while (map_.size() > capacity_) {
      map_.erase(order_.front());
      order_.pop_front();
    }
    return {it, true};
  }

  void erase(iterator it) {
    order_.erase(std::find(order_.begin(), order_.end(), it->first));
    map_.erase(it);
  }

  void clear() {
    map_.clear();
    order_.clear();
  }

 private:
  std::size_t capacity_;
  Map map_;
  std::deque<Key> order_;  // keys in insertion order, the oldest first
};

}  // namespace pelora::sandbox
