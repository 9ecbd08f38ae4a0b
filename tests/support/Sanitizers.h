// Whether this build runs under a sanitizer. Their shadow memory and quarantine make a process's memory figures
// meaningless, so limits on peak memory hold for plain builds only.
#pragma once

namespace pelora::testsupport {

// Also a macro, for code that a sanitizer's own allocator rules out (a replaced operator delete).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELORA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELORA_SANITIZED 1
#endif
#endif
#ifndef PELORA_SANITIZED
#define PELORA_SANITIZED 0
#endif
inline constexpr bool kSanitized = PELORA_SANITIZED != 0;

// A peak-memory limit in KB: as given in a plain build, no limit under a sanitizer.
constexpr long peakLimitKb(long plainKb) { return kSanitized ? (1L << 40) : plainKb; }

}  // namespace pelora::testsupport
