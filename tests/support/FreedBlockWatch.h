// What a test program gives back through operator delete, looked into: while a watch is on, every freed block is
// searched for the watched texts before it goes back to malloc (a block freed unwiped keeps its bytes until malloc
// hands it out again). The replaced operator delete is in FreedBlockWatchHook.h, which one source file of the program
// includes. A sanitizer's allocator must see its own operator delete: there is none under one, and available() is
// false.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/Sanitizers.h"

namespace pelora::testsupport {

class FreedBlockWatch {
 public:
  // Starts watching for `texts`, which the caller keeps (one watch at a time).
  explicit FreedBlockWatch(std::vector<std::string_view> texts) : texts_(std::move(texts)) { current_.store(this); }
  ~FreedBlockWatch() { stop(); }
  FreedBlockWatch(const FreedBlockWatch&) = delete;
  FreedBlockWatch& operator=(const FreedBlockWatch&) = delete;

  // Ends the watch once no other thread is still looking into a block.
  void stop() {
    FreedBlockWatch* self = this;
    current_.compare_exchange_strong(self, nullptr);
    while (looking_.load() > 0) std::this_thread::yield();
  }
  // How many freed blocks held one of the texts.
  int plainBlocks() const { return found_.load(); }

  static constexpr bool available() { return !kSanitized; }

  // Called by the replaced operator delete with each block it frees.
  static void look(const void* block, std::size_t size) noexcept {
    looking_.fetch_add(1);
    if (FreedBlockWatch* watch = current_.load(); watch && block) {
      const std::string_view bytes(static_cast<const char*>(block), size);
      for (const auto& text : watch->texts_) {
        if (bytes.find(text) != std::string_view::npos) {
          watch->found_.fetch_add(1);
          break;
        }
      }
    }
    looking_.fetch_sub(1);
  }

 private:
  std::vector<std::string_view> texts_;
  std::atomic<int> found_{0};
  static inline std::atomic<FreedBlockWatch*> current_{nullptr};
  static inline std::atomic<int> looking_{0};
};

}  // namespace pelora::testsupport
