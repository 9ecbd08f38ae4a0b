// One gateway operation and its parameter object. The transport asks it for the address and the body object.
//
// url() is the current versioned base address followed by the operation's path; parameters() is the body object:
// "sourceApplication" with the process-wide source tag, then every entry of the parameter object (an entry of the
// same name replaces the tag). Both read the process-wide settings at the moment they are called.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace pelora {

class APIEndpoint {
 public:
  enum class Operation {
    initPaymentWithCardTokenization,  // "vremlo/initPaymentWithCardTokenization.do"
    clientAuthorize3d,                // "clientAuthorize3d.do"
    clientPayment,                    // "clientPayment.do"
    verify3d,                         // "verify3d"
    clientGetUserUPOs,                // "vremlo/clientGetUserUPOs.do"
    getMerchantPaymentMethods,        // "getMerchantPaymentMethods.do"
    getPaymentStatus,                 // "getPaymentStatus"
    clientDeleteUPO,                  // "vremlo/clientDeleteUPO.do"
  };

  // `parameters` should be a JSON object; any other value counts as an empty object.
  APIEndpoint(Operation operation, nlohmann::json parameters);

  static APIEndpoint initPaymentWithCardTokenization(nlohmann::json parameters);
  static APIEndpoint clientAuthorize3d(nlohmann::json parameters);
  static APIEndpoint clientPayment(nlohmann::json parameters);
  static APIEndpoint verify3d(nlohmann::json parameters);
  static APIEndpoint clientGetUserUPOs(nlohmann::json parameters);
  static APIEndpoint getMerchantPaymentMethods(nlohmann::json parameters);
  static APIEndpoint getPaymentStatus(nlohmann::json parameters);
  static APIEndpoint clientDeleteUPO(nlohmann::json parameters);

  Operation operation() const { return operation_; }
  // The caller's parameter object, as given.
  const nlohmann::json& payload() const { return payload_; }

  // The relative path (no leading slash).
  const char* path() const;
  std::string url() const;
  nlohmann::json parameters() const;

 private:
  Operation operation_;
  nlohmann::json payload_;
};

}  // namespace pelora
