/*
 * Holds what was entered in the card form and converts it to JSON and back. fromJson reads the
 * members that toJson writes, so a new field has to be added to both. Values that are not set are
 * left out of the JSON, and malformed input ends in an exception instead of a half-filled object.
 */
#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"

#include "PeloraLinquoSDK/jose/SecretText.h"
#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora {

using nlohmann::json;

CreditCardInput::CreditCardInput(std::string number, std::string expiry, std::string cvv, std::string cardHolderName,
                                 bool shouldSaveCard)
    : number(std::move(number)),
      expiry(std::move(expiry)),
      cvv(std::move(cvv)),
      cardHolderName(std::move(cardHolderName)),
      shouldSaveCard(shouldSaveCard) {}

CreditCardInput::~CreditCardInput() {
  // The body of a destructor runs before the members are destroyed, so the strings' buffers can
  // still be overwritten here.
  wipeString(number);
  wipeString(expiry);
  wipeString(cvv);
}

json CreditCardInput::ParsedInfo::toJson() const {
  json j = json::object();
  // No "errors" member means not checked yet, while an empty list means checked and nothing found;
  // the two must stay distinct.
  if (errors) {
    json list = json::array();
    for (InputError e : *errors) list.push_back(rawValue(e));
    j["errors"] = std::move(list);
  }
  if (icon) j["icon"] = *icon;
  if (cvvLength) j["cvvLength"] = *cvvLength;
  return j;
}

CreditCardInput::ParsedInfo CreditCardInput::ParsedInfo::fromJson(const json& j) {
  jsonutil::expectObject(j);
  ParsedInfo info;
  if (const json* errors = jsonutil::optionalArray(j, "errors")) {
    info.errors = jsonutil::nested("errors", [&] { return inputErrorsFromJson(*errors); });
  }
  info.icon = jsonutil::optionalString(j, "icon");
  info.cvvLength = jsonutil::optionalInt64(j, "cvvLength");
  return info;
}

json CreditCardInput::toJson() const {
  json j = json::object();
  j["number"] = number;
  j["expiry"] = expiry;
  j["cvv"] = cvv;
  j["cardHolderName"] = cardHolderName;
  j["shouldSaveCard"] = shouldSaveCard;
  if (indexPath_) j["indexPath"] = json::array({indexPath_->section, indexPath_->row});
  j["parsedInfo"] = parsedInfo.toJson();
  return j;
}

std::shared_ptr<CreditCardInput> CreditCardInput::fromJson(const json& j) {
  jsonutil::expectObject(j);
  // C++ does not fix the order in which these arguments are evaluated, so with several bad members
  // any of them may be the one reported.
  auto input = std::make_shared<CreditCardInput>(
      jsonutil::requireString(j, "number"), jsonutil::requireString(j, "expiry"), jsonutil::requireString(j, "cvv"),
      jsonutil::requireString(j, "cardHolderName"), jsonutil::requireBool(j, "shouldSaveCard"));
  if (const json* path = jsonutil::optionalArray(j, "indexPath")) {
    // Exactly two elements are required, which lets index(0) and index(1) below read without a
    // bounds check.
    if (path->size() != 2) {
      throw DecodingError(DecodingError::Kind::dataCorrupted, "indexPath", "an index path is [section, row]");
    }
    auto index = [&](std::size_t i) {
      std::int64_t value = jsonutil::asInt64((*path)[i], "indexPath");
      // Checked before the narrowing cast: 2147483648 is refused instead of turning into a
      // negative row.
      if (value < INT32_MIN || value > INT32_MAX) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "indexPath", "index out of range");
      }
      return static_cast<int>(value);
    };
    input->setIndexPath(platform::IndexPath{index(0), index(1)});
  }
  // Required although its own members are optional, because toJson writes it in every case, as {}
  // when nothing is set.
  const json& info = jsonutil::requireObject(j, "parsedInfo");
  input->parsedInfo = jsonutil::nested("parsedInfo", [&] { return ParsedInfo::fromJson(info); });
  return input;
}

}  // namespace pelora
