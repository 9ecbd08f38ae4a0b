// The card to pay with, or an external wallet token that stands for it. Value record; immutable.
//
// The initialisers store an empty text as absent; the JSON reader keeps empty texts as they are.
// JSON: present members only (absent ones are left out); the verification value's key is "CVV".
// The external token object always carries both its keys; its reader requires both.
//
// Holds card data: never log or print it. The card number, CVV and expiry are wiped when a record lets them go
// (destroyed, assigned over); copies the host takes out through the accessors are the host's own.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"

namespace pelora {

class PELORA_EXPORT PLCardDetails {
 public:
  using OptString = std::optional<std::string>;

  struct ExternalToken {
    ExternalToken(std::string externalTokenProvider, std::string mobileToken)
        : externalTokenProvider(std::move(externalTokenProvider)), mobileToken(std::move(mobileToken)) {}

    std::string externalTokenProvider;  // the wallet that issued the token
    std::string mobileToken;            // the token itself

    nlohmann::json toJson() const;
    static ExternalToken fromJson(const nlohmann::json& j);  // throws DecodingError
    bool operator==(const ExternalToken&) const = default;
  };

  PLCardDetails(OptString cardNumber, OptString cardHolderName, OptString cvv, OptString expirationMonth,
                OptString expirationYear, std::optional<ExternalToken> externalToken);
  // Only the verification value (for a saved card); every other member absent.
  explicit PLCardDetails(OptString cvv);
  PLCardDetails(const PLCardDetails&) = default;
  PLCardDetails(PLCardDetails&&) noexcept = default;
  PLCardDetails& operator=(const PLCardDetails& other);
  PLCardDetails& operator=(PLCardDetails&& other) noexcept;
  ~PLCardDetails();

  const OptString& cardNumber() const { return cardNumber_; }
  const OptString& cardHolderName() const { return cardHolderName_; }
  const OptString& CVV() const { return cvv_; }
  const OptString& expirationMonth() const { return expirationMonth_; }
  const OptString& expirationYear() const { return expirationYear_; }
  const std::optional<ExternalToken>& externalToken() const { return externalToken_; }

  nlohmann::json toJson() const;
  static PLCardDetails fromJson(const nlohmann::json& j);  // throws DecodingError

  bool operator==(const PLCardDetails&) const = default;

 private:
  struct Raw {};
  PLCardDetails(Raw, OptString cardNumber, OptString cardHolderName, OptString cvv, OptString expirationMonth,
                OptString expirationYear, std::optional<ExternalToken> externalToken);

  OptString cardNumber_;
  OptString cardHolderName_;
  OptString cvv_;
  OptString expirationMonth_;
  OptString expirationYear_;
  std::optional<ExternalToken> externalToken_;
};

PELORA_EXPORT void to_json(nlohmann::json& j, const PLCardDetails& c);
PELORA_EXPORT void to_json(nlohmann::json& j, const PLCardDetails::ExternalToken& t);

}  // namespace pelora
