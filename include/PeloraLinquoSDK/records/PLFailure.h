// The kit's public error: thrown where an operation says so, and handed to callbacks as a plain value.
//
// Four cases; code() and description() give the kit's own code and text:
//   invalidInput(errors)          10001 "Internal error"
//   internal(code, message, raw)  code, message; raw is the whole gateway answer when there was one
//   unknown                       9999 "Unknown error"
//   notSetup                      10008 "SDK not initialized, please call PeloraMobile.setup(..) function"
// Immutable value; safe to copy and to read from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/InputError.h"

namespace pelora {

class PELORA_EXPORT PLFailure : public std::exception {
 public:
  enum class Kind { invalidInput, internal, unknown, notSetup };

  static PLFailure invalidInput(std::vector<InputError> errors);
  // `raw`: the gateway answer (a JSON object), absent when there was none.
  static PLFailure internal(std::int64_t code, std::string message, std::optional<nlohmann::json> raw = std::nullopt);
  static PLFailure unknown();
  static PLFailure notSetup();

  Kind kind() const;

  std::int64_t code() const;
  const std::string& description() const;
  // The raw gateway answer of `internal`; absent for every other case.
  const std::optional<nlohmann::json>& raw() const;
  // The text under "transactionId" in raw; absent when raw is absent or holds no text there (a number is not taken).
  std::optional<std::string> transactionId() const;

  // The list carried by invalidInput; empty for the other cases.
  const std::vector<InputError>& inputErrors() const;

  const char* what() const noexcept override;

  bool operator==(const PLFailure& other) const;

 private:
  struct InvalidInput {
    std::vector<InputError> errors;
    bool operator==(const InvalidInput&) const = default;
  };
  struct Internal {
    std::int64_t code;
    std::string message;
    std::optional<nlohmann::json> raw;
    bool operator==(const Internal&) const = default;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };
  struct NotSetup {
    bool operator==(const NotSetup&) const = default;
  };
  using Value = std::variant<InvalidInput, Internal, Unknown, NotSetup>;

  explicit PLFailure(Value value) : value_(std::move(value)) {}

  Value value_;
};

}  // namespace pelora
