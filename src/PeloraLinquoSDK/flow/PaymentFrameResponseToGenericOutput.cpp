/*
 * Combines the web page's report with values known before the page opened and turns them into a
 * result object. mapFields does the merging, and map wraps its fields in the output kind chosen by
 * isCreatePayment.
 */
#include "PeloraLinquoSDK/flow/PaymentFrameResponseToGenericOutput.h"

#include "PeloraLinquoSDK/flow/JsonLookup.h"
#include "PeloraLinquoSDK/flow/ResultInfo.h"

namespace pelora {

OutputFields PaymentFrameResponseToGenericOutput::mapFields(const nlohmann::json& page) const {
  // Static because fallback is a reference to it when there are no additions, which spares the
  // lookups below a separate check.
  static const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json& fallback = additions ? *additions : empty;
  // The page wins over the additions: "1111" from the page and "2222" from the additions give
  // "1111".
  auto text = [&](const char* key) {
    auto value = flow::textAt(page, key);
    return value ? value : flow::textAt(fallback, key);
  };

  ResultInfo info = isThreeD2 ? extractResultInfo(page, false) : paymentFrameResultInfo(page);
  OutputFields fields;
  fields.result = publicResultOf(info.result);
  fields.userPaymentOptionId = flow::textAt(page, "userPaymentOptionId");
  fields.ccCardNumber = text("ccCardNumber");
  fields.bin = text("bin");
  fields.last4Digits = text("last4Digits");
  fields.ccExpMonth = text("ccExpMonth");
  fields.ccExpYear = text("ccExpYear");
  // The source of the transaction id depends on the operation. A payment takes the page's id, then
  // the one in the additions; a 3-D Secure 2 authentication takes only the additions' id, even if
  // the page has another; other authentications take only the page's.
  if (isCreatePayment) {
    fields.transactionId = text("transactionId");
  } else if (isThreeD2) {
    fields.transactionId = flow::textAt(fallback, "transactionId");
  } else {
    fields.transactionId = flow::textAt(page, "transactionId");
  }
  fields.threeDReasonId = text("threeDReasonId");
  fields.threeDReason = text("threeDReason");
  fields.challengePreferenceReason = text("challengePreferenceReason");
  fields.isLiabilityOnIssuer = flow::boolAt(page, "isLiabilityOnIssuer");
  if (!fields.isLiabilityOnIssuer) fields.isLiabilityOnIssuer = flow::boolAt(fallback, "isLiabilityOnIssuer");
  fields.errorCode = info.code;
  fields.errorDescription = info.reason;
  fields.rawResult = page;
  // Authentication data is left unset for payments. The temporary token usually known beforehand
  // reaches the result through the additions when the page does not repeat it.
  if (!isCreatePayment) {
    fields.cavv = text("cavv");
    fields.eci = text("eci");
    fields.xid = text("xid");
    fields.dsTransID = text("dsTransID");
    fields.ccTempToken = text("ccTempToken");
  }
  return fields;
}

std::shared_ptr<PLOutput> PaymentFrameResponseToGenericOutput::map(const nlohmann::json& page) const {
  return makeFlowOutput(mapFields(page), isCreatePayment);
}

}  // namespace pelora
