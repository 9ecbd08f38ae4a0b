/*
 * Turns the outcome of a payment or an authentication, held in one flat record, into the result
 * class the operation promised, with isCreatePayment choosing the class. A PLFailure or a bare
 * code and text can be the source instead. The status readings pass straight to PLOutput, which
 * keeps the rules for them in one place.
 */
#include "PeloraLinquoSDK/flow/FlowOutputs.h"

#include "PeloraLinquoSDK/records/PLAuthenticate3dOutput.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"

namespace pelora {

std::shared_ptr<PLOutput> makeFlowOutput(const OutputFields& f, bool isCreatePayment) {
  // Fields that both classes share travel in Values, while the five authentication fields are
  // handed over separately below. A new shared field has to be copied here too, or it stays absent
  // in the output.
  PLOutput::Values values;
  values.result = f.result;
  values.userPaymentOptionId = f.userPaymentOptionId;
  values.ccCardNumber = f.ccCardNumber;
  values.bin = f.bin;
  values.last4Digits = f.last4Digits;
  values.ccExpMonth = f.ccExpMonth;
  values.ccExpYear = f.ccExpYear;
  values.transactionId = f.transactionId;
  values.threeDReason = f.threeDReason;
  values.threeDReasonId = f.threeDReasonId;
  values.challengeCancelReasonId = f.challengeCancelReasonId;
  values.challengeCancelReason = f.challengeCancelReason;
  values.isLiabilityOnIssuer = f.isLiabilityOnIssuer;
  values.challengePreferenceReason = f.challengePreferenceReason;
  values.errorCode = f.errorCode;
  values.errorDescription = f.errorDescription;
  values.rawResult = f.rawResult;
  if (isCreatePayment) return std::make_shared<PLCreatePaymentOutput>(std::move(values));
  return std::make_shared<PLAuthenticate3dOutput>(std::move(values), f.cavv, f.eci, f.xid, f.dsTransID, f.ccTempToken);
}

std::shared_ptr<PLOutput> makeFlowOutput(const std::optional<PLFailure>& failure, bool isCreatePayment) {
  return PLOutput::makeOutput(failure, isCreatePayment);
}

std::shared_ptr<PLOutput> makeErrorOutput(std::int64_t code, const std::string& description, bool isCreatePayment) {
  OutputFields fields;
  fields.result = PublicResult::error;
  fields.errorCode = code;
  fields.errorDescription = description;
  return makeFlowOutput(fields, isCreatePayment);
}

// A null output gives false for either kind, because a dynamic cast of an empty pointer is empty;
// makeFinish then puts an internal error in its place.
bool isOutputOfKind(const std::shared_ptr<PLOutput>& output, bool isCreatePayment) {
  if (isCreatePayment) return std::dynamic_pointer_cast<PLCreatePaymentOutput>(output) != nullptr;
  return std::dynamic_pointer_cast<PLAuthenticate3dOutput>(output) != nullptr;
}

InternalResult internalResultOfStatus(const std::optional<std::string>& status, bool successIsApproved) {
  return PLOutput::internalResult(status, successIsApproved);
}

PublicResult publicResultOf(std::optional<InternalResult> internal) { return PLOutput::publicResult(internal); }

}  // namespace pelora
