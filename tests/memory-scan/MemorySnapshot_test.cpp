// The card memory scan (tests/support/CardMemoryScan.h) on this very process: a CVV left in memory is found wherever
// it lies, and the same digits inside a pointer, a freed block's list link or an identifier's text are not taken for
// a copy.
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

const std::uintptr_t kPageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));

// A page mapped at `address` (page-aligned) when nothing else is there. Read-only on purpose: the scan reads only
// writable mappings, yet a pointer into any mapping is an address.
class PageAt {
 public:
  explicit PageAt(std::uintptr_t address) {
    void* want = reinterpret_cast<void*>(address);
    void* got = ::mmap(want, kPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED) return;
    if (got != want) {
      ::munmap(got, kPageSize);
      return;
    }
    base_ = address;
  }
  ~PageAt() {
    if (base_ != 0) ::munmap(reinterpret_cast<void*>(base_), kPageSize);
  }
  PageAt(const PageAt&) = delete;
  PageAt& operator=(const PageAt&) = delete;
  bool mapped() const { return base_ != 0; }

 private:
  std::uintptr_t base_ = 0;
};

// A word whose little-endian bytes are 00 '1' '4' '7' '9' <top> 00 00: "1479" stands between non-digits in it.
std::uint64_t wordWithTheDigits(std::uint64_t top) {
  return top << 40 | std::uint64_t{'9'} << 32 | std::uint64_t{'7'} << 24 | std::uint64_t{'4'} << 16 |
         std::uint64_t{'1'} << 8;
}

bool isDigit(std::uint64_t byte) { return byte >= '0' && byte <= '9'; }

TEST(MemorySnapshot, FindsAPlantedCvvButNotTheDigitsOfAddressesOrIdentifiers) {
  // A sanitizer's shadow memory is terabytes of writable mappings, too much to read.
  if (kSanitized) GTEST_SKIP() << "the memory scan runs in plain builds only (sanitizer shadow memory)";

  // Aligned words on the heap, zero words between the cases.
  std::vector<std::uint64_t> words(32, 0);
  char* bytes = reinterpret_cast<char*>(words.data());
  const auto wordAddress = [&](size_t i) { return reinterpret_cast<std::uintptr_t>(&words[i]); };

  // A pointer whose bytes hold the digits, into a page mapped for it; the same digits in a word that points nowhere.
  std::unique_ptr<PageAt> pointedTo;
  std::uint64_t pointer = 0, pointingNowhere = 0, top = 0x10;
  for (; top < 0x80 && !pointedTo; ++top) {
    if (isDigit(top) || isDigit(top + 1)) continue;
    auto page = std::make_unique<PageAt>(wordWithTheDigits(top) & ~(kPageSize - 1));
    PageAt past(wordWithTheDigits(top + 1) & ~(kPageSize - 1));  // free: mapped here a moment, then let go
    if (!page->mapped() || !past.mapped()) continue;
    pointedTo = std::move(page);
    pointer = wordWithTheDigits(top);
    pointingNowhere = wordWithTheDigits(top + 1);
  }
  ASSERT_TRUE(pointedTo) << "no address with the digits in its bytes could be mapped";

  // A freed block's list link as the allocator keeps it: the pointer XORed with the link's own address shifted by a
  // page. The link's bytes hold the digits; what it stands for lies in a page mapped for it.
  const size_t linkAt = 20;
  std::unique_ptr<PageAt> linkedTo;
  std::uint64_t link = 0;
  for (++top; top < 0x80 && !linkedTo; ++top) {  // past the tops of the two words above
    if (isDigit(top)) continue;
    const std::uint64_t candidate = wordWithTheDigits(top);
    auto page = std::make_unique<PageAt>((candidate ^ (wordAddress(linkAt) >> 12)) & ~(kPageSize - 1));
    PageAt itself(candidate & ~(kPageSize - 1));  // the link itself points nowhere
    if (!page->mapped() || !itself.mapped()) continue;
    linkedTo = std::move(page);
    link = candidate;
  }
  ASSERT_TRUE(linkedTo) << "no list link with the digits in its bytes could be made";

  const std::string text = "number 1479 here";  // its digits straddle two words
  std::memcpy(bytes + 8, text.data(), text.size());
  std::memcpy(bytes + 40, "1479", 4);  // a short string's buffer, at an aligned address
  words[7] = pointer;
  words[9] = pointingNowhere;
  // A short string's buffer whose tail still holds the upper bytes of an address it held before.
  words[11] = wordAddress(0) & 0xFFFFFF0000000000u;
  std::memcpy(&words[11], "1479", 5);
  const std::string uuid = "5cdee6d0-a416-4f2e-1479-eaeb2ab747fb";
  std::memcpy(bytes + 8 * 13, uuid.data(), uuid.size());
  const std::string dashed = "cvv-1479 kept";  // a dash beside it, in no identifier
  std::memcpy(bytes + 8 * 18 + 1, dashed.data(), dashed.size());
  words[linkAt] = link;

  struct Case {
    const char* what;
    size_t at;  // where the digits start in `words`
    bool isCopy;
  };
  const Case cases[] = {
      {"in a text", 8 + 7, true},
      {"alone at an aligned address", 40, true},
      {"in a pointer into the process's mappings", 8 * 7 + 1, false},
      {"in a word that points into no mapping", 8 * 9 + 1, true},
      {"in a short string's buffer with an old address's bytes after it", 8 * 11, true},
      {"in a UUID's text", 8 * 13 + 19, false},
      {"after a dash in a text", 8 * 18 + 5, true},
      {"in a freed block's list link", 8 * linkAt + 1, false},
  };
  for (const auto& c : cases) ASSERT_EQ(std::memcmp(bytes + c.at, "1479", 4), 0) << c.what;
  // The stores must be in memory before the scan reads it.
  asm volatile("" : : "r"(bytes) : "memory");
  const MemorySnapshot snapshot(::getpid());
  const auto hits = snapshot.find("1479", true);
  for (const auto& c : cases) {
    const auto address = reinterpret_cast<std::uintptr_t>(bytes + c.at);
    const bool found = std::any_of(hits.begin(), hits.end(), [&](const MemoryHit& h) { return h.address == address; });
    EXPECT_EQ(found, c.isCopy) << "the CVV " << c.what << (found ? " was reported" : " was not found");
  }
  // The pick's and the decoy count's one-pass reading agrees with the search.
  EXPECT_TRUE(snapshot.numbers(4).contains("1479"));
}

}  // namespace
}  // namespace pelora::testsupport
