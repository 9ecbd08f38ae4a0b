#include "tests/support/CardMemoryScan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace pelora::testsupport {
namespace {

// The shortest undashed hexadecimal text a number is taken to belong to.
constexpr size_t kHexTextLength = 8;

}  // namespace

bool writeLine(int fd, std::string_view line) {
  std::string text(line);
  text += '\n';
  const char* p = text.data();
  size_t left = text.size();
  bool written = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) {
      written = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  OPENSSL_cleanse(text.data(), text.size());
  return written;
}

bool Line::read(int fd) {
  clear();
  for (char c = 0; size_ + 1 < sizeof text_;) {
    if (::read(fd, &c, 1) <= 0) return false;
    if (c == '\n') return true;
    text_[size_++] = c;
  }
  return false;
}

void Line::clear() {
  OPENSSL_cleanse(text_, sizeof text_);
  size_ = 0;
}

std::optional<std::pair<int, int>> kitHostPipes(const char* environmentName) {
  const char* fds = std::getenv(environmentName);
  int in = -1, out = -1;
  if (fds == nullptr || std::sscanf(fds, "%d,%d", &in, &out) != 2) return std::nullopt;
  return std::make_pair(in, out);
}

KitHostProcess::KitHostProcess(const std::string& hostTest, const char* environmentName,
                               const std::vector<std::string>& extraEnvironment) {
  int toChild[2], fromChild[2];
  EXPECT_EQ(::pipe(toChild), 0);
  EXPECT_EQ(::pipe(fromChild), 0);
  in_ = fromChild[0];
  out_ = toChild[1];
  ::fcntl(in_, F_SETFD, FD_CLOEXEC);
  ::fcntl(out_, F_SETFD, FD_CLOEXEC);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(environmentName) + "=" + std::to_string(toChild[0]) + "," + std::to_string(fromChild[1]));
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + hostTest;
  char* argv[] = {self.data(), filter.data(), nullptr};
  EXPECT_EQ(::posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  ::close(toChild[0]);
  ::close(fromChild[1]);
}

KitHostProcess::~KitHostProcess() {
  writeLine(out_, "bye");
  ::close(out_);
  ::close(in_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the kit's host failed; its output is above";
}

bool KitHostProcess::expect(std::string_view word) {
  Line line;
  return line.read(in_) && line.view() == word;
}

MemorySnapshot::MemorySnapshot(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (mem < 0) {
    ADD_FAILURE() << "cannot read the kit process's memory";
    return;
  }
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, path;
    fields >> range >> perms >> offset >> dev >> inode;
    std::getline(fields >> std::ws, path);
    const auto dash = range.find('-');
    const std::uintptr_t from = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
    mappings_.emplace_back(from, to);
    if (perms.size() < 2 || perms[1] != 'w') continue;
    if (path.find("[vvar") != std::string::npos || path.find("[vsyscall]") != std::string::npos) continue;
    Region region{path.empty() ? "[anonymous]" : path, from, {}};
    region.bytes.resize(to - from);
    const ssize_t got = ::pread(mem, region.bytes.data(), region.bytes.size(), static_cast<off_t>(region.from));
    if (got <= 0) continue;
    region.bytes.resize(static_cast<size_t>(got));
    regions_.push_back(std::move(region));
  }
  ::close(mem);
  std::sort(mappings_.begin(), mappings_.end());
}

bool MemorySnapshot::pointsIntoAMapping(std::uintptr_t value) const {
  auto after = std::upper_bound(mappings_.begin(), mappings_.end(), value,
                                [](std::uintptr_t v, const auto& mapping) { return v < mapping.first; });
  return after != mappings_.begin() && value < std::prev(after)->second;
}

bool MemorySnapshot::isOwnNumber(const Region& r, size_t at, size_t size) const {
  const std::string_view region(r.bytes.data(), r.bytes.size());
  auto digit = [&](size_t i) { return i < region.size() && region[i] >= '0' && region[i] <= '9'; };
  if ((at > 0 && digit(at - 1)) || digit(at + size)) return false;
  // Part of a hexadecimal text (an identifier such as a UUID, a hash, an address written out): the gateway and the
  // kit make fresh ones on every payment, and freed memory keeps pieces of them. The text runs on through hex digits
  // and dashes; it is one when the number is a dash-separated group of it, or when it is long and holds a letter.
  auto hex = [&](size_t i) { return std::isxdigit(static_cast<unsigned char>(region[i])) || region[i] == '-'; };
  size_t from = at, to = at + size;
  while (from > 0 && hex(from - 1)) --from;
  while (to < region.size() && hex(to)) ++to;
  const bool dashBeside = (at > 0 && region[at - 1] == '-') || (at + size < region.size() && region[at + size] == '-');
  const bool letter =
      std::any_of(region.begin() + static_cast<std::ptrdiff_t>(from), region.begin() + static_cast<std::ptrdiff_t>(to),
                  [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
  if ((dashBeside && to - from > size + 1) || (letter && to - from >= kHexTextLength)) return false;
  // Regions start on a page, so a word aligned in the region is aligned in the process.
  const size_t word = at & ~(sizeof(std::uintptr_t) - 1);
  if (at + size > word + sizeof(std::uintptr_t) || word + sizeof(std::uintptr_t) > region.size()) return true;
  std::uintptr_t value;
  std::memcpy(&value, region.data() + word, sizeof value);
  // An address as it is, or as the allocator keeps it in a freed block's list link (XORed with the link's own
  // address shifted by a page).
  const std::uintptr_t where = r.from + word;
  return !pointsIntoAMapping(value) && !pointsIntoAMapping(value ^ (where >> 12));
}

std::vector<MemoryHit> MemorySnapshot::find(std::string_view needle, bool bounded) const {
  std::vector<MemoryHit> hits;
  for (const auto& r : regions_) {
    const std::string_view region(r.bytes.data(), r.bytes.size());
    for (size_t at = region.find(needle); at != std::string_view::npos; at = region.find(needle, at + 1)) {
      if (bounded && !isOwnNumber(r, at, needle.size())) continue;
      std::string context;
      for (size_t i = at >= 24 ? at - 24 : 0; i < std::min(region.size(), at + needle.size() + 24); ++i) {
        const unsigned char c = static_cast<unsigned char>(region[i]);
        context += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
      }
      hits.push_back({r.mapping, r.from + at, context});
    }
  }
  return hits;
}

std::set<std::string> MemorySnapshot::numbers(size_t length) const {
  std::set<std::string> runs;
  for (const auto& r : regions_) {
    const std::string_view region(r.bytes.data(), r.bytes.size());
    size_t run = 0;
    for (size_t i = 0; i <= region.size(); ++i) {
      if (i < region.size() && region[i] >= '0' && region[i] <= '9') {
        ++run;
        continue;
      }
      if (run == length && isOwnNumber(r, i - length, length)) runs.emplace(region.substr(i - length, length));
      run = 0;
    }
  }
  return runs;
}

std::set<std::string> MemorySnapshot::digitWindows(size_t length) const {
  std::set<std::string> runs;
  for (const auto& r : regions_) {
    const std::string_view region(r.bytes.data(), r.bytes.size());
    size_t run = 0;
    for (size_t i = 0; i < region.size(); ++i) {
      if (region[i] < '0' || region[i] > '9') {
        run = 0;
        continue;
      }
      if (++run < length) continue;
      const size_t from = i + 1 - length;
      std::string window(region.substr(from, length));
      runs.insert(window);
      if (run == length && from > 0 && region[from - 1] == '*') {
        for (char last = '0'; last <= '9'; ++last) {
          window.back() = last;
          runs.insert(window);
        }
      }
    }
  }
  return runs;
}

std::string describe(const std::vector<MemoryHit>& hits) {
  std::ostringstream text;
  for (const auto& h : hits)
    text << "\n  " << std::hex << h.address << std::dec << " in " << h.mapping << ": " << h.context;
  return text.str();
}

std::string uniqueCardNumber(std::string_view prefix, size_t length) {
  std::vector<unsigned char> random(length - 1 - prefix.size());
  EXPECT_EQ(RAND_bytes(random.data(), static_cast<int>(random.size())), 1);
  std::string number(prefix);
  for (unsigned char r : random) number += static_cast<char>('0' + r % 10);
  int sum = 0;
  for (size_t i = 0; i < number.size(); ++i) {
    int d = number[number.size() - 1 - i] - '0';
    if (i % 2 == 0) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  number += static_cast<char>('0' + (10 - sum % 10) % 10);
  return number;
}

std::string groupedCardNumber(std::string_view digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

namespace {

constexpr size_t kCvvDigits = 4;
constexpr std::string_view kAmexPrefix = "3741";
constexpr size_t kAmexDigits = 15;
constexpr int kWarmUps = 2;

// Every run of the CVV's length in a card number, and its masked form's last digits with any last digit (as
// MemorySnapshot::digitWindows takes them).
void addCvvWindows(std::string_view digits, std::set<std::string>& into) {
  for (size_t i = 0; i + kCvvDigits <= digits.size(); ++i) into.emplace(digits.substr(i, kCvvDigits));
  std::string last(digits.substr(digits.size() - kCvvDigits));
  for (char digit = '0'; digit <= '9'; ++digit) {
    last.back() = digit;
    into.insert(last);
  }
}

std::string randomPick(const std::vector<std::string>& from) {
  unsigned char random[4];
  EXPECT_EQ(RAND_bytes(random, sizeof random), 1);
  std::uint32_t at = 0;
  for (unsigned char r : random) at = at << 8 | r;
  return from[at % from.size()];
}

}  // namespace

void payAndScan(KitHostProcess& host, CardLeft& left) {
  ASSERT_TRUE(host.expect("ready")) << "the kit's host did not start";

  // Payments with other cards first, the same way: what the host makes of its own on first use (the TLS library's
  // names, the system's certificates, the masked cards, the drawing's shaders) and on every payment alike (lengths,
  // tables, short texts) is in memory before the CVV is picked, and every number the scans of those payments found
  // is passed over by the pick. The first payment differs from the later ones (first use), so there are two.
  std::set<std::string> seen = MemorySnapshot(host.pid()).digitWindows(kCvvDigits);
  for (int round = 0; round < kWarmUps; ++round) {
    const std::string earlier = uniqueCardNumber(kAmexPrefix, kAmexDigits);
    addCvvWindows(earlier, seen);
    std::string cvv = "1000";
    while (seen.contains(cvv) && cvv != "9999") cvv = std::to_string(std::stoi(cvv) + 1);
    ASSERT_TRUE(host.send(earlier + " " + cvv));
    ASSERT_TRUE(host.expect("typed")) << "the kit's host could not type an earlier card";
    seen.merge(MemorySnapshot(host.pid()).digitWindows(kCvvDigits));
    ASSERT_TRUE(host.send("pay"));
    ASSERT_TRUE(host.expect("dropped")) << "the kit's host did not finish an earlier card's payments";
    seen.merge(MemorySnapshot(host.pid()).digitWindows(kCvvDigits));
    ASSERT_TRUE(host.send("again"));
    ASSERT_TRUE(host.expect("ready")) << "the kit's host did not come back for the next card";
  }

  const std::string number = uniqueCardNumber(kAmexPrefix, kAmexDigits);
  left.plainTail = number.substr(1);
  left.groupedTail = groupedCardNumber(number).substr(1);
  {
    const MemorySnapshot before(host.pid());
    ASSERT_TRUE(before.find(left.plainTail, false).empty());
    seen.merge(before.digitWindows(kCvvDigits));
  }
  // The masked card the host keeps shows the number's last digits.
  addCvvWindows(number, seen);
  std::vector<std::string> candidates;
  for (int n = 1000; n < 10000; ++n)
    if (!seen.contains(std::to_string(n))) candidates.push_back(std::to_string(n));
  ASSERT_GE(candidates.size(), 100u) << "all but " << candidates.size() << " CVVs are already in the kit's memory";
  left.cvv = randomPick(candidates);

  ASSERT_TRUE(host.send(number + " " + left.cvv));
  ASSERT_TRUE(host.expect("typed")) << "the kit's host could not type the card";
  {
    // The scan sees the card where the kit holds it while it is typed.
    const MemorySnapshot typed(host.pid());
    EXPECT_FALSE(typed.find(left.plainTail, false).empty() && typed.find(left.groupedTail, false).empty());
    EXPECT_FALSE(typed.find(left.cvv, true).empty());
  }

  ASSERT_TRUE(host.send("pay"));
  ASSERT_TRUE(host.expect("dropped")) << "the kit's host did not finish both payments";
  const MemorySnapshot dropped(host.pid());
  left.number = dropped.find(left.plainTail, false);
  left.groupedNumber = dropped.find(left.groupedTail, false);
  left.cvvCopies = dropped.find(left.cvv, true);

  // The chance that a number the host made of its own is taken for the CVV: every other number the pick could have
  // taken, judged the same way.
  const auto after = dropped.numbers(kCvvDigits);
  left.othersTried = candidates.size() - 1;
  left.othersFound =
      static_cast<size_t>(std::count_if(candidates.begin(), candidates.end(), [&](const std::string& other) {
        return other != left.cvv && after.contains(other);
      }));
}

void expectScanOf(KitHostProcess& host, bool hostLeavesCopies) {
  CardLeft left;
  payAndScan(host, left);
  if (::testing::Test::HasFatalFailure()) return;
  if (hostLeavesCopies) {
    EXPECT_FALSE(left.number.empty()) << "the number the host kept in a text was not found";
    EXPECT_FALSE(left.cvvCopies.empty()) << "the CVV " << left.cvv << " the host freed unwiped was not found";
    return;
  }
  std::printf("card scan: CVV %s, %zu of %zu other numbers absent before found after\n", left.cvv.c_str(),
              left.othersFound, left.othersTried);
  EXPECT_TRUE(left.number.empty()) << left.number.size() << " copies of the card number:" << describe(left.number);
  EXPECT_TRUE(left.groupedNumber.empty())
      << left.groupedNumber.size() << " copies of the grouped card number:" << describe(left.groupedNumber);
  EXPECT_TRUE(left.cvvCopies.empty()) << left.cvvCopies.size() << " copies of the CVV " << left.cvv << ":"
                                      << describe(left.cvvCopies);
}

}  // namespace pelora::testsupport
