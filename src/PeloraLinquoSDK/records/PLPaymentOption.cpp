/*
 * Holds how a shopper pays: a stored option's identifier, a card or an alternative method, and
 * converts it to and from JSON. There are two ways to construct an option: the public constructor
 * checks its input and normalises the identifier, while the one tagged Raw stores what it is
 * given. fromJson decodes the nested card and alternative method first and then takes the Raw
 * path, so the check does not apply to decoded options.
 */
#include "PeloraLinquoSDK/records/PLPaymentOption.h"

#include "PeloraLinquoSDK/records/JsonSupport.h"
#include "PeloraLinquoSDK/records/PLFailure.h"

namespace pelora {

// Writes the extra fields flat, beside paymentMethod, not under a "fields" key: method "x" with
// field a=1 gives {"a":"1","paymentMethod":"x"}. An absent method is written as empty text.
nlohmann::json PLPaymentOption::AlternativePaymentMethod::toJson() const {
  nlohmann::json j = nlohmann::json::object();
  if (fields) {
    for (const auto& [name, value] : *fields) j[name] = value;
  }
  // Set after the loop so that an extra field that is itself named "paymentMethod" cannot replace
  // the real one.
  j["paymentMethod"] = paymentMethod.value_or("");
  return j;
}

// Expects the extra fields in a nested "fields" object, unlike the flat form toJson writes.
PLPaymentOption::AlternativePaymentMethod PLPaymentOption::AlternativePaymentMethod::fromJson(const nlohmann::json& j) {
  std::optional<std::map<std::string, std::string>> fields;
  if (const auto* f = jsonutil::optionalObject(j, "fields")) {
    // Creates the map before the loop, so an empty "fields" object gives an empty map and stays
    // distinct from a missing one.
    fields.emplace();
    for (auto it = f->begin(); it != f->end(); ++it) {
      (*fields)[it.key()] = jsonutil::asString(*it, "fields." + it.key());
    }
  }
  return AlternativePaymentMethod(jsonutil::optionalString(j, "paymentMethod"), std::move(fields));
}

// Throws invalidInput when the identifier, the card and the alternative method are all absent; a
// paymentMethod or saveMethod alone is not enough.
PLPaymentOption::PLPaymentOption(OptString paymentMethod, OptString userPaymentOptionId,
                                 std::optional<PLCardDetails> card, std::optional<bool> saveMethod,
                                 std::optional<AlternativePaymentMethod> alternativePaymentMethod) {
  // The test looks at the identifier as given, before an empty one is dropped.
  if (!userPaymentOptionId && !card && !alternativePaymentMethod) throw PLFailure::invalidInput({});
  // An empty identifier is stored as absent, so later code has one form of "no identifier" to test
  // for.
  if (userPaymentOptionId && userPaymentOptionId->empty()) userPaymentOptionId.reset();
  userPaymentOptionId_ = std::move(userPaymentOptionId);
  paymentMethod_ = std::move(paymentMethod);
  card_ = std::move(card);
  savePm_ = saveMethod;
  alternativePaymentMethod_ = std::move(alternativePaymentMethod);
}

// The Raw tag selects this overload, which neither throws nor drops an empty identifier. The first
// two texts come in the opposite order to the public constructor, identifier before payment
// method, and the compiler cannot catch a swap.
PLPaymentOption::PLPaymentOption(Raw, OptString userPaymentOptionId, OptString paymentMethod,
                                 std::optional<PLCardDetails> card, std::optional<bool> savePm,
                                 std::optional<AlternativePaymentMethod> alternativePaymentMethod)
    : userPaymentOptionId_(std::move(userPaymentOptionId)),
      paymentMethod_(std::move(paymentMethod)),
      card_(std::move(card)),
      savePm_(savePm),
      alternativePaymentMethod_(std::move(alternativePaymentMethod)) {}

nlohmann::json PLPaymentOption::toJson() const {
  nlohmann::json j = nlohmann::json::object();
  jsonutil::putIfPresent(j, "userPaymentOptionId", userPaymentOptionId_);
  jsonutil::putIfPresent(j, "paymentMethod", paymentMethod_);
  jsonutil::putIfPresent(j, "card", card_);
  jsonutil::putIfPresent(j, "savePm", savePm_);
  jsonutil::putIfPresent(j, "alternativePaymentMethod", alternativePaymentMethod_);
  return j;
}

PLPaymentOption PLPaymentOption::fromJson(const nlohmann::json& j) {
  std::optional<PLCardDetails> card;
  if (const auto* c = jsonutil::optionalObject(j, "card")) {
    card = jsonutil::nested("card", [&] { return PLCardDetails::fromJson(*c); });
  }
  std::optional<AlternativePaymentMethod> apm;
  if (const auto* a = jsonutil::optionalObject(j, "alternativePaymentMethod")) {
    apm = jsonutil::nested("alternativePaymentMethod", [&] { return AlternativePaymentMethod::fromJson(*a); });
  }
  return PLPaymentOption(Raw{}, jsonutil::optionalString(j, "userPaymentOptionId"),
                         jsonutil::optionalString(j, "paymentMethod"), std::move(card),
                         jsonutil::optionalBool(j, "savePm"), std::move(apm));
}

void to_json(nlohmann::json& j, const PLPaymentOption& o) { j = o.toJson(); }
// The nested type needs its own conversion hook so that nlohmann::json can convert it as a value
// in its own right.
void to_json(nlohmann::json& j, const PLPaymentOption::AlternativePaymentMethod& m) { j = m.toJson(); }

}  // namespace pelora
