/*
 * Turns the payload text into two key objects and a URL, checking UTF-8 first, then JSON, then
 * each value, and throws at the first check that fails.
 */
#include "PeloraLinquoSDK/jose/AcsSignedContent.h"

#include "PeloraLinquoSDK/jose/PL3DSError.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"
#include "PeloraLinquoSDK/records/JsonLimits.h"

namespace pelora {

AcsSignedContent::AcsSignedContent(const std::string& payload) {
  if (!jose_internal::isValidUtf8(payload)) throw PL3DSError::parsingError("acsSignedContent is invalid");
  const nlohmann::json parsed = jsonlimits::parseOrThrow(payload);
  if (!parsed.is_object()) throw PL3DSError::parsingError("acsSignedContent is not valid JSON");
  auto object = [&](const char* name) {
    auto it = parsed.find(name);
    // An empty object is refused like a missing one. The members inside the key are not looked at
    // here, so a non-empty object may still be no usable key.
    if (it == parsed.end() || !it->is_object() || it->empty()) {
      throw PL3DSError::parsingError("acsSignedContent misses required values");
    }
    return *it;
  };
  acsEphemPubKey = object("acsEphemPubKey");
  sdkEphemPubKey = object("sdkEphemPubKey");
  auto url = parsed.find("acsURL");
  if (url == parsed.end() || !url->is_string() || url->get_ref<const std::string&>().empty()) {
    throw PL3DSError::parsingError("acsSignedContent misses required values");
  }
  acsURL = url->get<std::string>();
}

}  // namespace pelora
