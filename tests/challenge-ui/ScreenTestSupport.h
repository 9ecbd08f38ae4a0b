// A challenge run against the in-test ACS with the kit's own container and screens, in a window: the first CRes is
// the test's, every later one is final. For the screen tests.
#pragma once

#include <gtest/gtest.h>

#include "../threeds/ChallengeTestSupport.h"
#include "../threeds/TestAcs.h"
#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"
#include "PeloraLinquoSDK/jose/DirectoryServerRootCertificates.h"
#include "PeloraLinquoSDK/threeds/EngineConstants.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/testing/PlatformTesting.h"
#include "tests/support/HostWindow.h"

namespace pelora::testing {

// A test calls start() once, waits for its screen, acts on it and then uses runToOutcome(). SetUp
// and TearDown can also be run in pairs within one test to begin again from a clean state.
class ScreenHarness : public ::testing::Test {
 protected:
  // Used both to register the root certificate and to make the transaction; the two must agree for
  // the test root to be found.
  static constexpr const char* kDs = "A000000999";
  static constexpr const char* kAcsUrl = "https://acs.test/challenge";
  static constexpr const char* kAcsTrans = "7c1e9b1a-2f3d-4e5f-9a8b-0c1d2e3f4a5b";

  void SetUp() override {
    platform::resetMainQueueForTesting();
    platform::resetApplicationForTesting();
    platform::resetScreenForTesting();
    ChallengeScreenHost::setFactory(nullptr);
    ProgressDialog::setFactory(nullptr);
    acs_ = std::make_unique<TestAcs>(kAcsUrl, kAcsTrans);
    receiver_ = std::make_shared<RecordingReceiver>();
    // start() has the ACS sign with this same pki_.
    DirectoryServerRootCertificates::set(kDs, {bytesOf(pki_.rootDer())});
    // The client holds a bare pointer to the ACS, so acs_ must live as long as requests can
    // arrive.
    http_ =
        std::make_shared<FakeHttpClient>([acs = acs_.get()](const platform::HttpRequest& r) { return acs->handle(r); });
    ThreeDSAPI::setHttpClientForTesting(http_);
    // Longer than the five-second waits below, so a slow reply ends a wait before it ends the
    // request.
    ThreeDSAPI::setRequestTimeoutForTesting(std::chrono::seconds(10));
    root_ = std::make_shared<platform::ViewController>();
    window_ = testsupport::openHostWindow(root_);
  }

  void TearDown() override {
    // The transaction is closed and its queued work run while the fake client is still installed.
    // tx_ is null when the test did not start a challenge.
    if (tx_) tx_->close();
    platform::MainQueue::shared().runUntilIdle();
    ThreeDSAPI::setHttpClientForTesting(nullptr);
    DirectoryServerRootCertificates::reset();
    platform::resetApplicationForTesting();
    platform::resetScreenForTesting();
  }

  // Starts a challenge whose first CRes is `first` (made from the ACS's standard one for `uiType`).
  void start(const std::string& uiType, std::shared_ptr<UiCustomization> ui = std::make_shared<UiCustomization>(),
             std::function<void(nlohmann::json&)> edit = nullptr) {
    tx_ = Transaction::make(kDs, DSPublicKey{kDs, "key", DSPublicKey::Algorithm::ec}, "device-data", "APP-ID",
                            engine::kSdkReferenceNumber, "2.1.0", std::move(ui), ConfigParameters());
    receiver_->setTransaction(tx_);
    acs_->setScript([uiType, edit](TestAcs& a, const nlohmann::json& creq) {
      // Counter "000" marks the opening request. A request with no counter reads as "" and gets
      // the final answer.
      bool first = creq.value("sdkCounterStoA", "") == "000";
      auto cres = a.cresFor(creq, uiType, !first);
      if (first && edit) edit(cres);
      return a.jose(cres);
    });
    // Needs the transaction's ephemeral key, so tx_ is made first; the signed content it returns
    // is then passed to doChallenge.
    std::string signedContent = acs_->start(pki_, tx_->sdkEphemeralPublicKey(), engine::kSdkReferenceNumber);
    tx_->doChallenge(
        ChallengeParameters("5d2e8c7b-6a5f-4e3d-8c2b-1a0f9e8d7c6b", kAcsTrans, "ACS-REF", signedContent, "-"),
        receiver_, 5);
  }

  std::shared_ptr<platform::NavigationController> container() { return testsupport::presentedContainer(root_); }

  template <class S>
  std::shared_ptr<S> waitForScreen(const std::shared_ptr<PLBaseViewController>& previous = nullptr) {
    return testsupport::waitForScreen<S>(root_, previous, std::chrono::milliseconds(5000));
  }

  void runAWhile(std::chrono::milliseconds d = std::chrono::milliseconds(100)) {
    // The condition is never true, so the queue runs for the full duration.
    platform::MainQueue::shared().runUntil([] { return false; }, d);
  }
  void runToOutcome() {
    platform::MainQueue::shared().runUntil([this] { return receiver_->count() > 0; }, std::chrono::milliseconds(5000));
    // Keeps running after the first outcome, so that a wrongly repeated one would be recorded too.
    runAWhile();
  }

  TestPki pki_;
  // Declared before http_ and so destroyed after it, which suits the client's bare pointer.
  std::unique_ptr<TestAcs> acs_;
  std::shared_ptr<FakeHttpClient> http_;
  std::shared_ptr<RecordingReceiver> receiver_;
  std::shared_ptr<Transaction> tx_;
  std::shared_ptr<platform::ViewController> root_;
  std::shared_ptr<platform::Window> window_;
};

}  // namespace pelora::testing
