// Binding of the flow's sender to the gateway client's transport.
#include "PeloraLinquoSDK/flow/GatewayCalls.h"

namespace pelora::flow {

bool postWithGatewayClient(GatewayOperation, const nlohmann::json&, std::function<void(GatewayAnswer)>) {
  // The transport is not wired in yet: nothing can be sent.
  return false;
}

}  // namespace pelora::flow
