/*
 * Checks how an endpoint turns an operation and a JSON payload into the address and body of a
 * gateway request, and how the gateway settings feed into both. The address joins the current
 * environment's origin, the fixed API path and the operation's own path; the body is the payload
 * plus a source tag. The settings are static and shared by the whole process, so the fixture
 * resets them around each test, and a test sets what it needs before it reads url() or
 * parameters(). The last test reads them on one thread while another changes them.
 */
#include "PeloraLinquoSDK/gateway/APIEndpoint.h"

#include <gtest/gtest.h>

#include <thread>

#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/gateway/SourceApplication.h"

namespace pelora {
namespace {

using nlohmann::json;
using Op = APIEndpoint::Operation;

class APIEndpointTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps values of an earlier test out of this one and values of this one
  // out of the next.
  void SetUp() override { GatewaySettings::resetForTesting(); }
  void TearDown() override { GatewaySettings::resetForTesting(); }
};

TEST_F(APIEndpointTest, PathsOfEveryOperation) {
  // Production is the environment after a reset. The base ends in a slash, so the paths below
  // start without one.
  const std::string base = "https://gateway.pelora.example/zqv/api/v1/";
  struct Case {
    Op op;
    const char* path;
  } cases[] = {
      {Op::initPaymentWithCardTokenization, "vremlo/initPaymentWithCardTokenization.do"},
      {Op::clientAuthorize3d, "clientAuthorize3d.do"},
      {Op::clientPayment, "clientPayment.do"},
      {Op::verify3d, "verify3d"},
      {Op::clientGetUserUPOs, "vremlo/clientGetUserUPOs.do"},
      {Op::getMerchantPaymentMethods, "getMerchantPaymentMethods.do"},
      {Op::getPaymentStatus, "getPaymentStatus"},
      {Op::clientDeleteUPO, "vremlo/clientDeleteUPO.do"},
  };
  for (const auto& c : cases) EXPECT_EQ(APIEndpoint(c.op, json::object()).url(), base + c.path);
  // The named factories must pick the same operation as the constructor that takes the enum value.
  EXPECT_EQ(APIEndpoint::verify3d({}).operation(), Op::verify3d);
  EXPECT_EQ(APIEndpoint::clientDeleteUPO({}).path(), std::string("vremlo/clientDeleteUPO.do"));
}

TEST_F(APIEndpointTest, BaseAddressesFollowTheEnvironment) {
  EXPECT_EQ(GatewaySettings::apiBaseURL(), "https://gateway.pelora.example/zqv/api/v1/");
  EXPECT_EQ(GatewaySettings::apiRootURL(), "https://gateway.pelora.example/zqv/api");
  GatewaySettings::setEnvironment(GatewayEnvironment::integration);
  EXPECT_EQ(APIEndpoint::clientPayment({}).url(), "https://gateway-int.pelora.example/zqv/api/v1/clientPayment.do");
  EXPECT_EQ(GatewaySettings::apiRootURL(), "https://gateway-int.pelora.example/zqv/api");
  GatewaySettings::setEnvironment(GatewayEnvironment::production);
  EXPECT_EQ(GatewaySettings::apiBaseURL(), "https://gateway.pelora.example/zqv/api/v1/");
}

TEST_F(APIEndpointTest, GatewayOriginSetting) {
  struct Case {
    const char* origin;
    bool accepted;
  } cases[] = {
      {"https://127.0.0.1:8443", true},
      {"https://gw.test/", true},
      {"https://[::1]:9000", true},
      {"http://gw.test", false},
      {"https://", false},
      {"https://gw.test/path", false},
      {"https://user@gw.test", false},
      {"https://gw.test?x=1", false},
      {"ftp://gw.test", false},
      {"HTTPS://gw.test", false},
      {"https://gw test", false},
      {"", false},
  };
  // The rows run in order against one setting: the three accepted origins come first, and the
  // refused ones after them must leave the last accepted one in place.
  for (const auto& c : cases) {
    EXPECT_EQ(GatewaySettings::setGatewayOrigin(GatewayEnvironment::integration, c.origin), c.accepted) << c.origin;
  }
  // The last accepted value stays; the trailing slash is dropped.
  EXPECT_EQ(GatewaySettings::gatewayOrigin(GatewayEnvironment::integration), "https://[::1]:9000");
  ASSERT_TRUE(GatewaySettings::setGatewayOrigin(GatewayEnvironment::integration, "https://gw.test/"));
  GatewaySettings::setEnvironment(GatewayEnvironment::integration);
  EXPECT_EQ(GatewaySettings::apiBaseURL(), "https://gw.test/zqv/api/v1/");
  // Each environment has its own origin, so the changes to integration leave production at its
  // default.
  EXPECT_EQ(GatewaySettings::gatewayOrigin(GatewayEnvironment::production), "https://gateway.pelora.example");
}

TEST_F(APIEndpointTest, BodyCarriesTheSourceTag) {
  EXPECT_EQ(APIEndpoint::clientPayment(json::object()).parameters(), json::parse(R"({"sourceApplication":"Unknown"})"));
  EXPECT_EQ(APIEndpoint::getPaymentStatus({{"sessionToken", "s1"}}).parameters(),
            json::parse(R"({"sessionToken":"s1","sourceApplication":"Unknown"})"));

  // The tag stays set for the rest of this test, which is why the later non-object payload gets
  // the FIELDS tag and not Unknown.
  GatewaySettings::setSourceApplicationValue(requestValue(SourceApplication::fields));
  EXPECT_EQ(APIEndpoint::verify3d({{"a", 1}}).parameters(),
            json::parse(R"({"a":1,"sourceApplication":"IOS_MOBILE_SDK_FIELDS"})"));
  // The caller's own tag wins.
  EXPECT_EQ(APIEndpoint::clientPayment({{"sourceApplication", "IOS_MOBILE_SDK_CHECKOUT"}}).parameters(),
            json::parse(R"({"sourceApplication":"IOS_MOBILE_SDK_CHECKOUT"})"));
  // A payload that is no object counts as empty.
  EXPECT_EQ(APIEndpoint::clientPayment(json::array({1})).parameters(),
            json::parse(R"({"sourceApplication":"IOS_MOBILE_SDK_FIELDS"})"));
  EXPECT_STREQ(requestValue(SourceApplication::direct), "IOS_MOBILE_SDK_DIRECT");
  EXPECT_STREQ(requestValue(SourceApplication::checkout), "IOS_MOBILE_SDK_CHECKOUT");
}

TEST_F(APIEndpointTest, EffectiveTimeout) {
  using std::chrono::milliseconds;
  EXPECT_EQ(GatewaySettings::apiRequestTimeout(), 30.0);
  // Seconds become milliseconds, so 0.25 gives 250. Zero, negative and NaN values fall back to 30
  // s, and 1e300, far beyond any integer type, is capped at 1,000,000,000 ms.
  struct Case {
    double seconds;
    milliseconds expected;
  } cases[] = {{5, milliseconds(5000)},
               {0, milliseconds(30000)},
               {-3, milliseconds(30000)},
               {0.25, milliseconds(250)},
               {std::nan(""), milliseconds(30000)},
               {1e300, milliseconds(1000000000)}};
  for (const auto& c : cases) {
    GatewaySettings::setApiRequestTimeout(c.seconds);
    EXPECT_EQ(GatewaySettings::effectiveRequestTimeout(), c.expected) << c.seconds;
  }
}

TEST_F(APIEndpointTest, SettingsAreSafeToUseFromAnotherThread) {
  std::thread writer([] {
    for (int i = 0; i < 2000; ++i) {
      GatewaySettings::setEnvironment(i % 2 ? GatewayEnvironment::integration : GatewayEnvironment::production);
      GatewaySettings::setSourceApplicationValue(i % 2 ? "IOS_MOBILE_SDK_FIELDS" : "IOS_MOBILE_SDK_DIRECT");
      GatewaySettings::setApiRequestTimeout(i);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    std::string url = APIEndpoint::clientPayment({}).url();
    // Either address is right, depending on when the writer ran; a mixed or half-written one is
    // not. EXPECT lets the loop go on to join(), whereas a failed ASSERT would return and destroy
    // a joinable thread, which ends the process.
    EXPECT_TRUE(url == "https://gateway.pelora.example/zqv/api/v1/clientPayment.do" ||
                url == "https://gateway-int.pelora.example/zqv/api/v1/clientPayment.do");
    EXPECT_TRUE(APIEndpoint::clientPayment({}).parameters().contains("sourceApplication"));
  }
  writer.join();
}

}  // namespace
}  // namespace pelora
