#include "PeloraLinquoSDK/jose/Bytes.h"

#include <openssl/crypto.h>

#include <atomic>

#include "PeloraLinquoSDK/jose/SecretBytes.h"
#include "PeloraLinquoSDK/jose/SecretBytesTesting.h"

namespace pelora {

namespace {
std::atomic<SecretReleaseHook> gReleaseHook{nullptr};
}  // namespace

void setSecretReleaseHookForTesting(SecretReleaseHook hook) { gReleaseHook.store(hook); }

namespace secret_detail {

void releaseSecretBlock(void* block, std::size_t size) noexcept {
  if (!block || size == 0) return;
  if (SecretReleaseHook hook = gReleaseHook.load(std::memory_order_relaxed)) {
    hook(static_cast<const std::uint8_t*>(block), size);
  }
  OPENSSL_cleanse(block, size);
}

}  // namespace secret_detail

Bytes bytesOf(std::string_view text) {
  // Same-typed pointers, so the copy is one memcpy rather than a loop converting char by char.
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return Bytes(p, p + text.size());
}

std::string textOf(ByteView bytes) { return std::string(textView(bytes)); }

}  // namespace pelora
