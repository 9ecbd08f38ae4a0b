#include "PeloraLinquoSDK/jose/internal/SpareBuffers.h"

#include <array>
#include <mutex>

namespace pelora::jose_internal {

namespace {

struct Spares {
  std::mutex lock;
  std::array<Bytes, kKeptBuffers> kept;
};

// Never destroyed: a JWE may be freed during the program's exit, after static objects are gone.
Spares& spares() {
  static Spares* const instance = new Spares;
  return *instance;
}

}  // namespace

Bytes takeBuffer(std::size_t size) {
  Bytes out;
  if (size >= kMinKeptBuffer) {
    Spares& s = spares();
    std::lock_guard<std::mutex> hold(s.lock);
    // The smallest kept buffer that holds `size`, so a larger one stays for a larger request.
    Bytes* best = nullptr;
    for (Bytes& b : s.kept) {
      if (b.capacity() >= size && (!best || b.capacity() < best->capacity())) best = &b;
    }
    if (best) out = std::move(*best);
  }
  // A kept buffer already holds at least as many bytes as it is asked for more often than not (the same sizes come
  // back): resizing it down writes nothing.
  out.resize(size);
  return out;
}

void giveBackBuffer(Bytes& buffer) noexcept {
  Bytes freed = std::move(buffer);
  buffer = Bytes();
  const std::size_t capacity = freed.capacity();
  if (capacity < kMinKeptBuffer || capacity > kMaxKeptBuffer) return;
  Spares& s = spares();
  std::lock_guard<std::mutex> hold(s.lock);
  // An empty place, or else the smallest kept buffer when this one is larger (it then goes in its place).
  Bytes* slot = &s.kept[0];
  for (Bytes& b : s.kept) {
    if (b.capacity() < slot->capacity()) slot = &b;
  }
  if (slot->capacity() < capacity) std::swap(*slot, freed);
  // The buffer not kept is freed once the lock is let go.
}

}  // namespace pelora::jose_internal
