// Maps the gateway's answer to "clientPayment.do", "clientAuthorize3d.do" or "verify3d" to a result object. Values
// count only with the type they need; missing ones come from `additions` (same keys) when given. Never fails.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/flow/FlowOutputs.h"

namespace pelora {

class ClientPaymentResultToGenericOutput {
 public:
  // `additions`: a JSON object of fall-back values; an entry holding null counts as absent.
  ClientPaymentResultToGenericOutput(std::optional<nlohmann::json> additions, bool isCreatePayment)
      : additions(std::move(additions)), isCreatePayment(isCreatePayment) {}

  std::shared_ptr<PLOutput> map(const nlohmann::json& answer) const;
  OutputFields mapFields(const nlohmann::json& answer) const;

  std::optional<nlohmann::json> additions;
  bool isCreatePayment;
};

}  // namespace pelora
