#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/jose/Bytes.h"

namespace pelora {

namespace secret_detail {
// Overwrites a block that held secret bytes in a way the compiler can't drop. Called for every block a SecretBytes
// gives back, whether it goes because the value is destroyed, reassigned, moved over or grows.
PELORA_EXPORT void releaseSecretBlock(void* block, std::size_t size) noexcept;
}  // namespace secret_detail

// Hands out plain heap blocks and wipes each one before it is freed, so no reallocation, move or early exit can
// leave a copy of a key behind.
template <class T>
struct PELORA_EXPORT CleansingAllocator {
  using value_type = T;
  CleansingAllocator() = default;
  template <class U>
  CleansingAllocator(const CleansingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    secret_detail::releaseSecretBlock(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const CleansingAllocator<U>&) const noexcept {
    return true;
  }
};

// Secret bytes: keys, shared secrets, derived blocks, content keys, plaintext challenge requests. A plain byte vector
// whose memory is wiped whenever it is released. Made from Bytes implicitly (the copy then lives in wiping memory);
// turning it back into Bytes is always spelled out (toBytes), so a secret is never copied out by accident.
class PELORA_EXPORT SecretBytes : public std::vector<std::uint8_t, CleansingAllocator<std::uint8_t>> {
 public:
  using Base = std::vector<std::uint8_t, CleansingAllocator<std::uint8_t>>;
  using Base::Base;
  SecretBytes() = default;
  SecretBytes(const Bytes& bytes) : Base(bytes.begin(), bytes.end()) {}  // NOLINT: implicit on purpose
  explicit SecretBytes(ByteView bytes) : Base(bytes.begin(), bytes.end()) {}

  // A plain (non-wiping) copy, for a value that leaves the kit.
  Bytes toBytes() const { return Bytes(begin(), end()); }
};

inline bool operator==(const SecretBytes& a, const Bytes& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace pelora
