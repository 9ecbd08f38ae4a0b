// How the flow makes its result objects: every field of a result in one plain record, turned into a
// PLCreatePaymentOutput or a PLAuthenticate3dOutput at the end, and the status readings behind the results.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/records/PLFailure.h"
#include "PeloraLinquoSDK/records/PLOutput.h"

namespace pelora {

using InternalResult = PLOutput::PLOutputInternalResult;
using PublicResult = PLOutput::PLOutputResult;

struct OutputFields {
  PublicResult result = PublicResult::error;
  std::optional<std::string> userPaymentOptionId;
  std::optional<std::string> ccCardNumber;
  std::optional<std::string> bin;
  std::optional<std::string> last4Digits;
  std::optional<std::string> ccExpMonth;
  std::optional<std::string> ccExpYear;
  std::optional<std::string> transactionId;
  std::optional<std::string> threeDReasonId;
  std::optional<std::string> threeDReason;
  std::optional<std::string> challengePreferenceReason;
  std::optional<bool> isLiabilityOnIssuer;
  std::optional<std::string> challengeCancelReasonId;
  std::optional<std::string> challengeCancelReason;
  std::optional<std::int64_t> errorCode;
  std::optional<std::string> errorDescription;
  std::optional<nlohmann::json> rawResult;
  // Authentication only.
  std::optional<std::string> cavv;
  std::optional<std::string> eci;
  std::optional<std::string> xid;
  std::optional<std::string> dsTransID;
  std::optional<std::string> ccTempToken;
};

// A PLCreatePaymentOutput (isCreatePayment) or a PLAuthenticate3dOutput holding `fields`; a payment output ignores
// the five fields of the authentication.
std::shared_ptr<PLOutput> makeFlowOutput(const OutputFields& fields, bool isCreatePayment);

// An error output carrying the failure's code, text, transaction identifier and raw answer (9999 "Unknown error"
// without a failure).
std::shared_ptr<PLOutput> makeFlowOutput(const std::optional<PLFailure>& failure, bool isCreatePayment);

// An error result with the given code and text and nothing else.
std::shared_ptr<PLOutput> makeErrorOutput(std::int64_t code, const std::string& description, bool isCreatePayment);

// True when `output` is of the class the operation waits for.
bool isOutputOfKind(const std::shared_ptr<PLOutput>& output, bool isCreatePayment);

// The status text readings of the gateway and web results.
InternalResult internalResultOfStatus(const std::optional<std::string>& status, bool successIsApproved);
PublicResult publicResultOf(std::optional<InternalResult> internal);

}  // namespace pelora
