// Transport mapping through an injected HTTP backend: every mapping rule, the request as sent, and delivery on the
// main queue strictly after request() returned.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "PeloraLinquoSDK/gateway/API.h"
#include "PeloraLinquoSDK/jose/SecretJson.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/records/JsonSupport.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora {
namespace {

using nlohmann::json;
using platform::HttpResponse;
using platform::MainQueue;
using platform::TransportError;

// Answers every request with a fixed response from its own thread, and keeps the requests it saw.
class FakeHttpClient : public platform::HttpClient {
 public:
  explicit FakeHttpClient(HttpResponse answer) : answer_(std::move(answer)) {}
  // Destroying a std::thread that is still joinable ends the process, so every answering thread is
  // joined first. This also means a test's client cannot go away while one of its completions is
  // still running.
  ~FakeHttpClient() override {
    for (auto& t : threads_) t.join();
  }

  void send(platform::HttpRequest request, Completion completion) override {
    {
      // The test reads requests_ through requests() while sends may come from another thread,
      // hence the lock. It is released before the answering thread starts.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    // The thread gets its own copy of the answer and takes over the completion, so it touches no
    // member. Answering off the main thread forces the transport to do the move to the main queue
    // itself.
    threads_.emplace_back([answer = answer_, completion = std::move(completion)] { completion(answer); });
  }

  // Hands out a copy, so the caller can look through it without holding the lock.
  std::vector<platform::HttpRequest> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  HttpResponse answer_;
  std::mutex mutex_;
  std::vector<platform::HttpRequest> requests_;
  std::vector<std::thread> threads_;
};

// Builds a canned response. A status and body can be combined with a transport error, which is how
// the table describes a 200 answer that was cut off.
HttpResponse answer(long status, std::string body, TransportError error = TransportError::none) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.error = error;
  if (error != TransportError::none) r.errorMessage = "transport failed";
  return r;
}

// Both object and error can be empty after a completed call: that is the result for an answer
// without a usable object that is not mapped to an error, such as a 500. So `called` is needed to
// tell it from no call at all.
struct Outcome {
  bool called = false;
  bool onMainThread = false;
  int calls = 0;
  std::optional<json> object;
  std::optional<APIError> error;
};

class APITransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The main queue and the settings are shared by the whole process, so work or values left by
    // another test would otherwise show up here.
    platform::resetMainQueueForTesting();
    GatewaySettings::resetForTesting();
  }
  void TearDown() override {
    API::setHttpClientForTesting(nullptr);
    GatewaySettings::resetForTesting();
    platform::resetMainQueueForTesting();
  }

  // Sends one request through `client` and runs the main queue until the completion ran.
  Outcome run(const std::shared_ptr<FakeHttpClient>& client, const APIEndpoint& endpoint) {
    API::setHttpClientForTesting(client);
    // Shared with the completion, which could still run after runUntil has given up and run() has
    // returned; a plain local would be gone by then.
    auto outcome = std::make_shared<Outcome>();
    API::request(endpoint, [outcome](std::optional<json> object, std::optional<APIError> error) {
      outcome->called = true;
      outcome->calls++;
      outcome->onMainThread = platform::isMainThread();
      outcome->object = std::move(object);
      outcome->error = std::move(error);
    });
    // The main queue has not been run yet, so a completion seen here did not come through it.
    EXPECT_FALSE(outcome->called) << "completion ran inside request()";
    EXPECT_TRUE(MainQueue::shared().runUntil([&] { return outcome->called; }, std::chrono::seconds(5)));
    // runUntil stops at the first completion. Draining the queue afterwards lets a second one,
    // already queued, show up in `calls`.
    MainQueue::shared().runUntilIdle();
    return *outcome;
  }
};

// Any 2xx status yields the body if it is a JSON object and nothing otherwise. A 400 is an error
// that carries the body when it parses as an object, a 409 is a conflict without the body, and 401
// and 500 give neither object nor error. A transport error goes before the status: the cut-off 200
// holds a valid object and still ends as an error.
TEST_F(APITransportTest, MappingTable) {
  struct Case {
    const char* what;
    HttpResponse response;
    std::optional<json> object;
    std::optional<APIError::Kind> error;
    std::optional<json> errorMessage;
    // Rows that leave this out expect none. That includes the offline row: its error is told by
    // the kind noNetwork alone.
    TransportError transport = TransportError::none;
  } cases[] = {
      {"200 object", answer(200, R"({"status":"ERROR"})"), json{{"status", "ERROR"}}, std::nullopt, std::nullopt},
      {"200 array", answer(200, "[]"), std::nullopt, std::nullopt, std::nullopt},
      {"200 empty", answer(200, ""), std::nullopt, std::nullopt, std::nullopt},
      {"200 not json", answer(200, "<html>"), std::nullopt, std::nullopt, std::nullopt},
      {"201 object", answer(201, R"({"a":1})"), json{{"a", 1}}, std::nullopt, std::nullopt},
      {"299 object", answer(299, R"({"a":1})"), json{{"a", 1}}, std::nullopt, std::nullopt},
      {"400 object", answer(400, R"({"reason":"bad"})"), std::nullopt, APIError::Kind::badRequestWithMessage,
       json{{"reason", "bad"}}},
      {"400 text", answer(400, "bad request"), std::nullopt, APIError::Kind::badRequestWithMessage, std::nullopt},
      {"409", answer(409, R"({"x":1})"), std::nullopt, APIError::Kind::conflict, std::nullopt},
      {"500 object", answer(500, R"({"a":1})"), std::nullopt, std::nullopt, std::nullopt},
      {"401", answer(401, ""), std::nullopt, std::nullopt, std::nullopt},
      {"offline", answer(0, "", TransportError::offline), std::nullopt, APIError::Kind::noNetwork, std::nullopt},
      {"time-out", answer(0, "", TransportError::timedOut), std::nullopt, APIError::Kind::transport, std::nullopt,
       TransportError::timedOut},
      {"tls", answer(0, "", TransportError::tls), std::nullopt, APIError::Kind::transport, std::nullopt,
       TransportError::tls},
      {"200 cut off", answer(200, R"({"a":1})", TransportError::other), std::nullopt, APIError::Kind::transport,
       std::nullopt, TransportError::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = std::make_shared<FakeHttpClient>(c.response);
    Outcome out = run(client, APIEndpoint::clientPayment({{"k", "v"}}));
    EXPECT_EQ(out.calls, 1);
    EXPECT_TRUE(out.onMainThread);
    EXPECT_EQ(out.object, c.object);
    // ASSERT, because the lines below dereference out.error whenever the row expects an error.
    ASSERT_EQ(out.error.has_value(), c.error.has_value());
    if (c.error) {
      EXPECT_EQ(out.error->kind(), *c.error);
      EXPECT_EQ(out.error->message(), c.errorMessage);
      EXPECT_EQ(out.error->transportError(), c.transport);
    }
  }
}

TEST_F(APITransportTest, RequestAsSent) {
  auto client = std::make_shared<FakeHttpClient>(answer(200, "{}"));
  // The time-out and the tag are set before the request is made, since they end up in the request
  // the client receives.
  GatewaySettings::setApiRequestTimeout(5);
  GatewaySettings::setSourceApplicationValue("IOS_MOBILE_SDK_DIRECT");
  run(client, APIEndpoint::getPaymentStatus({{"sessionToken", "s"}}));
  GatewaySettings::setApiRequestTimeout(0);  // taken as 30 s
  run(client, APIEndpoint::verify3d({}));

  auto requests = client->requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& first = requests[0];
  EXPECT_EQ(first.url, "https://gateway.pelora.example/zqv/api/v1/getPaymentStatus");
  EXPECT_EQ(first.method, "POST");
  ASSERT_EQ(first.headers.size(), 1u);
  EXPECT_EQ(first.headers[0], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
  // Compared as parsed JSON, so neither key order nor spacing in the body matters.
  EXPECT_EQ(json::parse(first.body.view()),
            json::parse(R"({"sessionToken":"s","sourceApplication":"IOS_MOBILE_SDK_DIRECT"})"));
  EXPECT_EQ(first.timeout, std::chrono::milliseconds(5000));
  // The second request shows that the new time-out applies per request, while the tag set before
  // the first one is still in force.
  EXPECT_EQ(requests[1].timeout, std::chrono::milliseconds(30000));
  EXPECT_EQ(json::parse(requests[1].body.view()), json::parse(R"({"sourceApplication":"IOS_MOBILE_SDK_DIRECT"})"));
}

// Card data travels in the parameters as slot placeholders: the body carries the values, and a slot already gone
// stops the request instead of sending the placeholder.
TEST_F(APITransportTest, CardDataSlotsAreFilledInOnlyInTheBody) {
  auto client = std::make_shared<FakeHttpClient>(answer(200, "{}"));
  GatewaySettings::setSourceApplicationValue("IOS_MOBILE_SDK_DIRECT");
  // The parameters hold just the placeholder text; the number itself lives in the slot, so
  // `number` has to stay alive until the request has been built.
  auto number = std::make_shared<SecretSlot>(SecretText("4917000011112222"));
  run(client, APIEndpoint::clientPayment({{"paymentOption", {{"card", {{"cardNumber", number->placeholder()}}}}}}));
  auto requests = client->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(json::parse(requests[0].body.view())["paymentOption"]["card"]["cardNumber"], "4917000011112222");

  // The placeholder is copied before the reset, because `number` points to nothing afterwards. The
  // copy then names a slot that no longer exists.
  const std::string gone = number->placeholder();
  number.reset();
  API::setHttpClientForTesting(client);
  EXPECT_THROW(
      API::request(APIEndpoint::clientPayment({{"CVV", gone}}), [](std::optional<json>, std::optional<APIError>) {}),
      JsonEncodingError);
  // Still the one request from above: the failed call threw before anything reached the client.
  EXPECT_EQ(client->requests().size(), 1u);
}

TEST_F(APITransportTest, UnserialisableBodyThrowsAndSendsNothing) {
  auto client = std::make_shared<FakeHttpClient>(answer(200, "{}"));
  API::setHttpClientForTesting(client);
  bool called = false;
  // 0xC3 opens a two-byte UTF-8 sequence and needs a byte from 0x80 to 0xBF after it; 0x28 is a
  // plain parenthesis, so the string cannot be written as JSON.
  EXPECT_THROW(API::request(APIEndpoint::clientPayment({{"cardHolderName", std::string("\xC3\x28")}}),
                            [&](std::optional<json>, std::optional<APIError>) { called = true; }),
               JsonEncodingError);
  // Runs whatever may have been queued, so that a completion posted in spite of the throw would be
  // noticed.
  MainQueue::shared().runUntilIdle();
  EXPECT_FALSE(called);
  EXPECT_TRUE(client->requests().empty());
}

TEST_F(APITransportTest, RequestsFromAnotherThreadCompleteOnMain) {
  auto client = std::make_shared<FakeHttpClient>(answer(200, R"({"n":1})"));
  API::setHttpClientForTesting(client);
  // The completions capture both variables by reference, so the test must wait for all five before
  // it returns. They are atomic because a completion on the wrong thread is just what the test
  // looks for.
  std::atomic<int> completed{0};
  std::atomic<bool> allOnMain{true};
  std::thread starter([&] {
    for (int i = 0; i < 5; ++i) {
      API::request(APIEndpoint::clientPayment({}), [&](std::optional<json> object, std::optional<APIError>) {
        if (!platform::isMainThread() || !object) allOnMain = false;
        completed++;
      });
    }
  });
  // The main queue is not run until the starter has finished, so the completions pile up there and
  // are delivered by runUntil below.
  starter.join();
  EXPECT_TRUE(MainQueue::shared().runUntil([&] { return completed == 5; }, std::chrono::seconds(5)));
  EXPECT_TRUE(allOnMain);
}

}  // namespace
}  // namespace pelora
