#include "tests/support/CardMemoryScan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace pelora::testsupport {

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

std::vector<MemoryHit> MemorySnapshot::find(std::string_view needle, bool bounded) const {
  std::vector<MemoryHit> hits;
  for (const auto& r : regions_) {
    const std::string_view region(r.bytes.data(), r.bytes.size());
    for (size_t at = region.find(needle); at != std::string_view::npos; at = region.find(needle, at + 1)) {
      auto digit = [&](size_t i) { return i < region.size() && region[i] >= '0' && region[i] <= '9'; };
      // Regions start on a page, so a word aligned in the region is aligned in the process.
      auto inAPointer = [&](size_t i) {
        const size_t word = i & ~(sizeof(std::uintptr_t) - 1);
        if (i + needle.size() > word + sizeof(std::uintptr_t) || word + sizeof(std::uintptr_t) > region.size())
          return false;
        std::uintptr_t value;
        std::memcpy(&value, region.data() + word, sizeof value);
        return pointsIntoAMapping(value);
      };
      if (bounded && ((at > 0 && digit(at - 1)) || digit(at + needle.size()))) continue;
      if (bounded && inAPointer(at)) continue;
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

std::set<std::string> MemorySnapshot::digitRuns(size_t length) const {
  std::set<std::string> runs;
  for (const auto& r : regions_) {
    size_t run = 0;
    for (size_t i = 0; i <= r.bytes.size(); ++i) {
      if (i < r.bytes.size() && r.bytes[i] >= '0' && r.bytes[i] <= '9') {
        ++run;
        continue;
      }
      if (run == length) runs.emplace(r.bytes.data() + i - length, length);
      run = 0;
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

std::string uniqueCardNumber() {
  unsigned char random[11];
  EXPECT_EQ(RAND_bytes(random, sizeof random), 1);
  std::string number = "4917";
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

void expectCardGoneOnceDropped(KitHostProcess& host) {
  ASSERT_TRUE(host.expect("ready")) << "the kit's host did not start";

  const std::string number = uniqueCardNumber();
  const std::string plainTail = number.substr(1);
  const std::string groupedTail = groupedCardNumber(number).substr(1);
  std::string cvv;
  {
    const MemorySnapshot before(host.pid());
    ASSERT_TRUE(before.find(plainTail, false).empty());
    const auto present = before.digitRuns(3);
    for (int candidate = 947; candidate < 1947 && cvv.empty(); candidate += 7) {
      std::string text = std::to_string(100 + candidate % 900);
      if (!present.contains(text)) cvv = text;
    }
  }
  ASSERT_FALSE(cvv.empty()) << "every candidate CVV is already in the kit's memory";

  ASSERT_TRUE(host.send(number + " " + cvv));
  ASSERT_TRUE(host.expect("typed")) << "the kit's host could not type the card";
  {
    // The scan sees the card where the kit holds it while it is typed.
    const MemorySnapshot typed(host.pid());
    EXPECT_FALSE(typed.find(plainTail, false).empty() && typed.find(groupedTail, false).empty());
    EXPECT_FALSE(typed.find(cvv, true).empty());
  }

  ASSERT_TRUE(host.send("pay"));
  ASSERT_TRUE(host.expect("dropped")) << "the kit's host did not finish both payments";
  const MemorySnapshot dropped(host.pid());
  auto numberHits = dropped.find(plainTail, false);
  auto groupedHits = dropped.find(groupedTail, false);
  auto cvvHits = dropped.find(cvv, true);
  EXPECT_TRUE(numberHits.empty()) << numberHits.size() << " copies of the card number:" << describe(numberHits);
  EXPECT_TRUE(groupedHits.empty()) << groupedHits.size()
                                   << " copies of the grouped card number:" << describe(groupedHits);
  EXPECT_TRUE(cvvHits.empty()) << cvvHits.size() << " copies of the CVV " << cvv << ":" << describe(cvvHits);
}

}  // namespace pelora::testsupport
