// Card data left in a kit process's memory. The test starts a second copy of its own program as the kit's host (a
// gtest filter that picks the host's test, and an environment variable with the two pipe ends); the host takes a
// card, lets a person pay with it, drops everything and waits. The test reads every writable mapping of the host
// (/proc/<pid>/mem; the host is its child) and looks for the card number and the CVV.
//
// The card goes over a pipe (not argv or the environment, which stay in the host's memory), and the host's own copy
// is a Line, wiped when it is dropped. The protocol, one line each, a round per card: host "ready"; test "<number>
// <cvv>"; host "typed" (the card is in the kit's fields); test "pay"; host "dropped" (both payments done, everything
// released); test "again" (another round) or "bye".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelora::testsupport {

// Writes `line` and a newline; the buffer that held them is wiped.
bool writeLine(int fd, std::string_view line);

// One line of at most 127 bytes, read byte by byte (no stdio buffer keeps a copy) and wiped when dropped.
class Line {
 public:
  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line() { clear(); }
  bool read(int fd);
  std::string_view view() const { return std::string_view(text_, size_); }
  void clear();

 private:
  char text_[128] = {};
  size_t size_ = 0;
};

// The card as the host received it: "<number> <cvv>", held in a Line.
class CardLine {
 public:
  bool read(int fd) { return line_.read(fd) && line_.view().find(' ') != std::string_view::npos; }
  std::string_view number() const { return line_.view().substr(0, line_.view().find(' ')); }
  std::string_view cvv() const { return line_.view().substr(line_.view().find(' ') + 1); }
  void clear() { line_.clear(); }

 private:
  Line line_;
};

// The host's pipe ends (from the parent, to the parent) when this process was started as the host by a test that
// uses `environmentName`; none otherwise.
std::optional<std::pair<int, int>> kitHostPipes(const char* environmentName);

// The running host: a copy of this test program that runs only `hostTest` (a gtest filter), with `environmentName`
// naming its pipe ends, and `extraEnvironment` ("NAME=value") beside this process's environment. Its destructor says
// "bye" and expects it to end well.
class KitHostProcess {
 public:
  KitHostProcess(const std::string& hostTest, const char* environmentName,
                 const std::vector<std::string>& extraEnvironment);
  ~KitHostProcess();
  KitHostProcess(const KitHostProcess&) = delete;
  KitHostProcess& operator=(const KitHostProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool expect(std::string_view word);
  bool send(std::string_view line) { return writeLine(out_, line); }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// One place `needle` occurs in another process's memory.
struct MemoryHit {
  std::string mapping;
  std::uintptr_t address;
  std::string context;  // the printable neighbourhood
};

// The writable memory of `pid` as it is now, read once to be searched for several texts.
class MemorySnapshot {
 public:
  explicit MemorySnapshot(pid_t pid);
  // Every place `needle` occurs. With `bounded`, only a short number of its own: no digit touches it, it is not part
  // of a hexadecimal text (a UUID's or a hash's: a dash-separated group of hex digits, or in eight or more hex digits
  // and dashes with a letter among them), and it does not lie wholly inside an aligned word that points into one of
  // the process's mappings, as it is or as the allocator links freed blocks. A few digits turn up in such identifiers
  // and in the bytes of the process's own pointers now and then; they are not copies.
  std::vector<MemoryHit> find(std::string_view needle, bool bounded) const;
  // Every number of `length` digits that find(number, true) reports, in one pass.
  std::set<std::string> numbers(size_t length) const;
  // Every `length` digits in a row, within longer runs too; where they are a masked card's last digits ("5****4444"),
  // with every last digit as well: the host overwrites a masked card's last character now and then.
  std::set<std::string> digitWindows(size_t length) const;

 private:
  struct Region {
    std::string mapping;
    std::uintptr_t from;
    std::vector<char> bytes;
  };
  bool pointsIntoAMapping(std::uintptr_t value) const;
  // Whether the `size` digits at `at` in `r` are a number of their own, as the bounded find takes them.
  bool isOwnNumber(const Region& r, size_t at, size_t size) const;

  std::vector<Region> regions_;
  // Every mapping's [from, to), readable or not, in address order.
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> mappings_;
};
std::string describe(const std::vector<MemoryHit>& hits);

// A card number no other test uses: random digits under `prefix` (a Visa's by default), with its check digit.
std::string uniqueCardNumber(std::string_view prefix = "4917", size_t length = 16);
// The number in groups of four, as the card fields show it.
std::string groupedCardNumber(std::string_view digits);

// The test's side of the protocol. The host pays twice with other cards first (what it makes of its own on first use
// and on every payment is then in memory), then with a new American Express card, whose CVV has four digits: three
// are too few to tell from the numbers a host makes of its own (on the display, nearly all of them turn up in it at
// some point). The CVV is picked among the numbers the host never held in the scans so far. The scan must see the
// card while it is typed. `othersFound` of the `othersTried` other numbers the pick could have taken are found after,
// judged as the CVV is: the chance a number of the host's own is taken for it.
struct CardLeft {
  std::string plainTail, groupedTail, cvv;
  std::vector<MemoryHit> number, groupedNumber, cvvCopies;
  size_t othersTried = 0, othersFound = 0;
};
void payAndScan(KitHostProcess& host, CardLeft& left);

// Once the host has dropped everything, no copy of the card is left; or, for a host that leaves copies the way a fault
// would (`hostLeavesCopies`, cardPayingHostEnvironment's `leaveCopies`), the scan finds them. A string that was
// cleared but not wiped keeps all but its first byte: the number is looked for without its first digit, as typed
// and as grouped. The scan of a host that leaves none prints "card scan: CVV <digits>, <found> of <tried> other
// numbers absent before found after".
void expectScanOf(KitHostProcess& host, bool hostLeavesCopies);

}  // namespace pelora::testsupport
