/*
 * Routes each gateway post to a replacement sender when one is set, else to the gateway client,
 * and forwards the process-wide settings to GatewaySettings.
 */
#include "PeloraLinquoSDK/flow/GatewayCalls.h"

#include <mutex>

#include "PeloraLinquoSDK/gateway/GatewaySettings.h"

namespace pelora::flow {
namespace {

std::mutex posterMutex;
GatewayPoster& testPoster() {
  // Never destroyed, so a post made during process exit still finds a valid object.
  static auto* const poster = new GatewayPoster();
  return *poster;
}

}  // namespace

void setGatewayPosterForTesting(GatewayPoster poster) {
  std::lock_guard lock(posterMutex);
  testPoster() = std::move(poster);
}

bool postToGateway(GatewayOperation operation, const nlohmann::json& parameters,
                   std::function<void(GatewayAnswer)> completion) {
  // Copied under the lock and called after its release, so a sender may itself post or replace the
  // sender without deadlock.
  GatewayPoster poster;
  {
    std::lock_guard lock(posterMutex);
    poster = testPoster();
  }
  if (poster) return poster(operation, parameters, std::move(completion));
  return postWithGatewayClient(operation, parameters, std::move(completion));
}

void setGatewayRequestTimeout(double seconds) { GatewaySettings::setApiRequestTimeout(seconds); }

std::string gatewayRootURL() { return GatewaySettings::apiRootURL(); }

std::string gatewayBaseURL() { return GatewaySettings::apiBaseURL(); }

}  // namespace pelora::flow
