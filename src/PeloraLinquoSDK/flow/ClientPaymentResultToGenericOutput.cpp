/*
 * Flattens the gateway's nested answer into one OutputFields record, which map() turns into the
 * result object. mapFields descends from paymentOption to card to threeD, and a missing level
 * becomes an empty object, so lookups below it simply find nothing. The result, error code and
 * description come from extractResultInfo.
 */
#include "PeloraLinquoSDK/flow/ClientPaymentResultToGenericOutput.h"

#include "PeloraLinquoSDK/flow/JsonLookup.h"
#include "PeloraLinquoSDK/flow/ResultInfo.h"

namespace pelora {
namespace {

using nlohmann::json;

// The empty object is static because callers keep the returned reference; a temporary would be
// gone by then.
const json& orEmpty(const json* object) {
  static const json empty = json::object();
  return object != nullptr ? *object : empty;
}

}  // namespace

OutputFields ClientPaymentResultToGenericOutput::mapFields(const json& answer) const {
  const json& paymentOption = orEmpty(flow::objectAt(answer, "paymentOption"));
  const json& card = orEmpty(flow::objectAt(paymentOption, "card"));
  const json& threeD = orEmpty(flow::objectAt(card, "threeD"));
  const json& fallback = additions ? *additions : orEmpty(nullptr);
  // The fallback is flat: whatever level a value belongs to, its key is looked up at the top of
  // additions. A missing paymentOption.card.bin is thus taken from additions["bin"].
  auto text = [&](const json& source, const char* key) {
    auto value = flow::textAt(source, key);
    return value ? value : flow::textAt(fallback, key);
  };

  ResultInfo info = extractResultInfo(answer, false);
  OutputFields fields;
  fields.result = publicResultOf(info.result);
  fields.userPaymentOptionId = text(paymentOption, "userPaymentOptionId");
  fields.ccCardNumber = text(card, "ccCardNumber");
  fields.bin = text(card, "bin");
  fields.last4Digits = text(card, "last4Digits");
  fields.ccExpMonth = text(card, "ccExpMonth");
  fields.ccExpYear = text(card, "ccExpYear");
  fields.transactionId = text(answer, "transactionId");
  fields.threeDReasonId = text(threeD, "threeDReasonId");
  fields.threeDReason = text(threeD, "threeDReason");
  fields.challengePreferenceReason = text(threeD, "challengePreferenceReason");
  fields.isLiabilityOnIssuer = flow::boolAt(threeD, "isLiabilityOnIssuer");
  if (!fields.isLiabilityOnIssuer) fields.isLiabilityOnIssuer = flow::boolAt(fallback, "isLiabilityOnIssuer");
  fields.errorCode = info.code;
  fields.errorDescription = info.reason;
  fields.rawResult = answer;
  // For a created payment these fields are not filled, though rawResult still holds the whole
  // answer.
  if (!isCreatePayment) {
    fields.cavv = text(threeD, "cavv");
    fields.eci = text(threeD, "eci");
    fields.xid = text(threeD, "xid");
    fields.dsTransID = text(threeD, "dsTransID");
    fields.ccTempToken = text(answer, "ccTempToken");
  }
  return fields;
}

std::shared_ptr<PLOutput> ClientPaymentResultToGenericOutput::map(const json& answer) const {
  return makeFlowOutput(mapFields(answer), isCreatePayment);
}

}  // namespace pelora
