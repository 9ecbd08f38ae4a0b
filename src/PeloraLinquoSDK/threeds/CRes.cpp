/*
 * Turns the JSON text of a challenge response into a CRes and lists the message versions accepted
 * with it. CRes::fromJsonText parses the text and hands the object to from_json, which fills the
 * fields one by one through readText and readRecord. Those two accept a missing member, while
 * requireText, used inside images and extensions, does not. The first member of a wrong type
 * throws std::invalid_argument out of all the levels, so fromJsonText yields a whole CRes or none.
 * Whether the contents make sense is not judged here but in CResValidator.
 */
#include "PeloraLinquoSDK/threeds/CRes.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "PeloraLinquoSDK/records/JsonLimits.h"

namespace pelora {
namespace {

using nlohmann::json;

// Missing or null: absent. Wrong type: the whole reading fails.
void readText(const json& j, const char* key, std::optional<std::string>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_string()) throw std::invalid_argument(std::string("CRes member of wrong type: ") + key);
  out = it->get<std::string>();
}

// Stricter than readText: null fails like a missing member, since it is not a string. Empty text
// still passes.
std::string requireText(const json& j, const char* key, const char* record) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) throw std::invalid_argument(std::string(record) + " lacks text " + key);
  return it->get<std::string>();
}

// Fills a local value first and moves it in at the end, so a record that fails halfway leaves
// `out` as it was.
template <typename T>
void readRecord(const json& j, const char* key, std::optional<T>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  T value;
  from_json(*it, value);
  out = std::move(value);
}

}  // namespace

void from_json(const json& j, CRes::Image& image) {
  if (!j.is_object()) throw std::invalid_argument("Image is not an object");
  image.medium = requireText(j, "medium", "Image");
  image.high = requireText(j, "high", "Image");
  image.extraHigh = requireText(j, "extraHigh", "Image");
}

void from_json(const json& j, CRes::MessageExtension& ext) {
  if (!j.is_object()) throw std::invalid_argument("MessageExtension is not an object");
  ext.name = requireText(j, "name", "MessageExtension");
  ext.id = requireText(j, "id", "MessageExtension");
  // Only a JSON true or false will do: the text "true" or the number 1 fails the whole CRes, so an
  // extension's criticality is never assumed.
  auto crit = j.find("criticalityIndicator");
  if (crit == j.end() || !crit->is_boolean())
    throw std::invalid_argument("MessageExtension lacks criticalityIndicator");
  ext.criticalityIndicator = crit->get<bool>();
  auto data = j.find("data");
  if (data == j.end() || !data->is_object()) throw std::invalid_argument("MessageExtension lacks data");
  // emplace keeps an entry that is already there, so without this a reused `ext` would hold on to
  // old values.
  ext.data.clear();
  for (auto it = data->begin(); it != data->end(); ++it) {
    if (!it.value().is_string()) throw std::invalid_argument("MessageExtension data value is not text");
    ext.data.emplace(it.key(), it.value().get<std::string>());
  }
}

void from_json(const json& j, CRes& c) {
  if (!j.is_object()) throw std::invalid_argument("CRes is not an object");
  // The readers leave a field untouched when its member is absent, so a reused CRes would
  // otherwise keep values of an earlier message. After a throw, `c` is left partly filled.
  c = CRes{};
  readText(j, "threeDSServerTransID", c.threeDSServerTransID);
  readText(j, "acsCounterAtoS", c.acsCounterAtoS);
  readText(j, "acsTransID", c.acsTransID);
  readText(j, "acsHTML", c.acsHTML);
  readText(j, "acsHTMLRefresh", c.acsHTMLRefresh);
  readText(j, "acsUiType", c.acsUiType);
  readText(j, "challengeCompletionInd", c.challengeCompletionInd);
  readText(j, "challengeInfoHeader", c.challengeInfoHeader);
  readText(j, "challengeInfoLabel", c.challengeInfoLabel);
  readText(j, "challengeAddInfo", c.challengeAddInfo);
  readText(j, "challengeInfoText", c.challengeInfoText);
  readText(j, "challengeInfoTextIndicator", c.challengeInfoTextIndicator);
  // An empty list is kept as a present, empty vector, unlike a missing one. The order of the
  // entries is kept, while the names inside one entry are sorted by the map.
  // [{"b":"Two"},{"a":"One"}] gives two maps, "b" first. That each entry has exactly one name is
  // checked by CResValidator, not here.
  if (auto it = j.find("challengeSelectInfo"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) throw std::invalid_argument("challengeSelectInfo is not a list");
    std::vector<std::map<std::string, std::string>> list;
    for (const auto& entry : *it) {
      if (!entry.is_object()) throw std::invalid_argument("challengeSelectInfo entry is not an object");
      std::map<std::string, std::string> choice;
      for (auto e = entry.begin(); e != entry.end(); ++e) {
        if (!e.value().is_string()) throw std::invalid_argument("challengeSelectInfo value is not text");
        choice.emplace(e.key(), e.value().get<std::string>());
      }
      list.push_back(std::move(choice));
    }
    c.challengeSelectInfo = std::move(list);
  }
  readText(j, "expandInfoLabel", c.expandInfoLabel);
  readText(j, "expandInfoText", c.expandInfoText);
  readRecord(j, "issuerImage", c.issuerImage);
  if (auto it = j.find("messageExtension"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) throw std::invalid_argument("messageExtension is not a list");
    std::vector<CRes::MessageExtension> list;
    for (const auto& entry : *it) {
      CRes::MessageExtension ext;
      // One bad extension throws here and fails the whole CRes, even if it is not critical.
      from_json(entry, ext);
      list.push_back(std::move(ext));
    }
    c.messageExtension = std::move(list);
  }
  readText(j, "messageType", c.messageType);
  readText(j, "messageVersion", c.messageVersion);
  readText(j, "oobAppURL", c.oobAppURL);
  readText(j, "oobAppLabel", c.oobAppLabel);
  readText(j, "oobContinueLabel", c.oobContinueLabel);
  readRecord(j, "psImage", c.psImage);
  readText(j, "resendInformationLabel", c.resendInformationLabel);
  readText(j, "sdkTransID", c.sdkTransID);
  readText(j, "submitAuthenticationLabel", c.submitAuthenticationLabel);
  readText(j, "whitelistingInfoText", c.whitelistingInfoText);
  readText(j, "whyInfoLabel", c.whyInfoLabel);
  readText(j, "whyInfoText", c.whyInfoText);
  readText(j, "transStatus", c.transStatus);
}

CRes CRes::fromJsonText(std::string_view text) {
  json j = jsonlimits::parseOrDiscard(text);
  // The parser reports bad text by a discarded value, which is turned into the same exception type
  // as the other reading failures.
  if (j.is_discarded()) throw std::invalid_argument("CRes is not JSON");
  CRes cres;
  from_json(j, cres);
  return cres;
}

std::string CRes::description() const {
  // An absent field shows as nil and an empty one as nothing, so the two can be told apart in a
  // log.
  auto v = [](const std::optional<std::string>& s) { return s ? *s : std::string("nil"); };
  return "CRes(threeDSServerTransID: " + v(threeDSServerTransID) + ", acsTransID: " + v(acsTransID) +
         ", sdkTransID: " + v(sdkTransID) + ", acsCounterAtoS: " + v(acsCounterAtoS) + ", acsUiType: " + v(acsUiType) +
         ", challengeCompletionInd: " + v(challengeCompletionInd) + ", messageType: " + v(messageType) +
         ", messageVersion: " + v(messageVersion) + ")";
}

// The order matters: CResValidator takes back() as its fallback, now "2.2.0". A version appended
// here becomes the new fallback.
const std::vector<std::string>& acceptedMessageVersions() {
  // Never destroyed: read on the ACS client's queue, which may still work while the process exits.
  static const std::vector<std::string>& versions = *new std::vector<std::string>{"2.1.0", "2.2.0"};
  return versions;
}

}  // namespace pelora
