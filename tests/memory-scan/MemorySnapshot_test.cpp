// The card memory scan (tests/support/CardMemoryScan.h) on this very process: a CVV left in memory is found wherever
// it lies, and a pointer whose bytes happen to read as the same digits is not taken for a copy.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/CardMemoryScan.h"
#include "tests/support/Sanitizers.h"

namespace pelora::testsupport {
namespace {

// Two pages at an address whose little-endian bytes are 00 00 '1' '4' '7' <top> 00 00, so "147" stands between
// non-digits in the bytes of any pointer to the first page. Only the first page stays mapped: a pointer to the
// second has the same digits but points nowhere.
class PageWithDigitsInItsAddress {
 public:
  PageWithDigitsInItsAddress() {
    const std::uintptr_t digits = std::uintptr_t{'1'} << 16 | std::uintptr_t{'4'} << 24 | std::uintptr_t{'7'} << 32;
    for (std::uintptr_t top = 0x10; top < 0x80 && base_ == nullptr; ++top) {
      if (top >= '0' && top <= '9') continue;
      void* want = reinterpret_cast<void*>(top << 40 | digits);
      // Read-only on purpose: the scan reads only writable mappings, yet a pointer into any mapping is an address.
      void* got = ::mmap(want, 2 * pageSize_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (got == MAP_FAILED) continue;
      if (got != want) {
        ::munmap(got, 2 * pageSize_);
        continue;
      }
      base_ = static_cast<char*>(got);
      ::munmap(base_ + pageSize_, pageSize_);
    }
  }
  ~PageWithDigitsInItsAddress() {
    if (base_ != nullptr) ::munmap(base_, pageSize_);
  }
  PageWithDigitsInItsAddress(const PageWithDigitsInItsAddress&) = delete;
  PageWithDigitsInItsAddress& operator=(const PageWithDigitsInItsAddress&) = delete;

  bool mapped() const { return base_ != nullptr; }
  std::uint64_t pointer() const { return reinterpret_cast<std::uintptr_t>(base_); }
  std::uint64_t pointerPastIt() const { return pointer() + pageSize_; }

 private:
  const size_t pageSize_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  char* base_ = nullptr;
};

TEST(MemorySnapshot, FindsAPlantedCvvButNotTheDigitsInAPointer) {
  // A sanitizer's shadow memory is terabytes of writable mappings, too much to read.
  if (kSanitized) GTEST_SKIP() << "the memory scan runs in plain builds only (sanitizer shadow memory)";
  const PageWithDigitsInItsAddress page;
  ASSERT_TRUE(page.mapped()) << "no address with the digits in its bytes could be mapped";

  // Aligned words on the heap, a zero word between the cases.
  std::vector<std::uint64_t> words(10, 0);
  char* bytes = reinterpret_cast<char*>(words.data());
  const std::string text = "number 147 here";  // its digits straddle two words
  std::memcpy(bytes + 8, text.data(), text.size());
  std::memcpy(bytes + 40, "147", 3);  // a short string's buffer, at an aligned address
  words[7] = page.pointer();
  words[9] = page.pointerPastIt();
  ASSERT_EQ(std::memcmp(bytes + 58, "147", 3), 0) << "the pointer's bytes do not read as the digits";
  ASSERT_EQ(std::memcmp(bytes + 74, "147", 3), 0);

  struct Case {
    const char* what;
    size_t at;  // where the digits start in `words`
    bool isCopy;
  };
  const Case cases[] = {
      {"in a text", 8 + 7, true},
      {"alone at an aligned address", 40, true},
      {"in a pointer into the process's mappings", 58, false},
      {"in a word that points into no mapping", 74, true},
  };
  // The stores must be in memory before the scan reads it.
  asm volatile("" : : "r"(bytes) : "memory");
  const auto hits = MemorySnapshot(::getpid()).find("147", true);
  for (const auto& c : cases) {
    const auto address = reinterpret_cast<std::uintptr_t>(bytes + c.at);
    const bool found = std::any_of(hits.begin(), hits.end(), [&](const MemoryHit& h) { return h.address == address; });
    EXPECT_EQ(found, c.isCopy) << "the CVV " << c.what << (found ? " was reported" : " was not found");
  }
}

}  // namespace
}  // namespace pelora::testsupport
