// Result object of a payment or authentication: the public outcome, the card and 3-D Secure details the gateway
// reported, an error code and text, and the raw gateway answer. Immutable once made; shared by std::shared_ptr.
// Subclasses: PLCreatePaymentOutput (payments) and PLAuthenticate3dOutput (authentications).
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PLFailure.h"

namespace pelora {

class PELORA_EXPORT PLOutput {
 public:
  using OptString = std::optional<std::string>;

  // The public outcome. Raw values "approved", "declined", "cancelled", "error".
  enum class PLOutputResult { approved, declined, cancelled, error };
  // The flow's outcome. Raw values "approved", "declined", "redirect", "cancelled", "error".
  enum class PLOutputInternalResult { approved, declined, redirect, cancelled, error };

  // The seventeen members in stored order, for building outputs by name inside the kit.
  struct Values {
    PLOutputResult result = PLOutputResult::error;
    OptString userPaymentOptionId;
    OptString ccCardNumber;
    OptString bin;
    OptString last4Digits;
    OptString ccExpMonth;
    OptString ccExpYear;
    OptString transactionId;
    OptString threeDReason;
    OptString threeDReasonId;
    OptString challengeCancelReasonId;
    OptString challengeCancelReason;
    std::optional<bool> isLiabilityOnIssuer;
    OptString challengePreferenceReason;
    std::optional<std::int64_t> errorCode;
    OptString errorDescription;
    std::optional<nlohmann::json> rawResult;
  };

  // Stores every argument unchanged. Argument order differs from stored order (threeDReasonId before threeDReason;
  // challengePreferenceReason and isLiabilityOnIssuer before the two cancel-reason members).
  PLOutput(PLOutputResult result, OptString userPaymentOptionId, OptString ccCardNumber, OptString bin,
           OptString last4Digits, OptString ccExpMonth, OptString ccExpYear, OptString transactionId,
           OptString threeDReasonId, OptString threeDReason, OptString challengePreferenceReason,
           std::optional<bool> isLiabilityOnIssuer, OptString challengeCancelReasonId, OptString challengeCancelReason,
           std::optional<std::int64_t> errorCode, OptString errorDescription, std::optional<nlohmann::json> rawResult);
  explicit PLOutput(Values values) : v_(std::move(values)) {}
  virtual ~PLOutput() = default;

  PLOutputResult result() const { return v_.result; }
  const OptString& userPaymentOptionId() const { return v_.userPaymentOptionId; }
  const OptString& ccCardNumber() const { return v_.ccCardNumber; }
  const OptString& bin() const { return v_.bin; }
  const OptString& last4Digits() const { return v_.last4Digits; }
  const OptString& ccExpMonth() const { return v_.ccExpMonth; }
  const OptString& ccExpYear() const { return v_.ccExpYear; }
  const OptString& transactionId() const { return v_.transactionId; }
  const OptString& threeDReason() const { return v_.threeDReason; }
  const OptString& threeDReasonId() const { return v_.threeDReasonId; }
  const OptString& challengeCancelReasonId() const { return v_.challengeCancelReasonId; }
  const OptString& challengeCancelReason() const { return v_.challengeCancelReason; }
  const std::optional<bool>& isLiabilityOnIssuer() const { return v_.isLiabilityOnIssuer; }
  const OptString& challengePreferenceReason() const { return v_.challengePreferenceReason; }
  const std::optional<std::int64_t>& errorCode() const { return v_.errorCode; }
  const OptString& errorDescription() const { return v_.errorDescription; }
  const std::optional<nlohmann::json>& rawResult() const { return v_.rawResult; }
  const Values& values() const { return v_; }

  // ---- Inside the kit ----

  // Status text to internal result: absent -> error; "APPROVED", "DECLINED", "REDIRECT", "CANCELLED" (exact case)
  // -> their case; "SUCCESS" -> approved when successIsApproved, else error; any other text -> error.
  static PLOutputInternalResult internalResult(const std::optional<std::string>& status, bool successIsApproved);
  // Internal to public: redirect and absent become error; the others keep their case.
  static PLOutputResult publicResult(std::optional<PLOutputInternalResult> internalResult);

  // A PLCreatePaymentOutput when isCreatePayment, else a PLAuthenticate3dOutput with its five own members absent.
  static std::shared_ptr<PLOutput> makeOutput(bool isCreatePayment, Values values);
  // An error output from a failure (absent: 9999 "Unknown error"): code, text, the failure's transactionId and, for
  // `internal`, its raw answer as rawResult; every other member absent.
  static std::shared_ptr<PLOutput> makeOutput(const std::optional<PLFailure>& failure, bool isCreatePayment);

 private:
  Values v_;
};

// Raw values of the two result enumerations; the parsers accept exactly these texts (case-sensitive).
PELORA_EXPORT const char* rawValue(PLOutput::PLOutputResult result);
PELORA_EXPORT const char* rawValue(PLOutput::PLOutputInternalResult result);
PELORA_EXPORT std::optional<PLOutput::PLOutputResult> outputResultFromRawValue(const std::string& text);
PELORA_EXPORT std::optional<PLOutput::PLOutputInternalResult> outputInternalResultFromRawValue(const std::string& text);

}  // namespace pelora
