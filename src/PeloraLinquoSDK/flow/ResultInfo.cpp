/*
 * Reads status, code and reason out of gateway answers whose fields go by several names. The
 * result mappings go through extractResultInfo or paymentFrameResultInfo, which leave a missing
 * code or reason absent, while handleGatewayResponse decides whether an answer may be used at all
 * and fills in defaults for the failure it builds. The readers try their keys in a fixed order, so
 * reordering a key list changes which value wins.
 */
#include "PeloraLinquoSDK/flow/ResultInfo.h"

#include "PeloraLinquoSDK/flow/ErrorTexts.h"
#include "PeloraLinquoSDK/flow/JsonLookup.h"

namespace pelora {
namespace {

using nlohmann::json;
using flow::member;
using flow::textAt;

const char* const kCodeKeys[] = {"gwExtendedErrorCode", "gwErrorCode", "paymentMethodErrorCode", "errCode"};

// A present value read as a code: a whole number, or a decimal text; anything else gives none.
std::optional<std::int64_t> codeOf(const json& object, const char* key) {
  if (auto number = flow::wholeNumberAt(object, key)) return number;
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return flow::parseDecimalInt64(text);
}

// A key whose value textAt does not read as text is passed over, so a later key can still supply
// the answer.
std::optional<std::string> firstText(const json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (auto text = textAt(object, key)) return text;
  }
  return std::nullopt;
}

}  // namespace

InternalResult internalResultFromTransactionStatus(const json& answer) {
  return internalResultOfStatus(textAt(answer, "transactionStatus").value_or(errorStatusValue), false);
}

InternalResult internalResultFromAnyStatus(const json& answer) {
  auto status = firstText(answer, {"transactionStatus", "result", "status"});
  if (!status) return InternalResult::error;
  return internalResultOfStatus(status, true);
}

ResultInfo extractResultInfo(const json& answer, bool acceptsSuccess) {
  ResultInfo info;
  info.result = acceptsSuccess ? internalResultFromAnyStatus(answer) : internalResultFromTransactionStatus(answer);
  for (const char* key : kCodeKeys) {
    // The first key present decides, whatever its kind.
    if (member(answer, key) != nullptr) {
      // With "gwExtendedErrorCode": "x" and "gwErrorCode": 1007 the code stays absent, because the
      // loop stops at the first key although its text is no number.
      info.code = codeOf(answer, key);
      break;
    }
  }
  info.reason = firstText(answer, {"gwErrorReason", "paymentMethodErrorReason", "errorDescription", "reason"});
  return info;
}

ResultInfo paymentFrameResultInfo(const json& page) {
  ResultInfo info;
  info.result = internalResultOfStatus(textAt(page, "result").value_or(errorStatusValue), false);
  if (member(page, "errCode") != nullptr) info.code = codeOf(page, "errCode");
  info.reason = textAt(page, "errorDescription");
  return info;
}

CheckedResponse handleGatewayResponse(const std::optional<json>& answer, bool transportFailed,
                                      bool skipErrorStatusCheck) {
  if (!answer || transportFailed) {
    return {std::nullopt, PLFailure::internal(flowcodes::kInternal, ErrorTexts::internalError, std::nullopt)};
  }
  // An answer with neither status counts as "ERROR", so it fails the check unless the caller skips
  // it.
  std::string status = firstText(*answer, {"transactionStatus", "status"}).value_or(errorStatusValue);
  if (skipErrorStatusCheck || status != errorStatusValue) return {answer, std::nullopt};
  // Unlike extractResultInfo, this loop goes on past a key that holds no whole number:
  // "gwExtendedErrorCode": "x" with "gwErrorCode": 1007 gives 1007. The code stays -1 when no key
  // yields one.
  std::int64_t code = -1;
  for (const char* key : kCodeKeys) {
    if (auto number = flow::wholeNumberAt(*answer, key)) {
      code = *number;
      break;
    }
  }
  std::string reason = firstText(*answer, {"gwErrorReason", "paymentMethodErrorReason", "reason"}).value_or("");
  // The failure carries the whole answer, so its other fields stay available to the receiver.
  return {std::nullopt, PLFailure::internal(code, reason, answer)};
}

}  // namespace pelora
