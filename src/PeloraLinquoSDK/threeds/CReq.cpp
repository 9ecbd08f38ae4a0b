/*
 * Turns a challenge request into JSON, with the shopper's entries kept apart from the ordinary
 * fields. to_json writes everything but the two data entries, and secretJsonText builds on it,
 * adding those as placeholders before dumpSecret produces the bytes.
 */
#include "PeloraLinquoSDK/threeds/CReq.h"

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/jose/SecretJson.h"

namespace pelora {

// sdkTransID comes first among the parameters although it is initialised last; all four are
// strings, so a mix-up would compile.
CReq::CReq(std::string sdkTransID, std::string threeDSServerTransID, std::string acsTransID,
           std::string messageVersion)
    : threeDSServerTransID(std::move(threeDSServerTransID)),
      acsTransID(std::move(acsTransID)),
      messageVersion(std::move(messageVersion)),
      sdkTransID(std::move(sdkTransID)) {}

namespace {
// Leaves the key out altogether when there is no value, instead of writing null.
template <typename T>
void putIfPresent(nlohmann::json& j, const char* key, const std::optional<T>& value) {
  if (value) j[key] = *value;
}
}  // namespace

// Leaves out challengeDataEntry and challengeHTMLDataEntry on purpose of the split: a plain
// conversion of a CReq does not contain what the shopper entered, so use secretJsonText for the
// full message.
void to_json(nlohmann::json& j, const CReq& c) {
  j = nlohmann::json::object();
  putIfPresent(j, "threeDSRequestorAppURL", c.threeDSRequestorAppURL);
  j["threeDSServerTransID"] = c.threeDSServerTransID;
  j["acsTransID"] = c.acsTransID;
  putIfPresent(j, "challengeCancel", c.challengeCancel);
  putIfPresent(j, "challengeNoEntry", c.challengeNoEntry);
  putIfPresent(j, "challengeWindowSize", c.challengeWindowSize);
  putIfPresent(j, "messageExtension", c.messageExtension);
  putIfPresent(j, "messageType", c.messageType);
  j["messageVersion"] = c.messageVersion;
  putIfPresent(j, "oobContinue", c.oobContinue);
  putIfPresent(j, "resendChallenge", c.resendChallenge);
  j["sdkTransID"] = c.sdkTransID;
  putIfPresent(j, "sdkCounterStoA", c.sdkCounterStoA);
  putIfPresent(j, "whitelistingDataEntry", c.whitelistingDataEntry);
}

SecretBytes secretJsonText(const CReq& c) {
  nlohmann::json j = c;
  // Declared outside the ifs so that the slots stay alive until dumpSecret has run; the JSON value
  // itself receives only their placeholders.
  std::optional<SecretSlot> data, html;
  if (c.challengeDataEntry) j["challengeDataEntry"] = data.emplace(*c.challengeDataEntry).placeholder();
  if (c.challengeHTMLDataEntry) j["challengeHTMLDataEntry"] = html.emplace(*c.challengeHTMLDataEntry).placeholder();
  return dumpSecret(j);
}

}  // namespace pelora
