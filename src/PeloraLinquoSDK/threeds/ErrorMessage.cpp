/*
 * Builds EMV error messages and converts them to and from JSON. A message made from a CReq, a CRes
 * or loose identifiers takes over the transaction's identifiers and the fixed defaults; the caller
 * then sets code, description and detail before toJsonText(). In the other direction
 * fromJsonText() parses the text and lets from_json() check each member, so a caller gets either a
 * complete message or an exception.
 */
#include "PeloraLinquoSDK/threeds/ErrorMessage.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "PeloraLinquoSDK/records/JsonLimits.h"
#include "PeloraLinquoSDK/threeds/CReq.h"
#include "PeloraLinquoSDK/threeds/CRes.h"

namespace pelora {

using nlohmann::json;

ErrorMessage::ErrorMessage(std::optional<std::string> threeDSServerTransID, std::optional<std::string> acsTransID,
                           std::optional<std::string> sdkTransID, std::string messageVersion)
    : threeDSServerTransID(std::move(threeDSServerTransID)),
      acsTransID(std::move(acsTransID)),
      sdkTransID(std::move(sdkTransID)),
      messageVersion(std::move(messageVersion)) {
  setDefaults();
}

// A CRes may lack its version; the message then carries an empty string, because messageVersion is
// written in any case. dsTransID stays unset.
ErrorMessage::ErrorMessage(const CRes& cres)
    : threeDSServerTransID(cres.threeDSServerTransID),
      acsTransID(cres.acsTransID),
      sdkTransID(cres.sdkTransID),
      messageVersion(cres.messageVersion.value_or("")) {
  setDefaults();
}

ErrorMessage::ErrorMessage(const CReq& cReq)
    : threeDSServerTransID(cReq.threeDSServerTransID),
      acsTransID(cReq.acsTransID),
      sdkTransID(cReq.sdkTransID),
      messageVersion(cReq.messageVersion) {
  setDefaults();
}

// Overwrites these three members and leaves code, description and detail alone. The default
// constructor doesn't call it, so a message being read starts out blank.
void ErrorMessage::setDefaults() {
  messageType = "Erro";
  errorComponent = "C";
  errorMessageType = "CRes";
}

void to_json(json& j, const ErrorMessage& m) {
  // Discards whatever j held before. Absent identifiers are left out instead of being written as
  // null, while the plain strings are written even when empty, so the output has every member that
  // from_json() requires.
  j = json::object();
  if (m.threeDSServerTransID) j["threeDSServerTransID"] = *m.threeDSServerTransID;
  if (m.acsTransID) j["acsTransID"] = *m.acsTransID;
  if (m.dsTransID) j["dsTransID"] = *m.dsTransID;
  if (m.sdkTransID) j["sdkTransID"] = *m.sdkTransID;
  j["errorComponent"] = m.errorComponent;
  j["errorCode"] = m.errorCode;
  j["errorDescription"] = m.errorDescription;
  j["errorDetail"] = m.errorDetail;
  if (m.errorMessageType) j["errorMessageType"] = *m.errorMessageType;
  j["messageType"] = m.messageType;
  j["messageVersion"] = m.messageVersion;
}

namespace {
// A missing member and a null one both leave out untouched; any other type than text is an error.
// It relies on the caller having cleared out beforehand.
void optionalText(const json& j, const char* key, std::optional<std::string>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_string()) throw std::invalid_argument(std::string("error message member of wrong type: ") + key);
  out = it->get<std::string>();
}
// Null counts as missing here, but an empty string is accepted.
void requiredText(const json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) throw std::invalid_argument(std::string("error message lacks ") + key);
  out = it->get<std::string>();
}
}  // namespace

void from_json(const json& j, ErrorMessage& m) {
  if (!j.is_object()) throw std::invalid_argument("error message is not an object");
  // Clears values left from earlier use, since optionalText() doesn't reset what it doesn't find.
  // If a later member is refused, m is left partly filled.
  m = ErrorMessage{};
  optionalText(j, "threeDSServerTransID", m.threeDSServerTransID);
  optionalText(j, "acsTransID", m.acsTransID);
  optionalText(j, "dsTransID", m.dsTransID);
  optionalText(j, "sdkTransID", m.sdkTransID);
  requiredText(j, "errorComponent", m.errorComponent);
  requiredText(j, "errorCode", m.errorCode);
  requiredText(j, "errorDescription", m.errorDescription);
  requiredText(j, "errorDetail", m.errorDetail);
  optionalText(j, "errorMessageType", m.errorMessageType);
  requiredText(j, "messageType", m.messageType);
  requiredText(j, "messageVersion", m.messageVersion);
}

std::shared_ptr<ErrorMessage> ErrorMessage::fromJsonText(const std::string& text) {
  json j = jsonlimits::parseOrDiscard(text);
  // Text that can't be parsed comes back as a discarded value, which is turned into the same
  // exception type as a bad member, so callers have one type to catch.
  if (j.is_discarded()) throw std::invalid_argument("error message is not JSON");
  auto message = std::make_shared<ErrorMessage>();
  from_json(j, *message);
  return message;
}

std::string ErrorMessage::toJsonText() const {
  json j;
  to_json(j, *this);
  // dump() throws a nlohmann exception when a string isn't valid UTF-8; ThreeDSAPI::postError()
  // catches it and reports wrong input.
  return j.dump();
}

std::string ErrorMessage::description() const {
  return "ErrorMessage(errorCode: " + errorCode + ", errorDescription: " + errorDescription +
         ", errorDetail: " + errorDetail + ", messageVersion: " + messageVersion + ")";
}

}  // namespace pelora
