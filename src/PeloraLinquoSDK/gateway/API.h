// The gateway transport: posts one JSON object to one gateway operation over HTTPS and hands the answer back on
// the main queue, either as the JSON object the gateway returned or as an error.
//
// Thread contract: request() may be called from any thread and returns at once; the completion runs exactly once,
// later, on the main queue (never inline). Several requests may be in flight; there is no cancellation.
// Request and response bodies are never logged or traced (they hold card data and session tokens).
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "PeloraLinquoSDK/gateway/APIEndpoint.h"
#include "PeloraLinquoSDK/gateway/APIError.h"
#include "platform/net/HttpClient.h"

namespace pelora {

class API {
 public:
  // `object`: the answer's JSON object, present only for a complete 2xx answer whose body is a JSON object.
  // `error`: see APIError. Both absent for any other status or a 2xx answer that is not a JSON object; callers
  // treat a missing object as a failed request.
  using Completion = std::function<void(std::optional<nlohmann::json> object, std::optional<APIError> error)>;

  // POSTs endpoint.parameters() to endpoint.url() with "Content-Type: application/json" and the request time-out
  // in force now (GatewaySettings::effectiveRequestTimeout()).
  // Placeholders of live SecretSlots in the parameters are sent as the slots' texts.
  // Throws JsonEncodingError when the body cannot be serialised (text that is not valid UTF-8, a placeholder whose
  // slot is gone); then nothing is sent and `completion` is never called: the caller must turn the throw into its
  // own failure result.
  static void request(const APIEndpoint& endpoint, Completion completion);

  // Maps one answer to the completion's arguments:
  //  1. 2xx, no transport error, body a JSON object -> (object, none)
  //  2. 409 -> (none, conflict)
  //  3. 400 -> (none, badRequestWithMessage(body as JSON object, or absent))
  //  4. device offline -> (none, noNetwork)
  //  5. other transport failure -> (none, transport(kind, text)); any other answer -> (none, none)
  static std::pair<std::optional<nlohmann::json>, std::optional<APIError>> handleResponse(
      const platform::HttpResponse& response);

  // Tests only: replaces the HTTP client every later request uses (nullptr: back to the shared libcurl client).
  static void setHttpClientForTesting(std::shared_ptr<platform::HttpClient> client);
};

}  // namespace pelora
