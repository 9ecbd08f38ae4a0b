/*
 * Represents a failed operation as one of four alternatives held in a variant, with accessors that
 * answer for whichever is active. kind() derives from the variant's index, and code() and
 * description() switch on it. Accessors for data that only one alternative carries return an empty
 * value for the others, so callers need not check the kind first.
 */
#include "PeloraLinquoSDK/records/PLFailure.h"

#include "PeloraLinquoSDK/gateway/GatewayKeys.h"
#include "PeloraLinquoSDK/records/JsonSupport.h"
#include "PeloraLinquoSDK/records/ResultTexts.h"

namespace pelora {

PLFailure PLFailure::invalidInput(std::vector<InputError> errors) { return PLFailure(InvalidInput{std::move(errors)}); }

PLFailure PLFailure::internal(std::int64_t code, std::string message, std::optional<nlohmann::json> raw) {
  return PLFailure(Internal{code, std::move(message), std::move(raw)});
}

PLFailure PLFailure::unknown() { return PLFailure(Unknown{}); }

PLFailure PLFailure::notSetup() { return PLFailure(NotSetup{}); }

// Relies on the Kind enumerators having the same order as the variant's alternatives. Reordering
// one without the other would make std::get in code() and description() throw.
PLFailure::Kind PLFailure::kind() const { return static_cast<Kind>(value_.index()); }

std::int64_t PLFailure::code() const {
  switch (kind()) {
    case Kind::invalidInput:
      return ResultTexts::invalidInputCode;
    case Kind::internal:
      return std::get<Internal>(value_).code;
    case Kind::unknown:
      return ResultTexts::unknownCode;
    case Kind::notSetup:
      return ResultTexts::notSetupCode;
  }
  return ResultTexts::unknownCode;
}

const std::string& PLFailure::description() const {
  // These are static because the function returns a reference, which must not point at a local
  // that is gone after the call.
  static const std::string internalError = ResultTexts::internalError;
  static const std::string unknownError = ResultTexts::unknownError;
  static const std::string notSetup = ResultTexts::notSetup;
  switch (kind()) {
    case Kind::invalidInput:
      // Invalid input shares the general internal-error text; the specific problems are in
      // inputErrors().
      return internalError;
    case Kind::internal:
      return std::get<Internal>(value_).message;
    case Kind::unknown:
      return unknownError;
    case Kind::notSetup:
      return notSetup;
  }
  return unknownError;
}

const std::optional<nlohmann::json>& PLFailure::raw() const {
  static const std::optional<nlohmann::json> none;
  if (auto* internal = std::get_if<Internal>(&value_)) return internal->raw;
  return none;
}

std::optional<std::string> PLFailure::transactionId() const {
  const auto& r = raw();
  if (!r) return std::nullopt;
  // A lenient lookup: an id that is missing or not a JSON string gives absent, without throwing.
  return jsonutil::stringAt(*r, GatewayKeys::transactionId);
}

const std::vector<InputError>& PLFailure::inputErrors() const {
  static const std::vector<InputError> none;
  if (auto* invalid = std::get_if<InvalidInput>(&value_)) return invalid->errors;
  return none;
}

// For an internal failure the pointer refers to the stored message, so it is valid only while this
// object lives unchanged.
const char* PLFailure::what() const noexcept { return description().c_str(); }

// Variants are equal only when the same alternative is active and its contents are equal.
bool PLFailure::operator==(const PLFailure& other) const { return value_ == other.value_; }

}  // namespace pelora
