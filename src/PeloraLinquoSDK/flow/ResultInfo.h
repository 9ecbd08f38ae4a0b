// The readers of a gateway answer's status, error code and reason: the response check every card-tokenization
// answer passes, the extraction shared by all result mappings, and its variant for the web page's result object.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/flow/FlowOutputs.h"
#include "PeloraLinquoSDK/records/PLFailure.h"

namespace pelora {

inline constexpr const char* errorStatusValue = "ERROR";

struct ResultInfo {
  InternalResult result = InternalResult::error;
  std::optional<std::int64_t> code;
  std::optional<std::string> reason;
};

// "transactionStatus" alone, "SUCCESS" not accepted; "ERROR" when it is missing or no text.
InternalResult internalResultFromTransactionStatus(const nlohmann::json& answer);
// The first text among "transactionStatus", "result", "status", "SUCCESS" accepted; error when there is none.
InternalResult internalResultFromAnyStatus(const nlohmann::json& answer);

// Result, code (first present of the four code keys: a whole number, or a decimal text) and reason (first text of
// "gwErrorReason", "paymentMethodErrorReason", "errorDescription", "reason"). No defaults.
ResultInfo extractResultInfo(const nlohmann::json& answer, bool acceptsSuccess = false);

// The web page's object: "result", "errCode", "errorDescription".
ResultInfo paymentFrameResultInfo(const nlohmann::json& page);

// Outcome of the response check: exactly one of the two is present.
struct CheckedResponse {
  std::optional<nlohmann::json> answer;
  std::optional<PLFailure> failure;
};

// The response check of every card-tokenization answer. `answer` is absent, or `transportFailed` set, when the
// gateway client gave no object.
CheckedResponse handleGatewayResponse(const std::optional<nlohmann::json>& answer, bool transportFailed,
                                      bool skipErrorStatusCheck);

}  // namespace pelora
