// The transport against a real HTTPS server on 127.0.0.1 that presents a certificate of a test CA the kit trusts
// through its extra-anchors setting (verification stays on), and against one whose CA it does not trust.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "PeloraLinquoSDK/gateway/API.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/TestPki.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora {
namespace {

using nlohmann::json;
using platform::MainQueue;
using platform::TransportError;
using testsupport::LoopbackHttpsServer;
using testsupport::TestPki;

// Counts calls instead of keeping a flag, so that a second completion is noticed. Object and error
// may both stay empty after a call, as for the 500 answer.
struct Outcome {
  int calls = 0;
  bool onMainThread = false;
  std::optional<json> object;
  std::optional<APIError> error;
};

// Sends through the transport's real HTTP client and runs the main queue on the calling thread
// until the completion arrives. A test that gets no answer stops waiting after 20 s and fails
// here.
Outcome send(const APIEndpoint& endpoint) {
  auto outcome = std::make_shared<Outcome>();
  API::request(endpoint, [outcome](std::optional<json> object, std::optional<APIError> error) {
    outcome->calls++;
    outcome->onMainThread = platform::isMainThread();
    outcome->object = std::move(object);
    outcome->error = std::move(error);
  });
  EXPECT_EQ(outcome->calls, 0) << "completion ran inside request()";
  EXPECT_TRUE(MainQueue::shared().runUntil([&] { return outcome->calls > 0; }, std::chrono::seconds(20)));
  // Lets a second completion that is already queued run before the count is checked.
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(outcome->calls, 1);
  return *outcome;
}

class LoopbackGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::resetMainQueueForTesting();
    GatewaySettings::resetForTesting();
    // From here on, certificates issued by this test CA are accepted, so a server made from pki_
    // passes the normal checks.
    platform::NetSettings::setExtraTrustAnchorsFile(pki_.caCertPath());
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the setting stops naming the CA
    // file while pki_ still exists.
    platform::NetSettings::setExtraTrustAnchorsFile("");
    GatewaySettings::resetForTesting();
    platform::resetMainQueueForTesting();
  }

  TestPki pki_;
};

TEST_F(LoopbackGatewayTest, MappingTableOverHttps) {
  LoopbackHttpsServer server(pki_);
  // The handler runs on the server's own threads while the test body runs on the main thread, so
  // what it records is kept under this lock.
  std::mutex seenMutex;
  std::vector<json> bodies;
  std::vector<std::string> contentTypes;
  // One operation; the body's "case" chooses the answer.
  server.server().Post("/zqv/api/v1/clientPayment.do", [&](const httplib::Request& req, httplib::Response& res) {
    // With exceptions turned off, a body that is no JSON gives a discarded value instead of a
    // throw. It is stored all the same, and the is_object() check at the end of the test reports
    // it.
    json body = json::parse(req.body, nullptr, false);
    {
      std::lock_guard<std::mutex> lock(seenMutex);
      bodies.push_back(body);
      contentTypes.push_back(req.get_header_value("Content-Type"));
    }
    std::string c = body.is_object() && body.contains("case") ? body["case"].get<std::string>() : "";
    if (c == "200 object") res.set_content(R"({"status":"ERROR","n":1})", "application/json");
    if (c == "200 array") res.set_content("[]", "application/json");
    if (c == "200 empty") res.status = 200;
    if (c == "201 object") {
      res.status = 201;
      res.set_content(R"({"created":true})", "application/json");
    }
    if (c == "400 object") {
      res.status = 400;
      res.set_content(R"({"reason":"bad"})", "application/json");
    }
    if (c == "400 text") {
      res.status = 400;
      res.set_content("bad request", "text/plain");
    }
    if (c == "409") {
      res.status = 409;
      res.set_content(R"({"reason":"conflict"})", "application/json");
    }
    if (c == "500 object") {
      res.status = 500;
      res.set_content(R"({"reason":"boom"})", "application/json");
    }
    if (c == "time-out") {
      // Three times the 0.5 s the client is given below, so the answer surely comes too late.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content(R"({"late":true})", "application/json");
    }
  });
  server.start();
  // Production is the environment after the reset in SetUp, so this sends every endpoint address
  // in the test to the local server.
  ASSERT_TRUE(GatewaySettings::setGatewayOrigin(GatewayEnvironment::production, server.baseUrl()));

  // The name of a row travels in the body as "case" and picks the branch of the handler, so both
  // spellings must match exactly. The expected results follow the same mapping rules as with the
  // fake client.
  struct Case {
    const char* name;
    std::optional<json> object;
    std::optional<APIError::Kind> error;
    std::optional<json> errorMessage;
  } cases[] = {
      {"200 object", json{{"status", "ERROR"}, {"n", 1}}, std::nullopt, std::nullopt},
      {"200 array", std::nullopt, std::nullopt, std::nullopt},
      {"200 empty", std::nullopt, std::nullopt, std::nullopt},
      {"201 object", json{{"created", true}}, std::nullopt, std::nullopt},
      {"400 object", std::nullopt, APIError::Kind::badRequestWithMessage, json{{"reason", "bad"}}},
      {"400 text", std::nullopt, APIError::Kind::badRequestWithMessage, std::nullopt},
      {"409", std::nullopt, APIError::Kind::conflict, std::nullopt},
      {"500 object", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = send(APIEndpoint::clientPayment({{"case", c.name}}));
    EXPECT_TRUE(out.onMainThread);
    EXPECT_EQ(out.object, c.object);
    // Stops the test here if it fails, as the checks below dereference out.error.
    ASSERT_EQ(out.error.has_value(), c.error.has_value());
    if (c.error) {
      EXPECT_EQ(out.error->kind(), *c.error);
      EXPECT_EQ(out.error->message(), c.errorMessage);
    }
  }

  {
    SCOPED_TRACE("time-out");
    GatewaySettings::setApiRequestTimeout(0.5);
    auto started = std::chrono::steady_clock::now();
    Outcome out = send(APIEndpoint::clientPayment({{"case", "time-out"}}));
    // The server answers after 1500 ms at the earliest, so staying under 1400 ms proves that the
    // client gave up by itself and did not wait for the late answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1400));
    EXPECT_FALSE(out.object);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind(), APIError::Kind::transport);
    EXPECT_EQ(out.error->transportError(), TransportError::timedOut);
  }

  std::lock_guard<std::mutex> lock(seenMutex);
  // Without this, a server that saw no request would let the loop below pass without checking
  // anything.
  ASSERT_FALSE(bodies.empty());
  for (size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(contentTypes[i], "application/json");
    ASSERT_TRUE(bodies[i].is_object());
    // The tag is the default after a reset, and finding it here shows that it went over the wire
    // next to the caller's own "case".
    EXPECT_EQ(bodies[i]["sourceApplication"], "Unknown");
  }
}

TEST_F(LoopbackGatewayTest, NothingListeningIsNoNetwork) {
  int port;
  {
    // Starting a server and closing it again yields a port number that was free a moment ago,
    // without fixing one in the test.
    LoopbackHttpsServer server(pki_);
    server.start();
    port = server.port();
  }  // closed again: the port refuses connections
  ASSERT_TRUE(
      GatewaySettings::setGatewayOrigin(GatewayEnvironment::production, "https://127.0.0.1:" + std::to_string(port)));
  Outcome out = send(APIEndpoint::getPaymentStatus({{"sessionToken", "s"}}));
  EXPECT_FALSE(out.object);
  ASSERT_TRUE(out.error);
  // A refused connection counts as noNetwork, the same kind as being offline, and not as a
  // transport error.
  EXPECT_EQ(out.error->kind(), APIError::Kind::noNetwork);
}

TEST_F(LoopbackGatewayTest, UntrustedCertificateFails) {
  TestPki otherCa("Unknown Test CA");  // the kit trusts pki_'s CA only
  LoopbackHttpsServer server(otherCa);
  // Atomic because the handler would set it on a server thread.
  std::atomic<bool> reached{false};
  server.server().Post("/zqv/api/v1/clientPayment.do", [&](const httplib::Request&, httplib::Response& res) {
    reached = true;
    res.set_content(R"({"status":"SUCCESS"})", "application/json");
  });
  server.start();
  ASSERT_TRUE(GatewaySettings::setGatewayOrigin(GatewayEnvironment::production, server.baseUrl()));
  // The certificate is checked in the TLS handshake, before the HTTP request is sent, so the card
  // number in this body never leaves the client.
  Outcome out = send(APIEndpoint::clientPayment({{"cardNumber", "4111111111111111"}}));
  EXPECT_FALSE(out.object);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), APIError::Kind::transport);
  EXPECT_EQ(out.error->transportError(), TransportError::tls);
  // A failed handshake must also mean that no request arrived; the error alone would not show
  // that.
  EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace pelora
