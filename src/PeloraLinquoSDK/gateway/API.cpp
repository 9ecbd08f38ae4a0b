#include "PeloraLinquoSDK/gateway/API.h"

#include <mutex>

#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/jose/SecretJson.h"
#include "PeloraLinquoSDK/records/JsonSupport.h"
#include "platform/dispatch/Dispatch.h"

namespace pelora {

namespace {

struct ClientSlot {
  std::mutex mutex;
  std::shared_ptr<platform::HttpClient> shared;    // the libcurl client, made on first use, kept for reuse
  std::shared_ptr<platform::HttpClient> override;  // tests
};

ClientSlot& slot() {
  static ClientSlot s;
  return s;
}

std::shared_ptr<platform::HttpClient> currentClient() {
  ClientSlot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.override) return s.override;
  if (!s.shared) s.shared = platform::sharedCurlHttpClient();
  return s.shared;
}

}  // namespace

void API::request(const APIEndpoint& endpoint, Completion completion) {
  platform::HttpRequest request;
  request.url = endpoint.url();
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}};
  // Card data reaches the body only here, from the slots the parameters name, straight into wiping memory; the body
  // is wiped once the transfer is over. Throws before anything is sent.
  try {
    request.body = SecretText(dumpSecret(endpoint.parameters()));
  } catch (const nlohmann::json::exception& e) {
    throw JsonEncodingError(std::string("JSON value cannot be serialised: ") + e.what());
  }
  request.timeout = GatewaySettings::effectiveRequestTimeout();
  // Larger answers are cut off during the transfer, so they never reach memory whole.
  request.maxBodyBytes = GatewaySettings::maxAnswerBytes();

  auto client = currentClient();
  client->send(std::move(request), [completion = std::move(completion)](platform::HttpResponse response) mutable {
    platform::MainQueue::shared().post([completion = std::move(completion), response = std::move(response)]() mutable {
      auto [object, error] = handleResponse(response);
      if (completion) completion(std::move(object), std::move(error));
    });
  });
}

std::pair<std::optional<nlohmann::json>, std::optional<APIError>> API::handleResponse(
    const platform::HttpResponse& response) {
  using platform::TransportError;
  // Checked here too, whatever the transport did: an answer past the cap is never parsed.
  if (response.body.size() > GatewaySettings::maxAnswerBytes()) {
    return {std::nullopt, APIError::transport(TransportError::other, "answer too large")};
  }
  const bool complete = response.error == TransportError::none && response.status != 0;
  if (complete && response.status >= 200 && response.status <= 299) {
    if (auto object = jsonutil::parseObject(response.body)) return {std::move(object), std::nullopt};
  }
  if (response.status == 409) return {std::nullopt, APIError::conflict()};
  if (response.status == 400)
    return {std::nullopt, APIError::badRequestWithMessage(jsonutil::parseObject(response.body))};
  if (response.error == TransportError::offline) return {std::nullopt, APIError::noNetwork()};
  if (response.error != TransportError::none) {
    return {std::nullopt, APIError::transport(response.error, response.errorMessage)};
  }
  if (response.status == 0) {
    // Neither an answer nor an error: report it as a failed connection rather than as an empty answer.
    return {std::nullopt, APIError::transport(TransportError::other, "no response")};
  }
  return {std::nullopt, std::nullopt};
}

void API::setHttpClientForTesting(std::shared_ptr<platform::HttpClient> client) {
  ClientSlot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.override = std::move(client);
}

}  // namespace pelora
