#pragma once
// Test-only view into SecretBytes' release path.

#include <cstddef>
#include <cstdint>

namespace pelora {

// Called with every block a SecretBytes releases, just before it is wiped (nullptr: none). Tests use it to check that
// a value went through the wiping path; the hook must not allocate secret bytes itself.
using SecretReleaseHook = void (*)(const std::uint8_t* block, std::size_t size);
void setSecretReleaseHookForTesting(SecretReleaseHook hook);

}  // namespace pelora
