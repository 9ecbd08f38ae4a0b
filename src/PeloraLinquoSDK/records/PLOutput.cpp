/*
 * Turns a gateway status or a failure into the output object handed back for a payment or a 3-D
 * Secure authentication. A status text first becomes an internal result, which publicResult then
 * narrows to the results a host can see. The makeOutput overloads pick the concrete class from one
 * flag, and the failure overload fills the common values and passes them to the other. The
 * raw-value functions at the end convert both enums to text and back.
 */
#include "PeloraLinquoSDK/records/PLOutput.h"

#include "PeloraLinquoSDK/records/PLAuthenticate3dOutput.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"

namespace pelora {

// The initialisers are matched to the members of v_ by position and do not follow the parameter
// order: threeDReason stands before threeDReasonId, and challengePreferenceReason comes after
// isLiabilityOnIssuer. Many neighbours share the type OptString, so a misplaced one would still
// compile and end up in the wrong member.
PLOutput::PLOutput(PLOutputResult result, OptString userPaymentOptionId, OptString ccCardNumber, OptString bin,
                   OptString last4Digits, OptString ccExpMonth, OptString ccExpYear, OptString transactionId,
                   OptString threeDReasonId, OptString threeDReason, OptString challengePreferenceReason,
                   std::optional<bool> isLiabilityOnIssuer, OptString challengeCancelReasonId,
                   OptString challengeCancelReason, std::optional<std::int64_t> errorCode, OptString errorDescription,
                   std::optional<nlohmann::json> rawResult)
    : v_{result,
         std::move(userPaymentOptionId),
         std::move(ccCardNumber),
         std::move(bin),
         std::move(last4Digits),
         std::move(ccExpMonth),
         std::move(ccExpYear),
         std::move(transactionId),
         std::move(threeDReason),
         std::move(threeDReasonId),
         std::move(challengeCancelReasonId),
         std::move(challengeCancelReason),
         isLiabilityOnIssuer,
         std::move(challengePreferenceReason),
         errorCode,
         std::move(errorDescription),
         std::move(rawResult)} {}

// The base call must follow the parameter order of PLOutput's constructor, where threeDReasonId
// precedes threeDReason, not the order in which that constructor fills v_. Only the five
// authentication values (cavv, eci, xid, dsTransID and ccTempToken) are kept in this class.
PLAuthenticate3dOutput::PLAuthenticate3dOutput(
    PLOutputResult result, OptString userPaymentOptionId, OptString cavv, OptString eci, OptString xid,
    OptString dsTransID, OptString ccCardNumber, OptString bin, OptString last4Digits, OptString ccExpMonth,
    OptString ccExpYear, OptString ccTempToken, OptString transactionId, OptString threeDReasonId,
    OptString threeDReason, OptString challengePreferenceReason, std::optional<bool> isLiabilityOnIssuer,
    OptString challengeCancelReasonId, OptString challengeCancelReason, std::optional<std::int64_t> errorCode,
    OptString errorDescription, std::optional<nlohmann::json> rawResult)
    : PLOutput(result, std::move(userPaymentOptionId), std::move(ccCardNumber), std::move(bin), std::move(last4Digits),
               std::move(ccExpMonth), std::move(ccExpYear), std::move(transactionId), std::move(threeDReasonId),
               std::move(threeDReason), std::move(challengePreferenceReason), isLiabilityOnIssuer,
               std::move(challengeCancelReasonId), std::move(challengeCancelReason), errorCode,
               std::move(errorDescription), std::move(rawResult)),
      cavv_(std::move(cavv)),
      eci_(std::move(eci)),
      xid_(std::move(xid)),
      dsTransID_(std::move(dsTransID)),
      ccTempToken_(std::move(ccTempToken)) {}

// Takes the common values already gathered in one struct; makeOutput uses this form.
PLAuthenticate3dOutput::PLAuthenticate3dOutput(Values values, OptString cavv, OptString eci, OptString xid,
                                               OptString dsTransID, OptString ccTempToken)
    : PLOutput(std::move(values)),
      cavv_(std::move(cavv)),
      eci_(std::move(eci)),
      xid_(std::move(xid)),
      dsTransID_(std::move(dsTransID)),
      ccTempToken_(std::move(ccTempToken)) {}

// The comparison is exact and case-sensitive, so "approved" in lower case gives error, as do an
// absent status and an unknown one. SUCCESS depends on the caller: it counts as approved only when
// successIsApproved is true, otherwise as error.
PLOutput::PLOutputInternalResult PLOutput::internalResult(const std::optional<std::string>& status,
                                                          bool successIsApproved) {
  if (!status) return PLOutputInternalResult::error;
  if (*status == "APPROVED") return PLOutputInternalResult::approved;
  if (*status == "DECLINED") return PLOutputInternalResult::declined;
  if (*status == "REDIRECT") return PLOutputInternalResult::redirect;
  if (*status == "CANCELLED") return PLOutputInternalResult::cancelled;
  if (*status == "SUCCESS") return successIsApproved ? PLOutputInternalResult::approved : PLOutputInternalResult::error;
  return PLOutputInternalResult::error;
}

// Several inputs end as error: no result at all, an internal error, and a redirect, which has no
// public value of its own. A redirect therefore has to be acted on while the internal result is
// still at hand, because it cannot be told from an error afterwards.
PLOutput::PLOutputResult PLOutput::publicResult(std::optional<PLOutputInternalResult> internalResult) {
  if (!internalResult) return PLOutputResult::error;
  switch (*internalResult) {
    case PLOutputInternalResult::approved:
      return PLOutputResult::approved;
    case PLOutputInternalResult::declined:
      return PLOutputResult::declined;
    case PLOutputInternalResult::cancelled:
      return PLOutputResult::cancelled;
    case PLOutputInternalResult::redirect:
    case PLOutputInternalResult::error:
      return PLOutputResult::error;
  }
  // Reached only if the enum holds a number outside its named values; the switch has no default,
  // so compilers can warn when a new value is not handled.
  return PLOutputResult::error;
}

// The caller gets a base-class pointer whose real type follows the flag. For an authentication the
// five extra values start absent, since Values carries only what both kinds of output share.
std::shared_ptr<PLOutput> PLOutput::makeOutput(bool isCreatePayment, Values values) {
  if (isCreatePayment) return std::make_shared<PLCreatePaymentOutput>(std::move(values));
  return std::make_shared<PLAuthenticate3dOutput>(std::move(values), std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt);
}

// Builds an error output. The code, description, transaction identifier and raw answer come from
// the failure, and the values not set here keep the defaults of Values.
std::shared_ptr<PLOutput> PLOutput::makeOutput(const std::optional<PLFailure>& failure, bool isCreatePayment) {
  // Without a failure the generic unknown one stands in, so the output still takes its code and
  // description from a PLFailure.
  const PLFailure chosen = failure ? *failure : PLFailure::unknown();
  Values values;
  values.result = PLOutputResult::error;
  values.errorCode = chosen.code();
  values.errorDescription = chosen.description();
  values.transactionId = chosen.transactionId();
  values.rawResult = chosen.raw();
  return makeOutput(isCreatePayment, std::move(values));
}

// These texts are also what outputResultFromRawValue compares with, so changing one here changes
// what is accepted there. The pointers refer to string literals and must not be freed.
const char* rawValue(PLOutput::PLOutputResult result) {
  switch (result) {
    case PLOutput::PLOutputResult::approved:
      return "approved";
    case PLOutput::PLOutputResult::declined:
      return "declined";
    case PLOutput::PLOutputResult::cancelled:
      return "cancelled";
    case PLOutput::PLOutputResult::error:
      return "error";
  }
  return "error";
}

const char* rawValue(PLOutput::PLOutputInternalResult result) {
  switch (result) {
    case PLOutput::PLOutputInternalResult::approved:
      return "approved";
    case PLOutput::PLOutputInternalResult::declined:
      return "declined";
    case PLOutput::PLOutputInternalResult::redirect:
      return "redirect";
    case PLOutput::PLOutputInternalResult::cancelled:
      return "cancelled";
    case PLOutput::PLOutputInternalResult::error:
      return "error";
  }
  return "error";
}

// Reverses rawValue by trying each public result in turn, which keeps the two directions in step.
// The match is exact: "declined" is found, while "DECLINED" and "redirect" give nullopt. A new
// enum value must be added to this list by hand, as the compiler does not check it for
// completeness.
std::optional<PLOutput::PLOutputResult> outputResultFromRawValue(const std::string& text) {
  for (auto r : {PLOutput::PLOutputResult::approved, PLOutput::PLOutputResult::declined,
                 PLOutput::PLOutputResult::cancelled, PLOutput::PLOutputResult::error}) {
    if (text == rawValue(r)) return r;
  }
  return std::nullopt;
}

// Works like outputResultFromRawValue but over the internal results, so "redirect" is found here.
std::optional<PLOutput::PLOutputInternalResult> outputInternalResultFromRawValue(const std::string& text) {
  for (auto r : {PLOutput::PLOutputInternalResult::approved, PLOutput::PLOutputInternalResult::declined,
                 PLOutput::PLOutputInternalResult::redirect, PLOutput::PLOutputInternalResult::cancelled,
                 PLOutput::PLOutputInternalResult::error}) {
    if (text == rawValue(r)) return r;
  }
  return std::nullopt;
}

}  // namespace pelora
