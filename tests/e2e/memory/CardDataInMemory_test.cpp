// Card data left in the kit's memory. The test process runs the sandbox and starts a second copy of itself as the
// kit's host: a person pays by the card field and by the checkout's new-card row, then the host drops both. The test
// reads every writable mapping of the kit process (/proc/<pid>/mem; the kit's host is its child) and looks for the
// card number and the CVV: none may be left.
//
// The kit's host gets the card over a pipe (not argv or the environment, which stay in its memory) and types it key
// by key, as a person does; its own copy is wiped after typing. The CVV is picked among values not yet present in
// the host's memory, so a hit is the kit's and not a stray byte pattern; while the card is still typed the scan must
// find both, which shows it looks where the kit keeps them.
//
// Below the kit: libcurl copies a small POST body into its request buffer; the kit gives libcurl an allocator that
// wipes every block it frees, so that copy goes too. OpenSSL encrypts the body in its own record buffer in place, so
// no plaintext stays there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraFields.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"
#include "PeloraLinquoSDK/payment-ui/TableViewHandler.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "sandbox/Sandbox.h"
#include "tests/support/HostDoubles.h"
#include "tests/support/Sanitizers.h"

extern char** environ;

namespace pelora {
namespace {

using namespace std::chrono_literals;
using platform::UIDriver;
using Result = PLOutput::PLOutputResult;

constexpr const char* kChildEnv = "PELORA_MEMORY_SCAN_HOST";

// ---- The pipe protocol: one line per message ----------------------------------------------------------------------

bool writeLine(int fd, std::string_view line) {
  std::string text(line);
  text += '\n';
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  OPENSSL_cleanse(text.data(), text.size());
  return true;
}

// One line of at most 127 bytes, read byte by byte (no stdio buffer keeps a copy) and wiped when dropped.
class Line {
 public:
  Line() = default;
  Line(const Line&) = delete;
  ~Line() { clear(); }
  bool read(int fd) {
    clear();
    for (char c = 0; size_ + 1 < sizeof text_;) {
      if (::read(fd, &c, 1) <= 0) return false;
      if (c == '\n') return true;
      text_[size_++] = c;
    }
    return false;
  }
  std::string_view view() const { return std::string_view(text_, size_); }
  void clear() {
    OPENSSL_cleanse(text_, sizeof text_);
    size_ = 0;
  }

 private:
  char text_[128] = {};
  size_t size_ = 0;
};

// ---- The kit's host (the scanned process) -------------------------------------------------------------------------

bool waitFor(const std::function<bool()>& done) { return platform::MainQueue::shared().runUntil(done, 60s); }

// Types `text` key by key; every key is a one-character text, gone once typed.
void typeKeys(const std::shared_ptr<platform::TextField>& field, std::string_view text) {
  for (char c : text) ASSERT_TRUE(UIDriver::typeText(field, std::string(1, c)));
}

std::shared_ptr<CardTableViewCell> newCardRow(const std::shared_ptr<CheckoutViewController>& screen) {
  auto table = screen->impl().tableView();
  auto handler = screen->impl().tableViewHandler();
  if (!handler) return nullptr;
  for (int s = 0; s < static_cast<int>(handler->sections.size()); ++s) {
    for (int r = 0; r < static_cast<int>(handler->sections[s].items.size()); ++r) {
      if (handler->sections[s].items[r].title != "Card") continue;
      if (!handler->sections[s].items[r].state->isSelected) UIDriver::tapRow(table, {s, r});
      platform::MainQueue::shared().runUntilIdle();
      table->scrollToRow({s, r});  // only rows on screen have cells
      return std::dynamic_pointer_cast<CardTableViewCell>(table->cellForRow({s, r}));
    }
  }
  return nullptr;
}

CheckoutTransactionDetails fieldDetails() {
  return CheckoutTransactionDetails("memory-field", "m-1", "merchant.apple", "ms-1", "EUR", "10.00",
                                    std::string("user-1"), std::nullopt, std::string("req-1"), std::nullopt, nullptr,
                                    nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    false);
}

// Runs in the child: set-up, "ready"; reads "<number> <cvv>"; types the card into the field, "typed"; waits for
// "pay"; pays by the field, then by the checkout; drops both, "dropped"; waits for "bye".
void runKitHost(int in, int out) {
  ASSERT_TRUE(PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, std::getenv("PELORA_SCAN_URL")));
  PeloraLinquo::setExtraTrustAnchorsFile(std::getenv("PELORA_SCAN_CA"));
  platform::UserDefaults::setStandardForTesting(std::make_shared<platform::InMemoryUserDefaults>());
  PeloraFields::setup(PeloraLinquo::Environment::integration, PeloraField::defaultCustomization());
  PeloraLinquo::setup(PeloraLinquo::Environment::integration, testsupport::hostCustomization("Shop"));

  auto host = std::make_shared<platform::ViewController>();
  host->loadViewIfNeeded();
  auto field = PeloraFields::createCreditCardField();
  ASSERT_TRUE(writeLine(out, "ready"));

  Line card;
  ASSERT_TRUE(card.read(in));
  const std::string_view both = card.view();
  const std::string_view number = both.substr(0, both.find(' '));
  const std::string_view cvv = both.substr(both.find(' ') + 1);

  typeKeys(field->holderNameField()->textField(), "Memory Tester");
  typeKeys(field->numberField()->textField(), number);
  typeKeys(field->expiryField()->textField(), "1240");
  typeKeys(field->cvvField()->textField(), cvv);
  platform::MainQueue::shared().runUntilIdle();
  ASSERT_TRUE(writeLine(out, "typed"));
  Line go;
  ASSERT_TRUE(go.read(in));

  // By the card field.
  std::shared_ptr<PLCreatePaymentOutput> byField;
  field->onInputValidated = [](std::optional<std::vector<InputError>> errors) {
    for (InputError e : errors.value_or(std::vector<InputError>{})) ADD_FAILURE() << "input error " << rawValue(e);
  };
  field->createPayment(host, fieldDetails(), nlohmann::json::object(), false,
                       [&](std::shared_ptr<PLCreatePaymentOutput> o) { byField = std::move(o); });
  ASSERT_TRUE(waitFor([&] { return byField && !PeloraLinquo::isTransactionInProgress(); }));
  ASSERT_EQ(byField->result(), Result::approved);

  // By the checkout's new-card row.
  std::shared_ptr<PLCreatePaymentOutput> byCheckout;
  PeloraLinquo::checkout(PLViewControllerOwner(host),
                         testsupport::sandboxCheckoutInput("memory-session", "Memory Tester"), nlohmann::json::object(),
                         false, [&](std::shared_ptr<PLCreatePaymentOutput> o) { byCheckout = std::move(o); });
  auto screen = std::dynamic_pointer_cast<CheckoutViewController>(host->presentedViewController());
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitFor([&] { return screen->impl().tableViewHandler() && !screen->impl().viewModel()->isLoading(); }));
  auto row = newCardRow(screen);
  ASSERT_TRUE(row);
  typeKeys(row->numberField()->textField(), number);
  typeKeys(row->expiryField()->textField(), "1230");
  typeKeys(row->cvvField()->textField(), cvv);
  platform::MainQueue::shared().runUntilIdle();
  ASSERT_TRUE(UIDriver::tap(row->payButton()));
  ASSERT_TRUE(waitFor([&] { return byCheckout != nullptr; }));
  ASSERT_EQ(byCheckout->result(), Result::approved);

  // The host lets go of everything: the field, the screen, the results.
  card.clear();
  row.reset();
  screen.reset();
  if (host->presentedViewController()) host->dismiss(false);
  field.reset();
  byField.reset();
  byCheckout.reset();
  platform::MainQueue::shared().runUntil([] { return false; }, 300ms);
  platform::MainQueue::shared().runUntilIdle();
  ASSERT_TRUE(writeLine(out, "dropped"));
  Line bye;
  bye.read(in);
}

TEST(CardDataInMemory, KitHostProcess) {
  const char* fds = std::getenv(kChildEnv);
  if (fds == nullptr) GTEST_SKIP() << "the kit's host in CardDataInMemory.GoneOnceTheHostDropsFieldAndCheckout";
  int in = -1, out = -1;
  ASSERT_EQ(std::sscanf(fds, "%d,%d", &in, &out), 2);
  runKitHost(in, out);
}

// ---- The scan (the parent) ----------------------------------------------------------------------------------------

struct Hit {
  std::string mapping;
  std::uintptr_t address;
  std::string context;  // printable neighbourhood
};

// Every place `needle` occurs in the writable memory of `pid`; with `bounded`, only where no digit touches it.
std::vector<Hit> scan(pid_t pid, std::string_view needle, bool bounded) {
  std::vector<Hit> hits;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (mem < 0) {
    ADD_FAILURE() << "cannot read the kit process's memory";
    return hits;
  }
  std::string line;
  std::vector<char> buffer;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, path;
    fields >> range >> perms >> offset >> dev >> inode;
    std::getline(fields, path);
    if (perms.size() < 2 || perms[1] != 'w') continue;
    if (path.find("[vvar") != std::string::npos || path.find("[vsyscall]") != std::string::npos) continue;
    const auto dash = range.find('-');
    const std::uintptr_t from = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
    buffer.resize(to - from);
    const ssize_t got = ::pread(mem, buffer.data(), buffer.size(), static_cast<off_t>(from));
    if (got <= 0) continue;
    const std::string_view region(buffer.data(), static_cast<size_t>(got));
    for (size_t at = region.find(needle); at != std::string_view::npos; at = region.find(needle, at + 1)) {
      auto digit = [&](size_t i) { return i < region.size() && region[i] >= '0' && region[i] <= '9'; };
      if (bounded && ((at > 0 && digit(at - 1)) || digit(at + needle.size()))) continue;
      std::string context;
      for (size_t i = at >= 24 ? at - 24 : 0; i < std::min(region.size(), at + needle.size() + 24); ++i) {
        const unsigned char c = static_cast<unsigned char>(region[i]);
        context += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
      }
      hits.push_back({path.empty() ? "[anonymous]" : path, from + at, context});
    }
  }
  ::close(mem);
  return hits;
}

std::string describe(const std::vector<Hit>& hits) {
  std::ostringstream text;
  for (const auto& h : hits) text << "\n  " << std::hex << h.address << std::dec << " in" << h.mapping << ": " << h.context;
  return text.str();
}

// A Visa number no other test uses: random digits under a fixed prefix, with its check digit.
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

std::string grouped(std::string_view digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

class KitHost {
 public:
  explicit KitHost(const sandbox::SandboxSettings& settings) {
    int toChild[2], fromChild[2];
    EXPECT_EQ(::pipe(toChild), 0);
    EXPECT_EQ(::pipe(fromChild), 0);
    in_ = fromChild[0];
    out_ = toChild[1];
    ::fcntl(in_, F_SETFD, FD_CLOEXEC);
    ::fcntl(out_, F_SETFD, FD_CLOEXEC);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildEnv) + "=" + std::to_string(toChild[0]) + "," + std::to_string(fromChild[1]));
    env.push_back("PELORA_SCAN_URL=" + settings.gatewayUrl);
    env.push_back("PELORA_SCAN_CA=" + settings.trustAnchorPemPath);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=CardDataInMemory.KitHostProcess";
    char* argv[] = {self.data(), filter.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    ::close(toChild[0]);
    ::close(fromChild[1]);
  }
  ~KitHost() {
    writeLine(out_, "bye");
    ::close(out_);
    ::close(in_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the kit's host failed; its output is above";
  }
  pid_t pid() const { return pid_; }
  bool expect(std::string_view word) {
    Line line;
    return line.read(in_) && line.view() == word;
  }
  bool send(std::string_view line) { return writeLine(out_, line); }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

TEST(CardDataInMemory, GoneOnceTheHostDropsFieldAndCheckout) {
  // A sanitizer's shadow memory is terabytes of writable mappings, and its allocator keeps its own records beside
  // the kit's blocks: the scan can neither read such a process whole nor tell what it finds there.
  if (testsupport::kSanitized) GTEST_SKIP() << "the memory scan runs in plain builds only (sanitizer shadow memory)";
  auto sandbox = sandbox::Sandbox::start();
  KitHost host(sandbox->settings());
  ASSERT_TRUE(host.expect("ready")) << "the kit's host did not start";

  const std::string number = uniqueCardNumber();
  ASSERT_TRUE(scan(host.pid(), number, false).empty());
  std::string cvv;
  for (int candidate = 947; candidate < 1947 && cvv.empty(); candidate += 7) {
    std::string text = std::to_string(100 + candidate % 900);
    if (scan(host.pid(), text, true).empty()) cvv = text;
  }
  ASSERT_FALSE(cvv.empty()) << "every candidate CVV is already in the kit's memory";

  ASSERT_TRUE(host.send(number + " " + cvv));
  ASSERT_TRUE(host.expect("typed"));
  // The scan sees the card where the kit holds it while it is typed.
  EXPECT_FALSE(scan(host.pid(), number, false).empty() && scan(host.pid(), grouped(number), false).empty());
  EXPECT_FALSE(scan(host.pid(), cvv, true).empty());

  ASSERT_TRUE(host.send("pay"));
  ASSERT_TRUE(host.expect("dropped")) << "the kit's host did not finish both payments";
  auto numberHits = scan(host.pid(), number, false);
  auto groupedHits = scan(host.pid(), grouped(number), false);
  auto cvvHits = scan(host.pid(), cvv, true);
  EXPECT_TRUE(numberHits.empty()) << numberHits.size() << " copies of the card number:" << describe(numberHits);
  EXPECT_TRUE(groupedHits.empty()) << groupedHits.size() << " copies of the grouped card number:"
                                   << describe(groupedHits);
  EXPECT_TRUE(cvvHits.empty()) << cvvHits.size() << " copies of the CVV " << cvv << ":" << describe(cvvHits);
}

}  // namespace
}  // namespace pelora
