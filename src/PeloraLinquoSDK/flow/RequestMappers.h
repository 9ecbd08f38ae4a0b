// The bodies of the final gateway request after a completed native challenge.
#pragma once

#include <nlohmann/json.hpp>

namespace pelora {

// The payment request as sent, less "paymentOption" -> "card" -> "threeD"; every other key keeps its value.
class ClientPaymentInputToCompletePaymentInputMapper {
 public:
  nlohmann::json map(const nlohmann::json& paymentRequest) const;
};

// The "verify3d" body: the keys "clientRequestId", "sessionToken", "userTokenId", "merchantId", "merchantSiteId",
// "amount", "currency" and "paymentOption" of the first request, each copied when present (null included).
class InitPaymentInputToVerify3dInputMapper {
 public:
  nlohmann::json map(const nlohmann::json& initRequest) const;
};

}  // namespace pelora
