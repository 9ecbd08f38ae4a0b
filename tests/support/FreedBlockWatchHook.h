// The replaced operator delete behind FreedBlockWatch: include this in exactly one source file of a test program.
// (Not in the support library: an archive member that defines operator delete would be linked into every program.)
// The other forms (arrays, sized arrays) end in these two.
#pragma once

#include <malloc.h>

#include <cstdlib>
#include <new>

#include "tests/support/FreedBlockWatch.h"

#if !PELORA_SANITIZED
// Not inlined: a caller that sees free() behind its delete would take the pair for a mismatch.
__attribute__((noinline)) void operator delete(void* block) noexcept {
  if (block) pelora::testsupport::FreedBlockWatch::look(block, malloc_usable_size(block));
  std::free(block);
}
__attribute__((noinline)) void operator delete(void* block, std::size_t size) noexcept {
  if (block) pelora::testsupport::FreedBlockWatch::look(block, size);
  std::free(block);
}
#endif
