// Answer of "vremlo/clientGetUserUPOs.do": the user's saved payment methods. Read strictly: a required key missing,
// null or of another type, or an optional key of another type, makes the whole answer unreadable (DecodingError).
// Unknown keys are ignored.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace pelora {

struct PLUPOsOutput {
  struct PaymentMethod {
    struct UPOData {
      std::optional<std::string> ccCardNumber;
      std::optional<std::string> ccExpMonth;
      std::optional<std::string> ccExpYear;
      std::optional<std::string> ccNameOnCard;
      std::optional<std::string> brand;
      std::optional<std::string> email;

      static UPOData fromJson(const nlohmann::json& j);
    };

    std::int64_t userPaymentOptionId = 0;  // a JSON whole number; a string of digits does not read
    std::string paymentMethodName;         // e.g. "cc_card"
    std::string upoStatus;                 // compared with "enabled"
    std::string upoName;
    std::optional<UPOData> upoData;

    static PaymentMethod fromJson(const nlohmann::json& j);
  };

  std::vector<PaymentMethod> paymentMethods;

  static PLUPOsOutput fromJson(const nlohmann::json& j);  // throws DecodingError
};

}  // namespace pelora
