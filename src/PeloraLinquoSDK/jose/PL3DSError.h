#pragma once

#include <exception>
#include <optional>
#include <string>

namespace pelora {

// The one error of the 3-D Secure engine and of the challenge-message cryptography it calls. Every case carries an
// optional reason text; callers match on code() and read reason().
class PL3DSError : public std::exception {
 public:
  enum class Code { sdkAlreadyInitialized, sdkNotInitialized, invalidInputException, internalError, parsingError };

  explicit PL3DSError(Code code, std::optional<std::string> reason = std::nullopt);

  static PL3DSError sdkAlreadyInitialized(std::optional<std::string> reason) {
    return PL3DSError(Code::sdkAlreadyInitialized, std::move(reason));
  }
  static PL3DSError sdkNotInitialized(std::optional<std::string> reason) {
    return PL3DSError(Code::sdkNotInitialized, std::move(reason));
  }
  static PL3DSError invalidInputException(std::optional<std::string> reason) {
    return PL3DSError(Code::invalidInputException, std::move(reason));
  }
  static PL3DSError internalError(std::optional<std::string> reason) {
    return PL3DSError(Code::internalError, std::move(reason));
  }
  static PL3DSError parsingError(std::optional<std::string> reason) {
    return PL3DSError(Code::parsingError, std::move(reason));
  }

  Code code() const noexcept { return code_; }
  const std::optional<std::string>& reason() const noexcept { return reason_; }
  // The reason text, or the case name when there is none.
  const char* what() const noexcept override { return what_.c_str(); }
  bool operator==(const PL3DSError& other) const { return code_ == other.code_ && reason_ == other.reason_; }

 private:
  Code code_;
  std::optional<std::string> reason_;
  std::string what_;
};

}  // namespace pelora
