// Error of the gateway transport. The transport itself produces badRequestWithMessage (HTTP 400), conflict
// (HTTP 409), noNetwork (device offline) and transport (any other failure of the connection: time-out, TLS, ...,
// with the platform's kind and message). The other cases exist for callers and are never produced here.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/net/HttpClient.h"

namespace pelora {

class APIError {
 public:
  enum class Kind {
    badRequestWithMessage,
    notAuthorized,
    invalidGrant,
    noNetwork,
    badRequest,
    noRequest,
    defaultError,
    conflict,
    transport,  // the platform's own transport error, as delivered
  };

  static APIError badRequestWithMessage(std::optional<nlohmann::json> message) {
    APIError e(Kind::badRequestWithMessage);
    e.message_ = std::move(message);
    return e;
  }
  static APIError noNetwork() { return APIError(Kind::noNetwork); }
  static APIError conflict() { return APIError(Kind::conflict); }
  static APIError transport(platform::TransportError error, std::string description) {
    APIError e(Kind::transport);
    e.transportError_ = error;
    e.description_ = std::move(description);
    return e;
  }
  explicit APIError(Kind kind) : kind_(kind) {}

  Kind kind() const { return kind_; }
  // The 400 answer's JSON object, when there was one.
  const std::optional<nlohmann::json>& message() const { return message_; }
  // For `transport`: the platform's kind (timedOut, tls, other, ...) and its text; none otherwise.
  platform::TransportError transportError() const { return transportError_; }
  const std::string& transportDescription() const { return description_; }

 private:
  Kind kind_;
  std::optional<nlohmann::json> message_;
  platform::TransportError transportError_ = platform::TransportError::none;
  std::string description_;
};

}  // namespace pelora
