// Result object of authenticate3d: PLOutput plus the authentication values and the card's temporary token.
// Built only with its own initialiser (or from PLOutput::Values plus the five own members).
#pragma once

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PLOutput.h"

namespace pelora {

// Adds five optional texts to the PLOutput base, filled by either constructor and afterwards only
// read, since the class declares no setters. A text that was not supplied stays an empty optional,
// which is distinct from an empty string.
class PELORA_EXPORT PLAuthenticate3dOutput : public PLOutput {
 public:
  // The five own values are not grouped here: cavv to dsTransID follow userPaymentOptionId, while
  // ccTempToken comes after ccExpYear. Neighbouring arguments share one type, so swapped ones
  // still compile.
  PLAuthenticate3dOutput(PLOutputResult result, OptString userPaymentOptionId, OptString cavv, OptString eci,
                         OptString xid, OptString dsTransID, OptString ccCardNumber, OptString bin,
                         OptString last4Digits, OptString ccExpMonth, OptString ccExpYear, OptString ccTempToken,
                         OptString transactionId, OptString threeDReasonId, OptString threeDReason,
                         OptString challengePreferenceReason, std::optional<bool> isLiabilityOnIssuer,
                         OptString challengeCancelReasonId, OptString challengeCancelReason,
                         std::optional<std::int64_t> errorCode, OptString errorDescription,
                         std::optional<nlohmann::json> rawResult);
  PLAuthenticate3dOutput(Values values, OptString cavv, OptString eci, OptString xid, OptString dsTransID,
                         OptString ccTempToken);

  // These accessors return references into this object, so copy a value that must outlive it.
  const OptString& cavv() const { return cavv_; }
  const OptString& eci() const { return eci_; }
  const OptString& xid() const { return xid_; }
  const OptString& dsTransID() const { return dsTransID_; }
  const OptString& ccTempToken() const { return ccTempToken_; }

 private:
  OptString cavv_;
  OptString eci_;
  OptString xid_;
  OptString dsTransID_;
  OptString ccTempToken_;
};

}  // namespace pelora
