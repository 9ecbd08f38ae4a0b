// Card data left in the kit's memory. The test process runs the sandbox and starts a second copy of itself as the
// kit's host: a person pays by the card field and by the checkout's new-card row, then the host drops both. The test
// reads every writable mapping of the kit process (/proc/<pid>/mem; the kit's host is its child) and looks for the
// card number and the CVV: none may be left (tests/support/CardMemoryScan.h, CardPayingHost.h).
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

#include <chrono>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/UIDriver.h"
#include "sandbox/Sandbox.h"
#include "tests/support/CardMemoryScan.h"
#include "tests/support/CardPayingHost.h"
#include "tests/support/Sanitizers.h"

namespace pelora {
namespace {

using platform::UIDriver;

constexpr const char* kChildEnv = "PELORA_MEMORY_SCAN_HOST";

// The test driver's person: every key a one-character text, gone once typed.
class HeadlessPerson : public testsupport::CardPayingPerson {
 public:
  bool show(const std::shared_ptr<platform::ViewController>&) override { return true; }
  bool type(const std::shared_ptr<platform::TextField>& field, std::string_view keys) override {
    for (char c : keys)
      if (!UIDriver::typeText(field, std::string(1, c))) return false;
    platform::MainQueue::shared().runUntilIdle();
    return true;
  }
  bool openRow(const std::shared_ptr<platform::TableView>& table, platform::IndexPath row) override {
    return UIDriver::tapRow(table, row);
  }
  bool press(const std::shared_ptr<platform::Button>& button) override { return UIDriver::tap(button); }
  bool waitFor(const std::function<bool()>& done) override {
    return platform::MainQueue::shared().runUntil(done, std::chrono::seconds(60));
  }
  void settle() override {
    platform::MainQueue::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
    platform::MainQueue::shared().runUntilIdle();
  }
};

TEST(CardDataInMemory, KitHostProcess) {
  auto pipes = testsupport::kitHostPipes(kChildEnv);
  if (!pipes) GTEST_SKIP() << "the kit's host in CardDataInMemory.GoneOnceTheHostDropsFieldAndCheckout";
  HeadlessPerson person;
  testsupport::runCardPayingHost(pipes->first, pipes->second, person);
}

// The host pays by the card field and by the checkout's new-card row, for each card the scan sends.
void scanTheHost(bool leaveCopies) {
  auto sandbox = sandbox::Sandbox::start();
  testsupport::scanTheKitHost("CardDataInMemory.KitHostProcess", kChildEnv, sandbox->settings().gatewayUrl,
                              sandbox->settings().trustAnchorPemPath, leaveCopies);
}

TEST(CardDataInMemory, GoneOnceTheHostDropsFieldAndCheckout) {
  // A sanitizer's shadow memory is terabytes of writable mappings, and its allocator keeps its own records beside
  // the kit's blocks: the scan can neither read such a process whole nor tell what it finds there.
  if (testsupport::kSanitized) GTEST_SKIP() << "the memory scan runs in plain builds only (sanitizer shadow memory)";
  scanTheHost(false);
}

// The same scan finds the copies a faulty host leaves: the number in a text kept alive, the CVV freed unwiped.
TEST(CardDataInMemory, FindsTheCopiesAFaultyHostLeaves) {
  if (testsupport::kSanitized) GTEST_SKIP() << "the memory scan runs in plain builds only (sanitizer shadow memory)";
  scanTheHost(true);
}

}  // namespace
}  // namespace pelora
