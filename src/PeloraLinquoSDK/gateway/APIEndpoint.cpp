/*
 * Pairs a gateway operation with its payload and derives the address and body that API::request
 * posts. The named factories pick the operation, path maps it to a suffix, and url and parameters
 * read GatewaySettings at the time of the call, not at construction.
 */
#include "PeloraLinquoSDK/gateway/APIEndpoint.h"

#include "PeloraLinquoSDK/gateway/GatewaySettings.h"

namespace pelora {

// A payload that is no object is replaced by an empty one, so parameters can iterate over keys.
APIEndpoint::APIEndpoint(Operation operation, nlohmann::json parameters)
    : operation_(operation), payload_(parameters.is_object() ? std::move(parameters) : nlohmann::json::object()) {}

APIEndpoint APIEndpoint::initPaymentWithCardTokenization(nlohmann::json p) {
  return APIEndpoint(Operation::initPaymentWithCardTokenization, std::move(p));
}
APIEndpoint APIEndpoint::clientAuthorize3d(nlohmann::json p) {
  return APIEndpoint(Operation::clientAuthorize3d, std::move(p));
}
APIEndpoint APIEndpoint::clientPayment(nlohmann::json p) { return APIEndpoint(Operation::clientPayment, std::move(p)); }
APIEndpoint APIEndpoint::verify3d(nlohmann::json p) { return APIEndpoint(Operation::verify3d, std::move(p)); }
APIEndpoint APIEndpoint::clientGetUserUPOs(nlohmann::json p) {
  return APIEndpoint(Operation::clientGetUserUPOs, std::move(p));
}
APIEndpoint APIEndpoint::getMerchantPaymentMethods(nlohmann::json p) {
  return APIEndpoint(Operation::getMerchantPaymentMethods, std::move(p));
}
APIEndpoint APIEndpoint::getPaymentStatus(nlohmann::json p) {
  return APIEndpoint(Operation::getPaymentStatus, std::move(p));
}
APIEndpoint APIEndpoint::clientDeleteUPO(nlohmann::json p) {
  return APIEndpoint(Operation::clientDeleteUPO, std::move(p));
}

// The suffixes follow no single pattern: "verify3d" and "getPaymentStatus" have no ".do", and
// three operations sit under "vremlo/".
const char* APIEndpoint::path() const {
  switch (operation_) {
    case Operation::initPaymentWithCardTokenization:
      return "vremlo/initPaymentWithCardTokenization.do";
    case Operation::clientAuthorize3d:
      return "clientAuthorize3d.do";
    case Operation::clientPayment:
      return "clientPayment.do";
    case Operation::verify3d:
      return "verify3d";
    case Operation::clientGetUserUPOs:
      return "vremlo/clientGetUserUPOs.do";
    case Operation::getMerchantPaymentMethods:
      return "getMerchantPaymentMethods.do";
    case Operation::getPaymentStatus:
      return "getPaymentStatus";
    case Operation::clientDeleteUPO:
      return "vremlo/clientDeleteUPO.do";
  }
  return "";
}

// No separator is inserted, so the base address has to end with its own slash.
std::string APIEndpoint::url() const { return GatewaySettings::apiBaseURL() + path(); }

nlohmann::json APIEndpoint::parameters() const {
  nlohmann::json body = nlohmann::json::object();
  body["sourceApplication"] = GatewaySettings::sourceApplicationValue();
  // The payload is copied last, so a "sourceApplication" key in it replaces the value from the
  // settings.
  for (auto it = payload_.begin(); it != payload_.end(); ++it) body[it.key()] = *it;
  return body;
}

}  // namespace pelora
