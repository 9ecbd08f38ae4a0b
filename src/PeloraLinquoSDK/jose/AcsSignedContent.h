#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pelora {

// The payload of a verified ACS signed content.
struct AcsSignedContent {
  nlohmann::json acsEphemPubKey;  // JSON object: the ACS's ephemeral EC public key as a JWK
  nlohmann::json sdkEphemPubKey;  // JSON object: the SDK's ephemeral key as the ACS received it
  std::string acsURL;

  // Reads the payload text. Throws PL3DSError::parsingError ("acsSignedContent is invalid",
  // "acsSignedContent is not valid JSON", "acsSignedContent misses required values") or the JSON reader's
  // nlohmann::json::parse_error.
  explicit AcsSignedContent(const std::string& payload);
};

}  // namespace pelora
