// Process-wide settings of the gateway client: the gateway host of each environment, the selected environment (and
// so the two base addresses), the request time-out and the source tag.
//
// Every member is safe to call from any thread (one mutex). Values live until the process ends; only
// resetForTesting() puts them back to their start values.
//
// Start values: production selected, hosts "https://gateway.pelora.example" (production) and
// "https://gateway-int.pelora.example" (integration), time-out 30 s, source tag "Unknown", answers up to 1 MiB,
// JSON nested up to 64 levels, payment-method lists up to 1000 entries.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace pelora {

enum class GatewayEnvironment { production, integration };

class GatewaySettings {
 public:
  // ---- Public setting of the kit ----

  // Replaces the gateway origin used for `environment`, e.g. "https://127.0.0.1:8443" for a local test gateway.
  // Only "https://" followed by a host (and an optional port) is accepted; a trailing slash is dropped. Returns false
  // and changes nothing for anything else. Call it before set-up; addresses read afterwards use the new origin.
  static bool setGatewayOrigin(GatewayEnvironment environment, const std::string& origin);
  static std::string gatewayOrigin(GatewayEnvironment environment);

  // The largest gateway answer read (1 MiB at start, like the ACS client's cap). A larger answer ends the operation
  // with its usual error result and is never parsed. Zero is taken as the start value.
  static void setMaxAnswerBytes(std::size_t bytes);
  static std::size_t maxAnswerBytes();
  // The deepest nesting of arrays and objects read in any JSON from outside (gateway answers, ACS messages, JOSE
  // headers; 64 at start). Deeper JSON is refused before it is parsed. Zero is taken as the start value.
  static void setMaxJsonDepth(std::size_t depth);
  static std::size_t maxJsonDepth();
  // The most entries read in a payment-method list of the checkout (saved or offered), and in any list inside one
  // entry (1000 at start). A longer list is refused like a malformed answer. Zero is taken as the start value.
  static void setMaxPaymentMethodRows(std::size_t rows);
  static std::size_t maxPaymentMethodRows();

  // ---- Inside the kit ----

  // Selects the environment whose host both base addresses name (the kit's set-up does this).
  static void setEnvironment(GatewayEnvironment environment);
  static GatewayEnvironment environment();

  // Versioned base address: origin + "/zqv/api/v1/" (ends with a slash).
  static std::string apiBaseURL();
  // Unversioned base address: origin + "/zqv/api" (no trailing slash).
  static std::string apiRootURL();

  // Request time-out in seconds, as last written (30 at start). Read when a request is built.
  static void setApiRequestTimeout(double seconds);
  static double apiRequestTimeout();
  // The time-out a request built now gets: apiRequestTimeout, with zero, negative and not-a-number values taken
  // as 30 s (a zero time-out would let a silent server hold a request forever), and very large values capped.
  static std::chrono::milliseconds effectiveRequestTimeout();

  // The process-wide source tag ("Unknown" until an entry point writes it).
  static void setSourceApplicationValue(std::string value);
  static std::string sourceApplicationValue();

  // Puts every setting back to its start value (tests only).
  static void resetForTesting();
};

}  // namespace pelora
