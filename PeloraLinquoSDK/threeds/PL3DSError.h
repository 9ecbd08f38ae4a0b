// The one error type of the 3-D Secure 2 engine. Every failing engine operation throws it with a reason text; the
// outcome operations of a running challenge never throw (they report through the ChallengeStatusReceiver).
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace pelora {

class PL3DSError : public std::exception {
 public:
  enum class Kind { sdkAlreadyInitialized, sdkNotInitialized, invalidInputException, internalError, parsingError };

  PL3DSError(Kind kind, std::optional<std::string> reason);

  static PL3DSError sdkAlreadyInitialized(std::string reason) { return {Kind::sdkAlreadyInitialized, std::move(reason)}; }
  static PL3DSError sdkNotInitialized(std::string reason) { return {Kind::sdkNotInitialized, std::move(reason)}; }
  static PL3DSError invalidInputException(std::string reason) { return {Kind::invalidInputException, std::move(reason)}; }
  static PL3DSError internalError(std::string reason) { return {Kind::internalError, std::move(reason)}; }
  static PL3DSError parsingError(std::string reason) { return {Kind::parsingError, std::move(reason)}; }

  Kind kind() const { return kind_; }
  const std::optional<std::string>& reason() const { return reason_; }

  // The case name, e.g. "PL3DSError.internalError", followed by the reason in parentheses when there is one.
  const char* what() const noexcept override { return text_.c_str(); }

  static const char* kindName(Kind kind);

 private:
  Kind kind_;
  std::optional<std::string> reason_;
  std::string text_;
};

}  // namespace pelora
