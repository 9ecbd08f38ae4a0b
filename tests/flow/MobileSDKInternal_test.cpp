// The orchestration object against a scripted gateway: request bodies, next-step decisions and results.
#include "PeloraLinquoSDK/flow/MobileSDKInternal.h"

#include <gtest/gtest.h>

#include "FlowTestSupport.h"
#include "PeloraLinquoSDK/flow/DeviceDetails.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/records/PLAuthenticate3dOutput.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"

namespace pelora {
namespace {

using namespace pelora::testing;
using Result = PLOutput::PLOutputResult;

// Drives the one shared MobileSDKInternal, so its state is reset on both sides of each test. The
// gateway member is built before SetUp and destroyed after TearDown, which keeps the fake poster
// in place while both resets run.
class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MobileSDKInternal::shared()->resetForTesting();
    GatewaySettings::resetForTesting();
  }
  void TearDown() override { MobileSDKInternal::shared()->resetForTesting(); }

  // Runs one operation to its end and returns every result it delivered.
  std::vector<std::shared_ptr<PLOutput>> run(bool isCreatePayment, json additionalParams = json::object(),
                                             bool forceWeb = false, PLInput input = makeInput()) {
    // The callback writes to this local, so it must not run after the method has returned. If a
    // reply is not scripted, the operation stays pending and the list comes back empty.
    std::vector<std::shared_ptr<PLOutput>> results;
    auto internal = MobileSDKInternal::shared();
    // The operation fields go in before the start, with the same isCreatePayment in both calls.
    // The last test of the file shows what happens when the two disagree.
    internal->setOperationFields(nullptr, forceWeb, isCreatePayment);
    internal->startCardTransaction({}, input, additionalParams, isCreatePayment,
                                   [&](std::shared_ptr<PLOutput> output) { results.push_back(output); });
    // Scripted replies are posted to the main queue, so the whole chain of first answer, second
    // request and result runs inside this call.
    drainMain();
    return results;
  }

  // A FakeGateway made inside a test takes over as the poster, and its destructor clears the
  // poster instead of putting this one back. A test should therefore use either this member or
  // local ones.
  FakeGateway gateway;
};

// Follows a card without 3-D Secure 2 through both requests and compares the bodies as whole
// trees, so an extra key fails the test as surely as a missing one.
TEST_F(FlowTest, PaymentWithoutThreeDSecureSendsBothBodiesAndMapsTheAnswer) {
  gateway.script(GatewayOperation::initPaymentWithCardTokenization, initAnswer({{"v2supported", false}}));
  gateway.script(GatewayOperation::clientPayment,
                 {{"transactionStatus", "APPROVED"},
                  {"transactionId", "T1"},
                  {"paymentOption",
                   {{"userPaymentOptionId", "UPO"},
                    {"card", {{"bin", "400002"}, {"last4Digits", "0961"}, {"threeD", {{"isLiabilityOnIssuer", true}}}}}}}});
  // One parameter for each merge outcome: currency replaces the input's EUR, the dotted key
  // creates userDetails, and the three-part key is dropped.
  auto results = run(true, {{"currency", "USD"}, {"userDetails.email", "e@x"}, {"a.b.c", 1}});
  ASSERT_EQ(results.size(), 1u);
  auto output = std::dynamic_pointer_cast<PLCreatePaymentOutput>(results[0]);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->result(), Result::approved);
  // T1 comes from the payment answer; the T0 of the first answer is not reported.
  EXPECT_EQ(output->transactionId(), "T1");
  EXPECT_EQ(output->userPaymentOptionId(), "UPO");
  EXPECT_EQ(output->bin(), "400002");
  EXPECT_EQ(output->isLiabilityOnIssuer(), true);
  EXPECT_FALSE(output->errorCode());

  json init = gateway.bodies(GatewayOperation::initPaymentWithCardTokenization).at(0);
  // The first body is the input plus the sdk defaults and the device details. The additional
  // parameters are not in it: currency is still EUR.
  json expectedInit = makeInput().toJson();
  expectedInit["paymentOption"]["card"]["threeD"] = {{"sdk", {{"appSdkInterface", "01"}, {"appSdkUIType", "05"}}}};
  expectedInit["deviceDetails"] = DeviceDetails::current().toDictionary();
  EXPECT_EQ(init, expectedInit);

  json payment = gateway.bodies(GatewayOperation::clientPayment).at(0);
  // With v2supported false, the payment body has the merged parameters and the device details, but
  // neither a threeD block nor a related transaction.
  json expectedPayment = makeInput().toJson();
  expectedPayment["currency"] = "USD";
  expectedPayment["userDetails"] = {{"email", "e@x"}};
  expectedPayment["deviceDetails"] = expectedInit["deviceDetails"];
  EXPECT_EQ(payment, expectedPayment);
}

// An absent v2supported is not the same as false: the payment then keeps the sdk defaults and
// names the first transaction as its related one.
TEST_F(FlowTest, NoV2SupportedKeepsRelatedTransactionAndDefaults) {
  gateway.script(GatewayOperation::initPaymentWithCardTokenization, initAnswer(json::object(), 77));
  gateway.script(GatewayOperation::clientPayment,
                 {{"transactionStatus", "DECLINED"}, {"transactionId", "T1"}, {"paymentOption", {{"card", {{"threeD", json::object()}}}}}});
  // Both keys are ones the kit fills in itself, and its values win over those passed as additional
  // parameters.
  auto results = run(true, {{"relatedTransactionId", "host"}, {"deviceDetails", "host"}});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->result(), Result::declined);
  json payment = gateway.bodies(GatewayOperation::clientPayment).at(0);
  // The id was a JSON number in the first answer and goes out as a number, not as text.
  EXPECT_EQ(payment["relatedTransactionId"], 77);
  EXPECT_EQ(payment["deviceDetails"], DeviceDetails::current().toDictionary());
  EXPECT_EQ(payment["paymentOption"]["card"]["threeD"],
            (json{{"sdk", {{"appSdkInterface", "01"}, {"appSdkUIType", "05"}}}}));
  EXPECT_FALSE(payment["paymentOption"]["card"]["threeD"].contains("platformType"));
}

// A "transactionId" of JSON null is still an entry: no 10006, and the null goes on as the related transaction.
TEST_F(FlowTest, NullTransactionIdIsPresentAndSentAsRelatedTransaction) {
  // The null has to be set afterwards, because initAnswer leaves the key out when it is given a
  // null id.
  json answer = initAnswer(json::object());
  answer["transactionId"] = nullptr;
  gateway.script(GatewayOperation::initPaymentWithCardTokenization, answer);
  gateway.script(GatewayOperation::clientPayment, {{"transactionStatus", "APPROVED"},
                                                   {"paymentOption", {{"card", {{"threeD", json::object()}}}}}});
  auto results = run(true);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->result(), Result::approved);
  json payment = gateway.bodies(GatewayOperation::clientPayment).at(0);
  // Must come before the next line: operator[] on a non-const json inserts a null for a missing
  // key, so the null check alone would pass without the entry.
  ASSERT_TRUE(payment.contains("relatedTransactionId"));
  EXPECT_TRUE(payment["relatedTransactionId"].is_null());
}

// A v2supported that is present but none of the accepted values counts as unsupported, even
// "TRUE", 1 or null. The payment then goes out without relatedTransactionId and without threeD,
// unlike when the key is absent.
TEST_F(FlowTest, V2SupportedValuesDecideTheBranch) {
  struct Case {
    json v2;
    bool supported;
  } cases[] = {{false, false}, {"false", false}, {"TRUE", false}, {1, false}, {nullptr, false}};
  for (const auto& c : cases) {
    FakeGateway local;
    local.script(GatewayOperation::initPaymentWithCardTokenization, initAnswer({{"v2supported", c.v2}}));
    local.script(GatewayOperation::clientPayment, {{"transactionStatus", "APPROVED"},
                                                   {"paymentOption", {{"card", {{"threeD", json::object()}}}}}});
    auto results = run(true);
    ASSERT_EQ(results.size(), 1u) << c.v2;
    // The gateway is new in each pass, so index 0 is this case's own request.
    json payment = local.bodies(GatewayOperation::clientPayment).at(0);
    EXPECT_FALSE(payment.contains("relatedTransactionId")) << c.v2;
    EXPECT_TRUE(payment["paymentOption"]["card"].is_object()) << c.v2;
    EXPECT_FALSE(payment["paymentOption"]["card"].contains("threeD")) << c.v2;
  }
}

// One first answer that can't be turned into a second request, and the error expected for it. The
// transactionId is empty where the answer had none to pass on.
struct BuilderFailure {
  const char* name;
  json initAnswer;
  std::int64_t code;
  const char* description;
  std::optional<std::string> transactionId;
};

// These failures fall between the first answer and the second request. They must end payment and
// authentication alike, with the first answer attached as the raw result.
TEST_F(FlowTest, BuilderFailuresEndTheOperation) {
  json noId = initAnswer(json::object(), nullptr);
  json noIdGatewayError = noId;
  // The gateway's own code and reason take the place of 10006 and its text when the answer has
  // them.
  noIdGatewayError["gwErrorCode"] = 1004;
  noIdGatewayError["gwErrorReason"] = "Bad card";
  json noThreeD = {{"status", "SUCCESS"}, {"transactionId", "T0"}, {"paymentOption", {{"card", {{"ccTempToken", "tok"}}}}}};
  // The directory server key is expected as type and key with one colon between them. "ec:a:b"
  // splits into three pieces and counts as missing details, while "dsa:K" has the right form but a
  // type that is refused, hence the other text. The last row also shows that the text "true" is
  // accepted as supported, since the key would not be examined otherwise.
  const BuilderFailure cases[] = {
      {"no transactionId", noId, 10006, "Internal Error", std::nullopt},
      {"no transactionId, gateway code", noIdGatewayError, 1004, "Bad card", std::nullopt},
      {"no threeD", noThreeD, 10007, "Internal Error", "T0"},
      {"no DS identifier", initAnswer({{"v2supported", true}, {"directoryServerPublicKey", "ec:K"}}), 10002,
       "Internal error, Missing DS details", "T0"},
      {"three key pieces", initAnswer({{"v2supported", true}, {"directoryServerId", "A"}, {"directoryServerPublicKey", "ec:a:b"}}),
       10002, "Internal error, Missing DS details", "T0"},
      {"wrong key type", initAnswer({{"v2supported", "true"}, {"directoryServerId", "A"}, {"directoryServerPublicKey", "dsa:K"}}),
       10002, "Internal error, Wrong DS details", "T0"},
  };
  for (const auto& c : cases) {
    for (bool isPayment : {true, false}) {
      FakeGateway local;
      local.script(GatewayOperation::initPaymentWithCardTokenization, c.initAnswer);
      auto results = run(isPayment);
      ASSERT_EQ(results.size(), 1u) << c.name;
      const auto& output = results[0];
      EXPECT_EQ(output->result(), Result::error) << c.name;
      EXPECT_EQ(output->errorCode(), c.code) << c.name;
      EXPECT_EQ(output->errorDescription(), c.description) << c.name;
      EXPECT_EQ(output->transactionId(), c.transactionId) << c.name;
      EXPECT_EQ(output->rawResult(), c.initAnswer) << c.name;
      // The error has to come in the output class of the operation that was started: a payment
      // output for a payment and not for an authentication.
      EXPECT_EQ(isPayment, std::dynamic_pointer_cast<PLCreatePaymentOutput>(output) != nullptr) << c.name;
      // The one call is the first request, so no payment or authentication request followed the
      // failure.
      EXPECT_EQ(local.calls.size(), 1u) << c.name;
      EXPECT_FALSE(MobileSDKInternal::shared()->transaction()) << c.name;
    }
  }
}

// The same error answer ends an authentication but not a payment, whose result is then decided by
// the second answer.
TEST_F(FlowTest, FirstAnswerWithErrorStatus) {
  json error = initAnswer(json::object());
  error["status"] = "ERROR";
  error["gwErrorCode"] = 57;
  error["gwErrorReason"] = "Declined by issuer";
  // An authentication stops at the response check.
  gateway.script(GatewayOperation::initPaymentWithCardTokenization, error);
  auto results = run(false);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->errorCode(), 57);
  EXPECT_EQ(results[0]->errorDescription(), "Declined by issuer");
  EXPECT_EQ(results[0]->transactionId(), "T0");
  EXPECT_EQ(gateway.calls.size(), 1u);
  // A payment goes on to the payment request.
  gateway.script(GatewayOperation::initPaymentWithCardTokenization, error);
  gateway.script(GatewayOperation::clientPayment,
                 {{"transactionStatus", "APPROVED"}, {"paymentOption", {{"card", {{"threeD", json::object()}}}}}});
  results = run(true);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->result(), Result::approved);
  EXPECT_EQ(gateway.bodies(GatewayOperation::clientPayment).size(), 1u);
}

// The code tells which request got no answer: 10002 for the first, 9999 for the payment request.
// Neither case has an answer to show, and for the second the raw result is checked to be empty.
TEST_F(FlowTest, TransportFailures) {
  gateway.scriptFailure(GatewayOperation::initPaymentWithCardTokenization);
  auto results = run(true);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->errorCode(), 10002);
  EXPECT_EQ(results[0]->errorDescription(), "Internal error");

  gateway.script(GatewayOperation::initPaymentWithCardTokenization, initAnswer({{"v2supported", false}}));
  gateway.scriptFailure(GatewayOperation::clientPayment);
  results = run(true);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->errorCode(), 9999);
  EXPECT_EQ(results[0]->errorDescription(), "Unknown error");
  EXPECT_FALSE(results[0]->rawResult());

  // A first request that cannot be sent ends before the call returns.
  gateway.refuseSerialisation = true;
  std::vector<std::shared_ptr<PLOutput>> immediate;
  // Starts the operation by hand instead of through run, which would drain the main queue. The
  // result must already be in the list when startCardTransaction returns.
  MobileSDKInternal::shared()->setOperationFields(nullptr, false, true);
  MobileSDKInternal::shared()->startCardTransaction({}, makeInput(), json::object(), true,
                                                    [&](std::shared_ptr<PLOutput> output) { immediate.push_back(output); });
  ASSERT_EQ(immediate.size(), 1u);
  EXPECT_EQ(immediate[0]->errorCode(), 10002);
}

// One second answer and the result it must lead to. An empty code or description means that the
// output has to carry none, not that it goes unchecked.
struct StepCase {
  const char* name;
  bool isPayment;
  json v2supported;  // null: the key is absent
  json answer;
  Result result;
  std::optional<std::int64_t> code;
  std::optional<std::string> description;
};

TEST_F(FlowTest, NextStepDecisions) {
  json threeD = {{"paymentOption", {{"card", {{"threeD", json::object()}}}}}};
  // Lays extra top-level keys over an answer that has an empty threeD object. Rows that test a
  // missing or filled threeD write out their whole answer instead.
  auto with = [&](json extra) {
    json answer = threeD;
    answer.update(extra);
    return answer;
  };
  // An approved status is not enough by itself. With type Auth3D it is an error for a payment but
  // a success for an authentication, and without a threeD object it becomes 10002 unless the
  // answer has a code of its own; errCode "12" is a text and is still reported as the number 12.
  // The two REDIRECT rows lack what the redirect needs: an empty paRequest gives an error without
  // a code, a missing cReq gives 10002.
  const StepCase cases[] = {
      {"error status without fields", true, false, with({{"transactionStatus", "ERROR"}, {"transactionId", "T1"}}),
       Result::error, std::nullopt, std::nullopt},
      {"SUCCESS is an error", true, false, with({{"transactionStatus", "SUCCESS"}}), Result::error, std::nullopt,
       std::nullopt},
      {"Auth3D approved payment", true, false, with({{"transactionStatus", "APPROVED"}, {"transactionType", "Auth3D"}}),
       Result::error, -5, "General 3D error"},
      {"Auth3D approved authentication", false, false,
       with({{"transactionStatus", "APPROVED"}, {"transactionType", "Auth3D"}}), Result::approved, std::nullopt,
       std::nullopt},
      {"missing threeD", true, false, {{"transactionStatus", "APPROVED"}, {"paymentOption", {{"card", json::object()}}}},
       Result::error, 10002, "Internal error"},
      {"missing threeD with gateway code", true, false,
       {{"transactionStatus", "APPROVED"}, {"errCode", "12"}, {"reason", "r"}}, Result::error, 12, "r"},
      {"REDIRECT with empty paRequest", true, false,
       {{"transactionStatus", "REDIRECT"}, {"paymentOption", {{"card", {{"threeD", {{"acsUrl", "https://acs"}, {"paRequest", ""}}}}}}}},
       Result::error, std::nullopt, std::nullopt},
      {"v2 declined maps directly", true, true, with({{"transactionStatus", "DECLINED"}}), Result::declined,
       std::nullopt, std::nullopt},
      {"v2 forced web without cReq", true, true,
       {{"transactionStatus", "REDIRECT"}, {"paymentOption", {{"card", {{"threeD", {{"acsUrl", "https://acs"}}}}}}}},
       Result::error, 10002, "Internal error"},
  };
  for (const auto& c : cases) {
    FakeGateway local;
    // The v2 rows give no directory server details, and the forced-web branch still reaches the
    // second request without them.
    json first = c.v2supported.is_null() ? initAnswer(json::object()) : initAnswer({{"v2supported", c.v2supported}});
    bool forceWeb = c.v2supported == true;  // the v2 rows run the forced-web branch (no engine needed)
    local.script(GatewayOperation::initPaymentWithCardTokenization, first);
    // The kind of operation picks the second request, so the reply has to wait in the matching
    // queue or the operation would get no answer.
    local.script(c.isPayment ? GatewayOperation::clientPayment : GatewayOperation::clientAuthorize3d, c.answer);
    auto results = run(c.isPayment, json::object(), forceWeb);
    ASSERT_EQ(results.size(), 1u) << c.name;
    EXPECT_EQ(results[0]->result(), c.result) << c.name;
    EXPECT_EQ(results[0]->errorCode(), c.code) << c.name;
    EXPECT_EQ(results[0]->errorDescription(), c.description) << c.name;
    // The raw result is the second answer, not the first.
    EXPECT_EQ(results[0]->rawResult(), c.answer) << c.name;
  }
}

// The first answer's threeD mixes keys to pass on with keys to drop, and the request must hold the
// former plus the browser values the kit adds.
TEST_F(FlowTest, ForcedWebRequestCarriesBrowserBlock) {
  gateway.script(GatewayOperation::initPaymentWithCardTokenization,
                 initAnswer({{"v2supported", true},
                             {"directoryServerId", "A1"},
                             {"directoryServerPublicKey", "ec:KEY"},
                             {"version", "2.1.0"},
                             {"acquirer", {{"bin", "1"}}},
                             {"acsUrl", "dropped"}}));
  // No authentication reply is scripted, so the operation stays open and run returns no result;
  // the request body is all this test needs. The space and the ampersand in the token show that it
  // is escaped in the notification URL, where a bare "&" would start a new query parameter.
  run(false, json::object(), true, makeInput("tok en&"));
  json request = gateway.bodies(GatewayOperation::clientAuthorize3d).at(0);
  EXPECT_FALSE(request.contains("directoryServerId"));
  EXPECT_FALSE(request.contains("directoryServerPublicKey"));
  EXPECT_EQ(request["relatedTransactionId"], "T0");
  json block = request["paymentOption"]["card"]["threeD"];
  EXPECT_EQ(block["platformType"], "02");
  EXPECT_EQ(block["methodCompletionInd"], "U");
  EXPECT_EQ(block["version"], "2.1.0");
  EXPECT_EQ(block["acquirer"], (json{{"bin", "1"}}));
  EXPECT_EQ(block["notificationURL"],
            GatewaySettings::apiRootURL() + "/threeDSecure/completeVerify3d.do?sessionToken=tok%20en%26");
  // Ten browser values are sent, and the screen sizes among them are texts, not numbers.
  EXPECT_EQ(block["browserDetails"].size(), 10u);
  EXPECT_EQ(block["browserDetails"]["screenWidth"], "320");
  EXPECT_EQ(block["browserDetails"]["screenHeight"], "480");
  // The six keys are the five checked above and browserDetails. The count therefore also proves
  // that acsUrl, v2supported, the directory server keys and the sdk defaults are not in the block.
  EXPECT_EQ(block.size(), 6u);
}

// The directory server details are present but the key is unusable. The operation must end with
// the first transaction's id, no stored transaction and no second request.
TEST_F(FlowTest, EngineFailureStoresNoTransaction) {
  gateway.script(GatewayOperation::initPaymentWithCardTokenization,
                 initAnswer({{"v2supported", true}, {"directoryServerId", "A1"}, {"directoryServerPublicKey", "EC:not-a-key"}}));
  auto results = run(true);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->errorCode(), 10002);
  // rfind with position 0 can match at the start alone, so this tests the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(results[0]->errorDescription()->rfind("Internal error, ", 0), 0u);
  EXPECT_EQ(results[0]->transactionId(), "T0");
  EXPECT_FALSE(MobileSDKInternal::shared()->transaction());
  EXPECT_EQ(gateway.calls.size(), 1u);
}

// An empty answer stands for a failed transport. rawIsAnswer says whether the failure must carry
// the gateway's answer along.
struct TokenCase {
  const char* name;
  std::optional<json> answer;
  std::optional<std::string> token;
  std::optional<std::int64_t> failureCode;
  bool rawIsAnswer;
};

// A token is delivered if the answer has a good status and ccTempToken is a text. An error status
// wins over a token that is present, and a missing status gives -1 even with one. With a good
// status, a missing or mistyped token gives 10002.
TEST_F(FlowTest, TokenizationTable) {
  json withToken = {{"status", "SUCCESS"}, {"paymentOption", {{"card", {{"ccTempToken", "tok"}}}}}};
  json errorWithToken = withToken;
  errorWithToken["transactionStatus"] = "ERROR";
  errorWithToken["errCode"] = 1015;
  const TokenCase cases[] = {
      {"token", withToken, "tok", std::nullopt, false},
      {"no paymentOption", json{{"status", "SUCCESS"}}, std::nullopt, 10002, true},
      {"token a number", json{{"status", "SUCCESS"}, {"paymentOption", {{"card", {{"ccTempToken", 5}}}}}}, std::nullopt,
       10002, true},
      {"card a text", json{{"status", "SUCCESS"}, {"paymentOption", {{"card", "x"}}}}, std::nullopt, 10002, true},
      {"error status with a token", errorWithToken, std::nullopt, 1015, true},
      {"no status", json{{"paymentOption", {{"card", {{"ccTempToken", "tok"}}}}}}, std::nullopt, -1, true},
      {"no answer", std::nullopt, std::nullopt, 10002, false},
  };
  for (const auto& c : cases) {
    FakeGateway local;
    if (c.answer) {
      local.script(GatewayOperation::initPaymentWithCardTokenization, *c.answer);
    } else {
      local.scriptFailure(GatewayOperation::initPaymentWithCardTokenization);
    }
    int calls = 0;
    std::optional<std::string> token;
    std::optional<PLFailure> failure;
    MobileSDKInternal::shared()->tokenize(makeInput(), [&](auto t, auto f) {
      ++calls;
      token = t;
      failure = f;
    });
    drainMain();
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(token, c.token) << c.name;
    // Together with the token check above, this makes sure that a row yields a token or a failure,
    // not both.
    EXPECT_EQ(failure.has_value(), c.failureCode.has_value()) << c.name;
    // EXPECT doesn't stop the test, so both sides are checked again before they are dereferenced.
    if (failure && c.failureCode) {
      EXPECT_EQ(failure->code(), *c.failureCode) << c.name;
      EXPECT_EQ(failure->raw().has_value(), c.rawIsAnswer) << c.name;
      // The row without an answer has rawIsAnswer false, which keeps its empty optional from being
      // read here.
      if (c.rawIsAnswer) {
        EXPECT_EQ(*failure->raw(), *c.answer) << c.name;
      }
    }
    // The fake records a request before it looks for a reply, so the body is there even for the
    // failed transport.
    json body = local.bodies(GatewayOperation::initPaymentWithCardTokenization).at(0);
    EXPECT_TRUE(body.contains("deviceDetails")) << c.name;
  }
}

// A result whose class doesn't fit the waiting operation must still end it, once, and in the class
// its caller expects.
TEST_F(FlowTest, ResultOfTheWrongClassBecomesInternalError) {
  gateway.script(GatewayOperation::initPaymentWithCardTokenization, initAnswer({{"v2supported", false}}));
  gateway.script(GatewayOperation::clientPayment, {{"transactionStatus", "APPROVED"},
                                                       {"paymentOption", {{"card", {{"threeD", json::object()}}}}}});
  std::vector<std::shared_ptr<PLOutput>> results;
  auto internal = MobileSDKInternal::shared();
  // isCreatePayment of the shared object says payment while the operation waits for an authentication result.
  internal->setOperationFields(nullptr, false, true);
  internal->startCardTransaction({}, makeInput(), json::object(), false,
                                 [&](std::shared_ptr<PLOutput> output) { results.push_back(output); });
  drainMain();
  ASSERT_EQ(results.size(), 1u);
  // The approved status of the scripted payment is not passed on: the caller gets an
  // authentication output with 10002 and no raw answer.
  auto output = std::dynamic_pointer_cast<PLAuthenticate3dOutput>(results[0]);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->errorCode(), 10002);
  EXPECT_EQ(output->errorDescription(), "Internal error");
  EXPECT_FALSE(output->rawResult());
}

}  // namespace
}  // namespace pelora
