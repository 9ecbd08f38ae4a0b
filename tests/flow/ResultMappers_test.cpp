/*
 * Checks the mappers at the end of a payment flow. Two of them turn a gateway answer or the data
 * of a payment page into an output record, using additions given at construction for values the
 * answer lacks; with the payment flag false both produce a PLAuthenticate3dOutput. The other two
 * cut a stored request down to the body of a final call. Throughout, absent values must stay
 * absent, and the raw result must remain what was passed to map().
 */
#include <gtest/gtest.h>

#include "PeloraLinquoSDK/flow/ClientPaymentResultToGenericOutput.h"
#include "PeloraLinquoSDK/flow/PaymentFrameResponseToGenericOutput.h"
#include "PeloraLinquoSDK/flow/RequestMappers.h"
#include "PeloraLinquoSDK/records/PLAuthenticate3dOutput.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"

namespace pelora {
namespace {

using nlohmann::json;
using Result = PLOutput::PLOutputResult;

// The answer is nested in four levels: top, paymentOption, card and threeD. A value of the right
// type in the answer wins over the additions, so ccTempToken is "own" and not "add". A value of
// the wrong type counts as missing and lets the addition through.
TEST(ClientPaymentResultMapper, FieldsComeFromTheirLevelsThenFromAdditions) {
  json answer = {{"transactionStatus", "APPROVED"},
                 {"transactionId", "T1"},
                 {"ccTempToken", "own"},
                 {"paymentOption",
                  {{"userPaymentOptionId", "U"},
                   {"card",
                    {{"ccCardNumber", "4***1"},
                     {"bin", 400002},
                     {"last4Digits", "0961"},
                     {"ccExpMonth", "12"},
                     {"ccExpYear", "30"},
                     {"threeD",
                      {{"threeDReasonId", "R"},
                       {"threeDReason", "because"},
                       {"challengePreferenceReason", "P"},
                       {"isLiabilityOnIssuer", "true"},
                       {"cavv", "C"},
                       {"eci", "05"},
                       {"xid", "X"},
                       {"dsTransID", "D"}}}}}}}};
  json additions = {{"bin", "from-additions"}, {"isLiabilityOnIssuer", false}, {"ccTempToken", "add"}};
  // The false flag selects the authentication output. The cast gives null for another type, so the
  // assertion must come before the first use of the pointer.
  auto output = std::dynamic_pointer_cast<PLAuthenticate3dOutput>(
      ClientPaymentResultToGenericOutput(additions, false).map(answer));
  ASSERT_TRUE(output);
  EXPECT_EQ(output->result(), Result::approved);
  EXPECT_EQ(output->userPaymentOptionId(), "U");
  EXPECT_EQ(output->ccCardNumber(), "4***1");
  EXPECT_EQ(output->bin(), "from-additions");  // a number in the answer counts as absent
  EXPECT_EQ(output->last4Digits(), "0961");
  EXPECT_EQ(output->ccExpMonth(), "12");
  EXPECT_EQ(output->ccExpYear(), "30");
  EXPECT_EQ(output->transactionId(), "T1");
  EXPECT_EQ(output->threeDReasonId(), "R");
  EXPECT_EQ(output->threeDReason(), "because");
  EXPECT_EQ(output->challengePreferenceReason(), "P");
  EXPECT_EQ(output->isLiabilityOnIssuer(), false);  // the text "true" is not a boolean
  EXPECT_EQ(output->cavv(), "C");
  EXPECT_EQ(output->eci(), "05");
  EXPECT_EQ(output->xid(), "X");
  EXPECT_EQ(output->dsTransID(), "D");
  EXPECT_EQ(output->ccTempToken(), "own");
  // Keys found in neither source stay unset instead of becoming empty texts.
  EXPECT_FALSE(output->challengeCancelReasonId());
  EXPECT_FALSE(output->challengeCancelReason());
  EXPECT_FALSE(output->errorCode());
  // The additions fill the typed fields only and are not merged into the raw result.
  EXPECT_EQ(output->rawResult(), answer);
}

TEST(ClientPaymentResultMapper, StatusesAndMissingLevels) {
  // REDIRECT is no final result for this mapper and becomes an error, though its code 3 is kept. A
  // lone status key is not read, so its APPROVED also ends as an error. In the last row
  // paymentOption is a text instead of an object, which must leave the nested fields unset and not
  // disturb the result.
  struct Case {
    json answer;
    Result result;
    std::optional<std::int64_t> code;
  } cases[] = {
      {{{"transactionStatus", "REDIRECT"}, {"gwErrorCode", 3}}, Result::error, 3},
      {{{"transactionStatus", "DECLINED"}}, Result::declined, std::nullopt},
      {{{"status", "APPROVED"}}, Result::error, std::nullopt},
      {{{"transactionStatus", "CANCELLED"}, {"paymentOption", "x"}}, Result::cancelled, std::nullopt},
  };
  for (const auto& c : cases) {
    auto output = ClientPaymentResultToGenericOutput(std::nullopt, true).map(c.answer);
    ASSERT_TRUE(std::dynamic_pointer_cast<PLCreatePaymentOutput>(output));
    EXPECT_EQ(output->result(), c.result) << c.answer;
    EXPECT_EQ(output->errorCode(), c.code) << c.answer;
    EXPECT_FALSE(output->bin()) << c.answer;
  }
  // An answer without paymentOption takes the token of the additions; a null entry counts as absent.
  auto auth = std::dynamic_pointer_cast<PLAuthenticate3dOutput>(
      ClientPaymentResultToGenericOutput(json{{"ccTempToken", "tok"}}, false).map(json{{"transactionStatus", "APPROVED"}}));
  EXPECT_EQ(auth->ccTempToken(), "tok");
  auth = std::dynamic_pointer_cast<PLAuthenticate3dOutput>(
      ClientPaymentResultToGenericOutput(json{{"ccTempToken", nullptr}}, false).map(json::object()));
  EXPECT_FALSE(auth->ccTempToken());
}

// The two flags together decide which key holds the result and where the transaction id may come
// from.
struct FrameCase {
  const char* name;
  bool isPayment;
  bool isThreeD2;
  json page;
  json additions;
  Result result;
  std::optional<std::string> transactionId;
};

// 3DS1 rows take the result from the page's result key, 3DS2 rows from transactionStatus. For a
// payment the id in the additions is used when the page has none, and in the 3DS1 declined row the
// page's "P" wins. For authentication there is no fallback: 3DS2 uses only the additions, 3DS1
// only the page, even if that leaves the id unset.
TEST(PaymentFrameMapper, Table) {
  json adds = {{"transactionId", "FROM-ANSWER"}, {"ccTempToken", "tok"}};
  const FrameCase cases[] = {
      {"3DS1 approved", true, false, {{"result", "APPROVED"}}, adds, Result::approved, "FROM-ANSWER"},
      {"3DS1 declined", true, false, {{"result", "DECLINED"}, {"transactionId", "P"}}, adds, Result::declined, "P"},
      {"3DS1 without result", true, false, {{"transactionStatus", "APPROVED"}}, adds, Result::error, "FROM-ANSWER"},
      {"3DS2 reads transactionStatus", true, true, {{"result", "DECLINED"}, {"transactionStatus", "APPROVED"}}, adds,
       Result::approved, "FROM-ANSWER"},
      {"3DS2 authentication ignores the page's id", false, true,
       {{"transactionStatus", "APPROVED"}, {"transactionId", "P"}}, adds, Result::approved, "FROM-ANSWER"},
      {"3DS2 authentication without answer id", false, true, {{"transactionStatus", "APPROVED"}, {"transactionId", "P"}},
       json{{"ccTempToken", "tok"}}, Result::approved, std::nullopt},
      {"3DS1 authentication reads only the page", false, false, {{"result", "APPROVED"}}, adds, Result::approved,
       std::nullopt},
      {"3DS1 authentication page id", false, false, {{"result", "APPROVED"}, {"transactionId", "P"}}, adds,
       Result::approved, "P"},
  };
  for (const auto& c : cases) {
    auto output = PaymentFrameResponseToGenericOutput(c.additions, c.isPayment, c.isThreeD2).map(c.page);
    EXPECT_EQ(output->result(), c.result) << c.name;
    EXPECT_EQ(output->transactionId(), c.transactionId) << c.name;
    // The raw result is the page data alone, also in rows where the id came from the additions.
    EXPECT_EQ(output->rawResult(), c.page) << c.name;
    if (!c.isPayment) {
      auto auth = std::dynamic_pointer_cast<PLAuthenticate3dOutput>(output);
      ASSERT_TRUE(auth) << c.name;
      // The temporary token comes from the additions in each authentication row, since none of the
      // pages carries one.
      EXPECT_EQ(auth->ccTempToken(), "tok") << c.name;
    }
  }
  // Page data is flat, so these fields are read from the top level and not from paymentOption. The
  // code arrives as the text "1004" and is expected as a number.
  auto output = PaymentFrameResponseToGenericOutput(std::nullopt, true, false)
                    .map({{"result", "DECLINED"}, {"errCode", "1004"}, {"errorDescription", "d"},
                          {"userPaymentOptionId", "U"}, {"isLiabilityOnIssuer", true}});
  EXPECT_EQ(output->errorCode(), 1004);
  EXPECT_EQ(output->errorDescription(), "d");
  EXPECT_EQ(output->userPaymentOptionId(), "U");
  EXPECT_EQ(output->isLiabilityOnIssuer(), true);
}

TEST(FinalRequestMappers, Bodies) {
  json paymentRequest = {{"amount", "1"},
                         {"relatedTransactionId", "T0"},
                         {"deviceDetails", {{"deviceType", "SMARTPHONE"}}},
                         {"paymentOption", {{"card", {{"cardNumber", "4"}, {"threeD", {{"sdk", 1}}}}}}}};
  // Completing a payment resends the request without the card's threeD block; everything else,
  // such as relatedTransactionId and deviceDetails, must pass unchanged.
  json complete = ClientPaymentInputToCompletePaymentInputMapper().map(paymentRequest);
  json expected = paymentRequest;
  expected["paymentOption"]["card"].erase("threeD");
  EXPECT_EQ(complete, expected);
  // With a saved payment option there is no card to clean, and the mapper must not add an empty
  // one.
  json saved = {{"paymentOption", {{"userPaymentOptionId", "U"}}}};
  EXPECT_EQ(ClientPaymentInputToCompletePaymentInputMapper().map(saved), saved);

  json initRequest = {{"clientRequestId", "R"}, {"sessionToken", "S"}, {"userTokenId", nullptr}, {"merchantId", "M"},
                      {"merchantSiteId", "MS"}, {"amount", "1"},      {"currency", "EUR"},    {"paymentOption", {{"card", 1}}},
                      {"deviceDetails", 1},     {"billingAddress", nullptr}};
  // Of the ten keys eight remain, and deviceDetails is one of those dropped. A null userTokenId is
  // copied as null, so being null is not treated as being absent.
  json verify = InitPaymentInputToVerify3dInputMapper().map(initRequest);
  EXPECT_EQ(verify.size(), 8u);
  EXPECT_TRUE(verify["userTokenId"].is_null());
  EXPECT_FALSE(verify.contains("deviceDetails"));
  // Keys missing from the request are left out of the body and not filled with null.
  EXPECT_EQ(InitPaymentInputToVerify3dInputMapper().map(json{{"amount", "1"}}), (json{{"amount", "1"}}));
}

}  // namespace
}  // namespace pelora
