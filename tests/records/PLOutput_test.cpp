/*
 * Checks how payment and authentication outcomes are turned into output records. A status text
 * first becomes an internal result and then a public one, which has no redirect value. Failures
 * take another path: makeOutput copies code, description, transaction id and raw JSON into an
 * output of the class chosen by a flag and leaves the other fields absent. The last test builds
 * both output classes directly, to show that their long argument lists end up in the right
 * members.
 */
#include "PeloraLinquoSDK/records/PLOutput.h"

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/records/PLAuthenticate3dOutput.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"

namespace pelora {
namespace {

using nlohmann::json;
using IR = PLOutput::PLOutputInternalResult;
using R = PLOutput::PLOutputResult;

// Runs both mapping steps per row. The flag matters only for SUCCESS, which is approved when it is
// true and an error when it is false. Matching is case-sensitive, so approved and Approved are
// errors like unknown text. REDIRECT is kept by the first step, but the second turns it into an
// error.
TEST(PLOutputTest, StatusMapping) {
  struct Case {
    std::optional<std::string> status;
    bool successIsApproved;
    IR internal;
    R publicResult;
  } cases[] = {
      {std::nullopt, true, IR::error, R::error},
      {"APPROVED", false, IR::approved, R::approved},
      {"DECLINED", false, IR::declined, R::declined},
      {"REDIRECT", true, IR::redirect, R::error},
      {"CANCELLED", false, IR::cancelled, R::cancelled},
      {"SUCCESS", true, IR::approved, R::approved},
      {"SUCCESS", false, IR::error, R::error},
      {"approved", true, IR::error, R::error},
      {"Approved", true, IR::error, R::error},
      {"", true, IR::error, R::error},
      {"ERROR", true, IR::error, R::error},
  };
  for (const auto& c : cases) {
    // An absent status gets a visible marker, so its trace cannot be mistaken for that of the
    // empty text.
    SCOPED_TRACE(c.status.value_or("<absent>"));
    IR internal = PLOutput::internalResult(c.status, c.successIsApproved);
    EXPECT_EQ(internal, c.internal);
    EXPECT_EQ(PLOutput::publicResult(internal), c.publicResult);
  }
  // The second step also accepts an absent internal result and treats it as an error, so callers
  // need no check of their own.
  EXPECT_EQ(PLOutput::publicResult(std::nullopt), R::error);
}

TEST(PLOutputTest, RawValues) {
  // The two enums have separate readers: redirect is known to the internal one and gives an empty
  // optional in the public one.
  EXPECT_FALSE(outputResultFromRawValue("redirect"));
  EXPECT_EQ(outputInternalResultFromRawValue("redirect"), IR::redirect);
  EXPECT_EQ(outputResultFromRawValue("cancelled"), R::cancelled);
  EXPECT_FALSE(outputResultFromRawValue("Approved"));
  EXPECT_STREQ(rawValue(R::declined), "declined");
  EXPECT_STREQ(rawValue(IR::redirect), "redirect");
}

// Checks that an output made from a failure carries no card, 3D or challenge data. The checks are
// EXPECTs, so one run names each field that was filled by mistake.
void expectOnlyErrorMembers(const PLOutput& out) {
  EXPECT_FALSE(out.userPaymentOptionId());
  EXPECT_FALSE(out.ccCardNumber());
  EXPECT_FALSE(out.bin());
  EXPECT_FALSE(out.last4Digits());
  EXPECT_FALSE(out.ccExpMonth());
  EXPECT_FALSE(out.ccExpYear());
  EXPECT_FALSE(out.threeDReason());
  EXPECT_FALSE(out.threeDReasonId());
  EXPECT_FALSE(out.challengeCancelReasonId());
  EXPECT_FALSE(out.challengeCancelReason());
  EXPECT_FALSE(out.isLiabilityOnIssuer());
  EXPECT_FALSE(out.challengePreferenceReason());
}

// An absent failure must look just like PLFailure::unknown(), with code 9999 and the text Unknown
// error. The transaction id follows the failure's own rule: the text tx9 is taken over and the
// number 9 gives an absent id, although the raw JSON is kept in both cases.
TEST(PLOutputTest, ErrorOutputFromFailure) {
  const json rawText = {{"transactionId", "tx9"}, {"reason", "no"}};
  const json rawNumber = {{"transactionId", 9}};
  struct Case {
    const char* what;
    std::optional<PLFailure> failure;
    std::int64_t code;
    std::string text;
    std::optional<std::string> transactionId;
    std::optional<json> raw;
  } cases[] = {
      {"absent", std::nullopt, 9999, "Unknown error", std::nullopt, std::nullopt},
      {"invalid input", PLFailure::invalidInput({InputError::cvvEmpty}), 10001, "Internal error", std::nullopt,
       std::nullopt},
      {"internal with text id", PLFailure::internal(1004, "Some reason", rawText), 1004, "Some reason", "tx9", rawText},
      {"internal with number id", PLFailure::internal(1004, "Some reason", rawNumber), 1004, "Some reason",
       std::nullopt, rawNumber},
      {"unknown", PLFailure::unknown(), 9999, "Unknown error", std::nullopt, std::nullopt},
      {"not set up", PLFailure::notSetup(), 10008, "SDK not initialized, please call PeloraMobile.setup(..) function",
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each failure is made into both output classes, because the shared fields must not depend on
    // which one is chosen.
    for (bool isCreatePayment : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (isCreatePayment ? " payment" : " auth"));
      // The result has the base type, so the casts below are what prove which class was built.
      auto out = PLOutput::makeOutput(c.failure, isCreatePayment);
      EXPECT_EQ(out->result(), R::error);
      EXPECT_EQ(out->errorCode(), c.code);
      EXPECT_EQ(out->errorDescription(), c.text);
      EXPECT_EQ(out->transactionId(), c.transactionId);
      EXPECT_EQ(out->rawResult(), c.raw);
      expectOnlyErrorMembers(*out);
      if (isCreatePayment) {
        EXPECT_NE(std::dynamic_pointer_cast<PLCreatePaymentOutput>(out), nullptr);
      } else {
        auto auth = std::dynamic_pointer_cast<PLAuthenticate3dOutput>(out);
        // Asserted because the lines below go through this pointer; a failure here ends the whole
        // test, not only this row.
        ASSERT_NE(auth, nullptr);
        EXPECT_FALSE(auth->cavv());
        EXPECT_FALSE(auth->eci());
        EXPECT_FALSE(auth->xid());
        EXPECT_FALSE(auth->dsTransID());
        EXPECT_FALSE(auth->ccTempToken());
      }
    }
  }
}

TEST(PLOutputTest, InitialisersStoreByLabelDespiteArgumentOrder) {
  // Nearly all arguments are text, so the compiler cannot notice a swapped pair. Each one
  // therefore has its own value. Note that the 3D reason id comes before the reason, and the
  // preference reason before the liability flag.
  PLAuthenticate3dOutput out(R::approved, "upo", "cavv", "eci", "xid", "ds", "4111", "411111", "1111", "12", "30",
                             "tmp", "tx", "reasonId", "reason", "pref", true, "cancelId", "cancel", 0, "none",
                             json{{"a", 1}});
  EXPECT_EQ(out.threeDReasonId(), "reasonId");
  EXPECT_EQ(out.threeDReason(), "reason");
  EXPECT_EQ(out.challengePreferenceReason(), "pref");
  EXPECT_EQ(out.isLiabilityOnIssuer(), true);
  EXPECT_EQ(out.challengeCancelReasonId(), "cancelId");
  EXPECT_EQ(out.challengeCancelReason(), "cancel");
  EXPECT_EQ(out.ccTempToken(), "tmp");
  EXPECT_EQ(out.dsTransID(), "ds");
  EXPECT_EQ(out.last4Digits(), "1111");
  // Zero is stored as a real code and is not taken for an absent one.
  EXPECT_EQ(out.errorCode(), 0);

  PLCreatePaymentOutput pay(R::declined, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, "tx", "rid", "r", std::nullopt, false, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(pay.threeDReasonId(), "rid");
  EXPECT_EQ(pay.threeDReason(), "r");
  // Comparing with false separates a stored false from an absent value, which EXPECT_FALSE on the
  // optional would not do.
  EXPECT_EQ(pay.isLiabilityOnIssuer(), false);
}

}  // namespace
}  // namespace pelora
