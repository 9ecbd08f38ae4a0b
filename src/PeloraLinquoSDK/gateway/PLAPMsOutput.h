// Answer of "getMerchantPaymentMethods.do": the payment methods the merchant offers. Read strictly, like
// PLUPOsOutput: any fault makes the whole answer unreadable (DecodingError), never a partial list. Arrays keep the
// gateway's order; unknown keys are ignored.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace pelora {

struct PLAPMsOutput {
  // A text in one language.
  struct Caption {
    std::string language;
    std::string message;
    static Caption fromJson(const nlohmann::json& j);
  };

  // One choice of a list field. Its "caption" is a plain string (a field's "caption" is an array).
  struct ListValue {
    std::string code;
    std::string caption;
    static ListValue fromJson(const nlohmann::json& j);
  };

  // One input of a method.
  struct Field {
    std::string name;
    std::string type;  // "text" for free text
    std::vector<Caption> caption;
    std::optional<std::vector<ListValue>> listValues;
    static Field fromJson(const nlohmann::json& j);
  };

  struct APM {
    std::string paymentMethod;
    std::vector<Caption> paymentMethodDisplayName;
    std::optional<std::string> logoURL;  // outside input: fetch only over https
    std::vector<Field> fields;
    static APM fromJson(const nlohmann::json& j);
  };

  std::vector<APM> paymentMethods;

  static PLAPMsOutput fromJson(const nlohmann::json& j);  // throws DecodingError
};

}  // namespace pelora
