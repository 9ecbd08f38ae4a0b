// Binding of the flow's sender to the gateway client's transport.
#include "PeloraLinquoSDK/flow/GatewayCalls.h"
#include "PeloraLinquoSDK/gateway/API.h"
#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora::flow {
namespace {

// Maps name to name, so the two enumerations need not share an order. A new operation needs its
// own case here, or it would be posted as clientPayment by the last return, which the eight
// present values do not reach.
APIEndpoint::Operation toOperation(GatewayOperation operation) {
  switch (operation) {
    case GatewayOperation::initPaymentWithCardTokenization:
      return APIEndpoint::Operation::initPaymentWithCardTokenization;
    case GatewayOperation::clientAuthorize3d:
      return APIEndpoint::Operation::clientAuthorize3d;
    case GatewayOperation::clientPayment:
      return APIEndpoint::Operation::clientPayment;
    case GatewayOperation::verify3d:
      return APIEndpoint::Operation::verify3d;
    case GatewayOperation::clientGetUserUPOs:
      return APIEndpoint::Operation::clientGetUserUPOs;
    case GatewayOperation::getMerchantPaymentMethods:
      return APIEndpoint::Operation::getMerchantPaymentMethods;
    case GatewayOperation::getPaymentStatus:
      return APIEndpoint::Operation::getPaymentStatus;
    case GatewayOperation::clientDeleteUPO:
      return APIEndpoint::Operation::clientDeleteUPO;
  }
  return APIEndpoint::Operation::clientPayment;
}

}  // namespace

bool postWithGatewayClient(GatewayOperation operation, const nlohmann::json& parameters,
                           std::function<void(GatewayAnswer)> completion) {
  // Both exception types caught below become false: the completion is then not called, and the
  // caller has to report the failure itself.
  try {
    API::request(APIEndpoint(toOperation(operation), parameters),
                 [completion = std::move(completion)](std::optional<nlohmann::json> object,
                                                      std::optional<APIError> error) {
                   // Only the presence of an error is passed on, not its content. An object
                   // delivered along with an error still travels, and the receiver of the answer
                   // decides whether to use it.
                   completion({std::move(object), error.has_value()});
                 });
    return true;
  } catch (const JsonEncodingError&) {
    return false;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace pelora::flow
