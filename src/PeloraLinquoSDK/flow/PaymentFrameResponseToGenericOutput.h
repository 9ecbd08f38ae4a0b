// Maps the flat result object read from the web 3-D Secure page to a result object. With isThreeD2 the status comes
// from "transactionStatus" and the gateway's error fields, otherwise from "result", "errCode" and
// "errorDescription". Never fails.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/flow/FlowOutputs.h"

namespace pelora {

class PaymentFrameResponseToGenericOutput {
 public:
  PaymentFrameResponseToGenericOutput(std::optional<nlohmann::json> additions, bool isCreatePayment, bool isThreeD2)
      : additions(std::move(additions)), isCreatePayment(isCreatePayment), isThreeD2(isThreeD2) {}

  std::shared_ptr<PLOutput> map(const nlohmann::json& page) const;
  OutputFields mapFields(const nlohmann::json& page) const;

  std::optional<nlohmann::json> additions;
  bool isCreatePayment;
  bool isThreeD2;
};

}  // namespace pelora
