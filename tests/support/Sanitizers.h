// Whether this build runs under a sanitizer. Their shadow memory and quarantine make a process's memory figures
// meaningless, so limits on peak memory hold for plain builds only.
#pragma once

namespace pelora::testsupport {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// A peak-memory limit in KB: as given in a plain build, no limit under a sanitizer.
constexpr long peakLimitKb(long plainKb) { return kSanitized ? (1L << 40) : plainKb; }

}  // namespace pelora::testsupport
