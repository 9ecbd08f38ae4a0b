// The ACS client waits for connectivity within its 10-second window: a short offline spell doesn't end a challenge,
// and a device that stays offline still ends it with the transport error once the window has passed.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PeloraLinquoSDK/threeds/ErrorMessage.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "platform/dispatch/Dispatch.h"

namespace pelora {
namespace {

using platform::HttpResponse;
using platform::TransportError;

// Offline for the first `offlineTries` requests, then answers with an ACS error message.
class FlakyAcs : public platform::HttpClient {
 public:
  explicit FlakyAcs(int offlineTries) : offlineTries_(offlineTries) {}
  ~FlakyAcs() override {
    for (auto& t : threads_) t.join();
  }
  void send(platform::HttpRequest request, Completion completion) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const int n = ++tries;
    timeouts.push_back(request.timeout);
    threads_.emplace_back([n, offline = offlineTries_, completion = std::move(completion)] {
      HttpResponse r;
      if (n <= offline) {
        r.error = TransportError::offline;
        r.errorMessage = "Could not resolve host";
      } else {
        r.status = 200;
        r.headers = {{"Content-Type", "application/json"}};
        r.body = R"({"messageType":"Erro","errorCode":"402","errorDescription":"late","errorDetail":"d",)"
                 R"("errorComponent":"A","messageVersion":"2.1.0"})";
      }
      completion(std::move(r));
    });
  }
  std::atomic<int> tries{0};
  std::vector<std::chrono::milliseconds> timeouts;

 private:
  int offlineTries_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// Says "reachable" at once, after moving the clock on by `step` (as if the device had been offline that long).
class SteppingConnectivity : public platform::Connectivity {
 public:
  SteppingConnectivity(std::shared_ptr<platform::ManualClock> clock, std::chrono::milliseconds step)
      : clock_(std::move(clock)), step_(step) {}
  ~SteppingConnectivity() override {
    for (auto& t : threads_) t.join();
  }
  void whenReachable(std::function<void()> ready) override {
    ++waits;
    clock_->advance(step_);
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.emplace_back(std::move(ready));
  }
  std::atomic<int> waits{0};

 private:
  std::shared_ptr<platform::ManualClock> clock_;
  std::chrono::milliseconds step_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

struct Result {
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  std::shared_ptr<ErrorMessage> message;
  std::optional<ThreeDSAPI::Failure> failure;
};

class AcsConnectivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<platform::ManualClock>();
    platform::setClock(clock_);
  }
  void TearDown() override {
    ThreeDSAPI::setConnectivityForTesting(nullptr);
    platform::setClock(nullptr);
  }

  // Posts one error message through `acs` and waits (briefly, in real time) for the one completion.
  std::shared_ptr<Result> exchange(const std::shared_ptr<FlakyAcs>& acs) {
    auto result = std::make_shared<Result>();
    ThreeDSAPI api(acs);
    ErrorMessage message;
    message.errorCode = "203";
    message.errorDescription = "d";
    message.errorDetail = "x";
    message.errorComponent = "C";
    message.messageType = "Erro";
    message.messageVersion = "2.1.0";
    api.postError("https://acs.example/challenge", message, [result](auto m, auto f) {
      std::lock_guard<std::mutex> lock(result->mutex);
      ++result->calls;
      result->message = m;
      result->failure = f;
      result->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(result->mutex);
    EXPECT_TRUE(result->cv.wait_for(lock, std::chrono::seconds(10), [&] { return result->calls > 0; }));
    return result;
  }

  std::shared_ptr<platform::ManualClock> clock_;
};

TEST_F(AcsConnectivityTest, AnAcsReachedAfterAShortOfflineSpellAnswers) {
  auto connectivity = std::make_shared<SteppingConnectivity>(clock_, std::chrono::seconds(2));
  ThreeDSAPI::setConnectivityForTesting(connectivity);
  auto acs = std::make_shared<FlakyAcs>(2);  // four seconds offline, then the ACS answers
  auto result = exchange(acs);
  EXPECT_EQ(result->calls, 1);
  EXPECT_FALSE(result->failure);
  ASSERT_TRUE(result->message);
  EXPECT_EQ(result->message->errorCode, "402");
  EXPECT_EQ(acs->tries, 3);
  EXPECT_EQ(connectivity->waits, 2);
  // Each try gets only what is left of the 10-second window.
  ASSERT_EQ(acs->timeouts.size(), 3u);
  EXPECT_EQ(acs->timeouts[0], std::chrono::seconds(10));
  EXPECT_EQ(acs->timeouts[1], std::chrono::seconds(8));
  EXPECT_EQ(acs->timeouts[2], std::chrono::seconds(6));
}

TEST_F(AcsConnectivityTest, StayingOfflinePastTheWindowEndsWithTheTransportErrorOnce) {
  auto connectivity = std::make_shared<SteppingConnectivity>(clock_, std::chrono::seconds(3));
  ThreeDSAPI::setConnectivityForTesting(connectivity);
  auto acs = std::make_shared<FlakyAcs>(1000);
  auto result = exchange(acs);
  EXPECT_EQ(result->calls, 1);
  EXPECT_FALSE(result->message);
  ASSERT_TRUE(result->failure);
  EXPECT_EQ(result->failure->transport, TransportError::offline);
  EXPECT_EQ(acs->tries, 4);  // at 0, 3, 6 and 9 seconds; the wait that ends at 12 s is past the window
}

}  // namespace
}  // namespace pelora
