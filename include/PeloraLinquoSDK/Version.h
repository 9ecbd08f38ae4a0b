#pragma once

namespace pelora {
// The kit's version, as reported by PeloraLinquo::sdkVersion.
inline constexpr const char* kSdkVersion = "1.1.2";
}  // namespace pelora
