// The flow's view of the gateway client: post one operation, and the process-wide settings it reads and writes.
// Completions run on the main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pelora::flow {

enum class GatewayOperation {
  initPaymentWithCardTokenization,
  clientAuthorize3d,
  clientPayment,
  verify3d,
  clientGetUserUPOs,
  getMerchantPaymentMethods,
  getPaymentStatus,
  clientDeleteUPO,
};

// What came back: the answer object when the gateway client delivered one, and whether it reported an error.
struct GatewayAnswer {
  std::optional<nlohmann::json> object;
  bool failed = false;
};

// Posts `parameters` to the operation. Returns false, having sent nothing and without ever calling `completion`,
// when the body cannot be serialised; otherwise `completion` runs once, later, on the main queue.
bool postToGateway(GatewayOperation operation, const nlohmann::json& parameters,
                   std::function<void(GatewayAnswer)> completion);

// The gateway client itself (what postToGateway uses unless a test replaced it).
bool postWithGatewayClient(GatewayOperation operation, const nlohmann::json& parameters,
                           std::function<void(GatewayAnswer)> completion);

// Replaces the sender behind postToGateway (tests only); nullptr restores the gateway client.
using GatewayPoster =
    std::function<bool(GatewayOperation, const nlohmann::json&, std::function<void(GatewayAnswer)>)>;
void setGatewayPosterForTesting(GatewayPoster poster);

// The time-out of every request built from now on (seconds).
void setGatewayRequestTimeout(double seconds);

// The unversioned base address ("https://host/zqv/api") and the versioned one ("https://host/zqv/api/v1/").
std::string gatewayRootURL();
std::string gatewayBaseURL();

}  // namespace pelora::flow
