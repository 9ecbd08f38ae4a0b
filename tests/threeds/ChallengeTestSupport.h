// Doubles for challenge tests: an HTTP client that hands requests to an in-test ACS on its own thread, a screen host
// that answers like a user, and a status receiver that closes the transaction on every outcome like the payment flow.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"
#include "PeloraLinquoSDK/threeds/ChallengeStatusReceiver.h"
#include "PeloraLinquoSDK/threeds/CRes.h"
#include "PeloraLinquoSDK/threeds/ErrorMessage.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"

namespace pelora::testing {

class FakeHttpClient : public platform::HttpClient {
 public:
  using Handler = std::function<platform::HttpResponse(const platform::HttpRequest&)>;
  explicit FakeHttpClient(Handler handler) : handler_(std::move(handler)), queue_("fake-net") {}

  void send(platform::HttpRequest request, Completion completion) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    queue_.post([this, request = std::move(request), completion = std::move(completion)] {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
          platform::HttpResponse r;
          r.error = platform::TransportError::other;
          r.errorMessage = "the client was released";
          completion(std::move(r));
          return;
        }
      }
      completion(handler_(request));
    });
  }

  // Ends the handler's use: waits for the request it is answering, and answers every later one with a transport
  // error. A test calls it before its in-test ACS goes, since an exchange may still hold this client.
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    std::promise<void> idle;
    queue_.post([&idle] { idle.set_value(); });
    idle.get_future().wait();
  }

  std::vector<platform::HttpRequest> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<platform::HttpRequest> requests_;
  bool closed_ = false;
  platform::SerialQueue queue_;
};

// Waits until the ACS queue has run everything queued on it so far. The queue lives as long as the process: a test
// that ends with an answer still being handled there would have it run against the next test's doubles, or against
// statics being torn down when the process ends.
inline void waitForAcsQueue() {
  std::promise<void> idle;
  ThreeDSAPI::queue().post([&idle] { idle.set_value(); });
  idle.get_future().wait();
}

// What the user does when a screen of a kind appears.
struct UserAction {
  enum class Kind { submit, choose, continueOob, html, resend, cancel, nothing } kind = Kind::nothing;
  std::string value;
  // How often the button is pressed in one go (a double press is 2).
  int presses = 1;
};

class UserDouble : public ChallengeScreenHost {
 public:
  // `decide` is asked on every shown screen (in order) what the user does.
  explicit UserDouble(std::function<UserAction(ChallengeType, const CRes&, int screenIndex)> decide)
      : decide_(std::move(decide)) {}

  void show(ChallengeType type, const CRes& cres, bool isOobRefresh,
            const std::shared_ptr<Transaction>& transaction) override {
    EXPECT_TRUE(platform::isMainThread());
    int index = shown_++;
    types_.push_back(type);
    UserAction action = decide_(type, cres, index);
    std::weak_ptr<Transaction> weakTx = transaction;
    // The user acts on a later turn of the main loop, as a tap would.
    platform::MainQueue::shared().post([weakTx, action] {
      auto tx = weakTx.lock();
      if (!tx) return;
      auto executor = tx->challengeExecutor();
      if (!executor) return;
      for (int press = 0; press < action.presses; ++press) {
        switch (action.kind) {
          case UserAction::Kind::submit:
          case UserAction::Kind::choose: executor->submitChallengeDataEntry(action.value); break;
          case UserAction::Kind::continueOob: executor->submitOOBContinue(); break;
          case UserAction::Kind::html: executor->submitHTMLDataEntry(action.value); break;
          case UserAction::Kind::resend: executor->resendChallenge(); break;
          case UserAction::Kind::cancel:
            executor->cancelChallenge();
            tx->cancelled();
            tx->dismissViewController();
            break;
          case UserAction::Kind::nothing: break;
        }
      }
    });
  }
  void dismiss() override {
    EXPECT_TRUE(platform::isMainThread());
    ++dismissed_;
  }

  int shown() const { return shown_; }
  int dismissed() const { return dismissed_; }
  const std::vector<ChallengeType>& types() const { return types_; }

 private:
  std::function<UserAction(ChallengeType, const CRes&, int)> decide_;
  int shown_ = 0;
  int dismissed_ = 0;
  std::vector<ChallengeType> types_;
};

// Records the outcomes; closes the transaction in each one, as the payment flow's clean-up does.
class RecordingReceiver : public ChallengeStatusReceiver {
 public:
  struct Outcome {
    std::string kind;
    std::string code;
    std::string text;
    bool onMainThread = false;
  };

  void setTransaction(std::shared_ptr<Transaction> t) { transaction_ = t; }

  void completed(const CompletionEvent& e) override { record({"completed", e.transactionStatus, e.sdkTransactionID}); }
  void cancelled() override { record({"cancelled", "", ""}); }
  void timedout() override { record({"timedout", "", ""}); }
  void protocolError(const ProtocolErrorEvent& e) override {
    record({"protocolError", e.errorMessage->errorCode, e.errorMessage->errorDescription});
  }
  void runtimeError(const RuntimeErrorEvent& e) override { record({"runtimeError", e.errorCode, e.errorMessage}); }

  std::vector<Outcome> outcomes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_;
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_.size();
  }

 private:
  void record(Outcome o) {
    o.onMainThread = platform::isMainThread();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      outcomes_.push_back(o);
    }
    if (auto t = transaction_.lock()) t->close();
  }
  std::weak_ptr<Transaction> transaction_;
  mutable std::mutex mutex_;
  std::vector<Outcome> outcomes_;
};

}  // namespace pelora::testing
