// Gateway answers built to hurt (nested far too deep, far too large) end each public operation with one error result
// on the main thread; nothing of them is parsed.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "FlowTestSupport.h"
#include "PeloraLinquoSDK/flow/PeloraFields.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/gateway/API.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/records/JsonLimits.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/ui/Window.h"

namespace pelora {
namespace {

using namespace pelora::testing;
using platform::HttpResponse;

// Answers every request with one fixed 200 body from its own thread, and keeps the caps it was asked to apply.
class HostileHttpClient : public platform::HttpClient {
 public:
  // Takes shared ownership of the text, so the client and its threads can hold one 50 MB body
  // without copying it for each request.
  explicit HostileHttpClient(std::shared_ptr<const std::string> body) : body_(std::move(body)) {}
  // Joins the answering threads before the members go, since destroying a std::thread that is
  // still joinable ends the process.
  ~HostileHttpClient() override {
    for (auto& t : threads_) t.join();
  }
  // Returns at once and completes on a new thread, which gives the main-thread checks in the test
  // their meaning: the kit has to hop back by itself. The lock covers both vectors in case
  // requests come from different threads. The thread captures the body pointer and the completion
  // by value and doesn't touch the client.
  void send(platform::HttpRequest request, Completion completion) override {
    std::lock_guard<std::mutex> lock(mutex_);
    caps.push_back(request.maxBodyBytes);
    threads_.emplace_back([body = body_, completion = std::move(completion)] {
      HttpResponse r;
      r.status = 200;
      // The requested cap is recorded but not applied here, so the full 50 MB reaches the kit and
      // has to be refused after the transport.
      r.body = *body;
      r.headers = {{"Content-Type", "application/json"}};
      completion(std::move(r));
    });
  }
  std::vector<std::optional<std::size_t>> caps;

 private:
  std::shared_ptr<const std::string> body_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// Two levels give {"a":{"a":1}}. A level costs five characters to open and one to close, so
// 100,000 levels make 600,001 bytes. That is below the default cap of 1,048,576, so it is the
// depth that gets this answer refused, not its size.
std::shared_ptr<const std::string> deepAnswer(std::size_t levels) {
  auto text = std::make_shared<std::string>();
  text->reserve(levels * 6 + 2);
  for (std::size_t i = 0; i < levels; ++i) *text += "{\"a\":";
  *text += "1";
  text->append(levels, '}');
  return text;
}

// The text is valid JSON, one level deep and with a SUCCESS status, so size is the one reason to
// refuse it. The frame adds 29 characters to the padding.
std::shared_ptr<const std::string> largeAnswer(std::size_t bytes) {
  auto text = std::make_shared<std::string>(R"({"status":"SUCCESS","pad":")");
  text->append(bytes, 'x');
  *text += "\"}";
  return text;
}

std::shared_ptr<PeloraFieldCustomization> fieldCustomization() {
  auto font = platform::Font::system(17);
  auto label =
      std::make_shared<PeloraLabelCustomization>(font, platform::Color::black(), font, platform::Color::black());
  auto box = std::make_shared<PeloraTextBoxCustomization>(platform::Color::white(), font, platform::Color::black(),
                                                          platform::Color::gray(), 4, 1);
  return std::make_shared<PeloraFieldCustomization>(
      std::nullopt,
      std::make_shared<PeloraToolbarCustomization>("T", font, platform::Color::black(), platform::Color::red()), label,
      box, label, box, platform::Color::white(), platform::Color::gray(), 8, 1);
}

class HostileAnswersTest : public ::testing::Test {
 protected:
  // The resets come first, so the environment and customization set after them are what the test
  // runs with, whatever an earlier test left behind.
  void SetUp() override {
    resetPeloraLinquoForTesting();
    GatewaySettings::resetForTesting();
    platform::resetApplicationForTesting();
    PeloraLinquo::setEnvironment(std::optional(PeloraLinquo::Environment::integration));
    PeloraLinquo::setCustomization(fieldCustomization());
  }
  // Also runs when an ASSERT has left the test early. The client is taken out before the queue is
  // drained, and the settings are reset last, after the queued work has run.
  void TearDown() override {
    API::setHttpClientForTesting(nullptr);
    platform::MainQueue::shared().runUntilIdle();
    GatewaySettings::resetForTesting();
  }
};

// Runs payment, authentication and tokenization one after the other for each body, waiting for one
// callback before starting the next operation, so a stray result can be told apart by its counter.
TEST_F(HostileAnswersTest, DeepAndHugeAnswersEndEveryOperationWithOneErrorOnTheMainThread) {
  struct Case {
    const char* what;
    std::shared_ptr<const std::string> body;
  } cases[] = {
      {"nested 100,000 deep", deepAnswer(100'000)},
      {"50 MB", largeAnswer(50u << 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = std::make_shared<HostileHttpClient>(c.body);
    API::setHttpClientForTesting(client);
    auto presenter = std::make_shared<platform::ViewController>();

    // Atomic because a callback delivered wrongly would arrive on one of the client's threads
    // while the main thread reads these. offMain latches: one call off the main thread is enough
    // to set it for the whole case.
    std::atomic<int> paymentCalls{0}, authCalls{0}, tokenCalls{0};
    std::atomic<bool> offMain{false};
    std::shared_ptr<PLCreatePaymentOutput> payment;
    std::shared_ptr<PLAuthenticate3dOutput> authentication;
    std::optional<PLFailure> tokenFailure;
    std::optional<std::string> token;

    PeloraLinquo::createPayment(PLViewControllerOwner(presenter), makeInput(), json::object(), false, [&](auto out) {
      if (!platform::isMainThread()) offMain = true;
      payment = out;
      ++paymentCalls;
    });
    // Pumps the main queue until the result arrives or 20 seconds pass. Draining to idle would not
    // do here, as the queue can be empty while the client's thread is still copying its answer.
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return paymentCalls > 0; }, std::chrono::seconds(20)));
    PeloraLinquo::authenticate3d(PLViewControllerOwner(presenter), makeInput(), json::object(), false, [&](auto out) {
      if (!platform::isMainThread()) offMain = true;
      authentication = out;
      ++authCalls;
    });
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return authCalls > 0; }, std::chrono::seconds(20)));
    PeloraLinquo::tokenize(makeInput(), [&](std::optional<std::string> t, std::optional<PLFailure> f) {
      if (!platform::isMainThread()) offMain = true;
      token = t;
      tokenFailure = f;
      ++tokenCalls;
    });
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return tokenCalls > 0; }, std::chrono::seconds(20)));
    // The waits above stop at the first callback. Running whatever is still queued lets a second
    // one raise its counter to 2 and fail the checks below.
    platform::MainQueue::shared().runUntilIdle();

    EXPECT_EQ(paymentCalls, 1);
    EXPECT_EQ(authCalls, 1);
    EXPECT_EQ(tokenCalls, 1);
    EXPECT_FALSE(offMain);
    ASSERT_TRUE(payment);
    EXPECT_EQ(payment->result(), PLOutput::PLOutputResult::error);
    ASSERT_TRUE(authentication);
    EXPECT_EQ(authentication->result(), PLOutput::PLOutputResult::error);
    EXPECT_FALSE(token);
    EXPECT_TRUE(tokenFailure);
    // Every request asked the transport to cut the answer off at the cap, so a real transfer never holds more.
    for (const auto& cap : client->caps) EXPECT_EQ(cap, std::optional<std::size_t>(1u << 20));
    // With no recorded request the loop above would pass without checking anything.
    EXPECT_FALSE(client->caps.empty());
    API::setHttpClientForTesting(nullptr);
  }
}

// The first table covers the depth scan alone, the rest the two parse functions that apply both
// limits. In {"a":[1,{"b":2}]} the object, the array and the inner object open three levels, so a
// limit of 3 holds and a limit of 2 does not. Empty text opens none and fits a limit of 0.
TEST(JsonLimitsTest, DepthIsCountedOutsideStringsOnlyAndSizeIsCapped) {
  struct Case {
    const char* text;
    std::size_t maxDepth;
    bool within;
  } cases[] = {
      {"{}", 1, true},
      {"[[]]", 1, false},
      {R"({"a":[1,{"b":2}]})", 3, true},
      {R"({"a":[1,{"b":2}]})", 2, false},
      {R"({"a":"[[[[[[[[["})", 1, true},      // brackets inside a string
      {R"({"a":"\"[[[[","b":{}})", 2, true},  // an escaped quote does not end the string
      {R"(["\\",[[]]])", 2, false},           // an escaped backslash does
      {"]]]]{}", 1, true},                    // stray closers never go below zero
      {"", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(jsonlimits::depthWithin(c.text, c.maxDepth), c.within);
  }
  // From here the limits come from the shared settings: [[1]] has two levels and passes, [[[1]]]
  // has three. Both functions refuse the same text, one with a discarded value and the other with
  // a parse_error.
  GatewaySettings::setMaxJsonDepth(2);
  EXPECT_TRUE(jsonlimits::parseOrDiscard("[[1]]").is_array());
  EXPECT_TRUE(jsonlimits::parseOrDiscard("[[[1]]]").is_discarded());
  EXPECT_THROW(jsonlimits::parseOrThrow("[[[1]]]"), nlohmann::json::parse_error);
  // Text past the size cap is refused before it is read, wherever it comes from (a page's result, a JOSE header).
  GatewaySettings::setMaxAnswerBytes(8);
  // Seven characters fit the cap of 8, nine do not. Both texts are one level deep, so the depth
  // limit of 2 plays no part.
  EXPECT_TRUE(jsonlimits::parseOrDiscard("[1,2,3]").is_array());
  EXPECT_TRUE(jsonlimits::parseOrDiscard("[1,2,3,4]").is_discarded());
  EXPECT_THROW(jsonlimits::parseOrThrow("[1,2,3,4]"), nlohmann::json::parse_error);
  // The settings are process-wide, so the small limits must not stay for later tests. The checks
  // after it pin the defaults: 64 levels and 1,048,576 bytes.
  GatewaySettings::resetForTesting();
  EXPECT_EQ(GatewaySettings::maxJsonDepth(), 64u);
  EXPECT_EQ(GatewaySettings::maxAnswerBytes(), 1u << 20);
}

}  // namespace
}  // namespace pelora
