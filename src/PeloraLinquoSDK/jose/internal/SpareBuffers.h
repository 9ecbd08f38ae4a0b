#pragma once
// Large public buffers (ciphertexts) kept from one JWE to the next.
//
// A buffer of a few hundred KiB or more is handed out by the allocator as fresh memory each time it is allocated
// again after a free: the allocator gives such blocks back to the system, and every page of the next one is a page
// fault. Encrypting or parsing one large JWE would then pay for its ciphertext twice, once to fault it in and once
// to fill it. The ciphertext of a JWE that goes away is kept here instead, and the next large ciphertext is made in
// it, so a large JWE costs one new buffer (the text or plaintext handed out) and no more.
// Only public bytes come here: nothing in a kept buffer is wiped.

#include <cstddef>

#include "PeloraLinquoSDK/jose/Bytes.h"

namespace pelora::jose_internal {

// A buffer of `size` bytes whose contents are unspecified (a kept one when one is large enough), any thread.
Bytes takeBuffer(std::size_t size);
// Keeps `buffer`'s memory for a later takeBuffer when it is large enough to be worth keeping and not too large to
// hold on to; otherwise frees it. Leaves `buffer` empty.
void giveBackBuffer(Bytes& buffer) noexcept;

// The size from which a buffer is kept, and the most kept at once (each at most kMaxKeptBuffer bytes).
inline constexpr std::size_t kMinKeptBuffer = 64 * 1024;
inline constexpr std::size_t kMaxKeptBuffer = 4 * 1024 * 1024;
inline constexpr std::size_t kKeptBuffers = 2;

}  // namespace pelora::jose_internal
