// What a payment, authentication or tokenization is paid with: a saved payment option (by identifier), a card, or an
// alternative payment method; and whether the gateway is to save the method. Value record; immutable.
//
// JSON: present members only; an alternative method is written as one flat object (its fields and
// "paymentMethod" beside them) but read in the keyed form {"paymentMethod": ..., "fields": {...}}.
#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PLCardDetails.h"

namespace pelora {

class PELORA_EXPORT PLPaymentOption {
 public:
  using OptString = std::optional<std::string>;

  struct AlternativePaymentMethod {
    AlternativePaymentMethod(OptString paymentMethod, std::optional<std::map<std::string, std::string>> fields)
        : paymentMethod(std::move(paymentMethod)), fields(std::move(fields)) {}

    OptString paymentMethod;                                   // the method's payment-method code
    std::optional<std::map<std::string, std::string>> fields;  // the method's own input fields by name

    // Flat form: the fields, with "paymentMethod" set to the code ("" when absent), replacing a field of that name.
    nlohmann::json toJson() const;
    // Keyed form; throws DecodingError.
    static AlternativePaymentMethod fromJson(const nlohmann::json& j);
    bool operator==(const AlternativePaymentMethod&) const = default;
  };

  // Throws PLFailure::invalidInput({}) when `userPaymentOptionId`, `card` and `alternativePaymentMethod` are all
  // absent. Then an empty `userPaymentOptionId` is stored as absent. `saveMethod` fills savePm().
  PLPaymentOption(OptString paymentMethod, OptString userPaymentOptionId, std::optional<PLCardDetails> card,
                  std::optional<bool> saveMethod, std::optional<AlternativePaymentMethod> alternativePaymentMethod);

  const OptString& userPaymentOptionId() const { return userPaymentOptionId_; }
  const OptString& paymentMethod() const { return paymentMethod_; }
  const std::optional<PLCardDetails>& card() const { return card_; }
  const std::optional<bool>& savePm() const { return savePm_; }
  const std::optional<AlternativePaymentMethod>& alternativePaymentMethod() const { return alternativePaymentMethod_; }

  nlohmann::json toJson() const;
  // Reads the members as they stand (no check, empty texts kept); throws DecodingError.
  static PLPaymentOption fromJson(const nlohmann::json& j);

  bool operator==(const PLPaymentOption&) const = default;

 private:
  struct Raw {};
  PLPaymentOption(Raw, OptString userPaymentOptionId, OptString paymentMethod, std::optional<PLCardDetails> card,
                  std::optional<bool> savePm, std::optional<AlternativePaymentMethod> alternativePaymentMethod);

  OptString userPaymentOptionId_;
  OptString paymentMethod_;
  std::optional<PLCardDetails> card_;
  std::optional<bool> savePm_;
  std::optional<AlternativePaymentMethod> alternativePaymentMethod_;
};

PELORA_EXPORT void to_json(nlohmann::json& j, const PLPaymentOption& o);
PELORA_EXPORT void to_json(nlohmann::json& j, const PLPaymentOption::AlternativePaymentMethod& m);

}  // namespace pelora
