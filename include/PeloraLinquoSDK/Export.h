// Marks the kit's host-facing classes and functions. A shared build hides every other symbol.
#pragma once

#if defined(PELORA_SHARED_BUILD)
#define PELORA_EXPORT __attribute__((visibility("default")))
#else
#define PELORA_EXPORT
#endif
