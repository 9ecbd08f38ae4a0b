/*
 * Holds the process-wide gateway settings and derives the request addresses and time-out from
 * them. The origins, environment, time-out and source tag share one mutex-guarded object, while
 * the three size limits are separate atomics that are read without that lock. Addresses are put
 * together on every call from the environment selected at that moment, so a change shows in the
 * next address read and not in strings already handed out.
 */
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace pelora {

namespace {

constexpr const char* kDefaultProductionOrigin = "https://gateway.pelora.example";
constexpr const char* kDefaultIntegrationOrigin = "https://gateway-int.pelora.example";
constexpr const char* kVersionedPath = "/zqv/api/v1/";
constexpr const char* kUnversionedPath = "/zqv/api";
constexpr double kDefaultTimeoutSeconds = 30.0;
// Keeps the conversion to milliseconds far from overflow; no real request waits this long (about 11.5 days).
constexpr double kMaxTimeoutSeconds = 1.0e6;

// 1 << 20 is 1,048,576 bytes, that is 1 MiB.
constexpr std::size_t kDefaultMaxAnswerBytes = 1 << 20;
constexpr std::size_t kDefaultMaxJsonDepth = 64;
// A shopper has a few saved methods and a merchant offers a few dozen; a thousand rows is far beyond both.
constexpr std::size_t kDefaultMaxPaymentMethodRows = 1000;
// Read on every answer without the lock.
std::atomic<std::size_t> gMaxAnswerBytes{kDefaultMaxAnswerBytes};
std::atomic<std::size_t> gMaxJsonDepth{kDefaultMaxJsonDepth};
std::atomic<std::size_t> gMaxPaymentMethodRows{kDefaultMaxPaymentMethodRows};

// The mutex guards every other field here; the accessors hold it while they read or write and hand
// out copies, not references.
struct State {
  std::mutex mutex;
  std::string productionOrigin = kDefaultProductionOrigin;
  std::string integrationOrigin = kDefaultIntegrationOrigin;
  GatewayEnvironment environment = GatewayEnvironment::production;
  double timeoutSeconds = kDefaultTimeoutSeconds;
  std::string sourceApplication = "Unknown";
};

// Built on first use, so a call made during another file's static initialisation still finds a
// constructed object. The language makes that first construction happen once even when threads
// race for it.
State& state() {
  static State s;
  return s;
}

// The caller must hold s.mutex and finish with the returned reference before releasing it. Any
// value other than integration selects the production origin.
std::string& originFor(State& s, GatewayEnvironment environment) {
  return environment == GatewayEnvironment::integration ? s.integrationOrigin : s.productionOrigin;
}

// "https://" + host[:port], nothing after it (a single trailing slash aside).
bool normaliseOrigin(std::string origin, std::string& out) {
  static const std::string scheme = "https://";
  if (origin.compare(0, scheme.size(), scheme) != 0) return false;
  if (origin.size() > scheme.size() && origin.back() == '/') origin.pop_back();
  if (origin.size() <= scheme.size()) return false;
  for (std::size_t i = scheme.size(); i < origin.size(); ++i) {
    // std::isalnum is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes.
    unsigned char c = static_cast<unsigned char>(origin[i]);
    // '/', '?', '#' and '@' are not in the set, so an origin with a path, query, fragment or user
    // name is refused.
    bool allowed = std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
    if (!allowed) return false;
  }
  out = std::move(origin);
  return true;
}

}  // namespace

bool GatewaySettings::setGatewayOrigin(GatewayEnvironment environment, const std::string& origin) {
  std::string normalised;
  // Checked before the lock is taken and into a local string, so a refused origin leaves the
  // stored one as it was.
  if (!normaliseOrigin(origin, normalised)) return false;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  originFor(s, environment) = std::move(normalised);
  return true;
}

std::string GatewaySettings::gatewayOrigin(GatewayEnvironment environment) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return originFor(s, environment);
}

void GatewaySettings::setEnvironment(GatewayEnvironment environment) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.environment = environment;
}

GatewayEnvironment GatewaySettings::environment() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.environment;
}

std::string GatewaySettings::apiBaseURL() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return originFor(s, s.environment) + kVersionedPath;
}

std::string GatewaySettings::apiRootURL() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return originFor(s, s.environment) + kUnversionedPath;
}

void GatewaySettings::setApiRequestTimeout(double seconds) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Stored unchecked, so apiRequestTimeout() returns even a negative or NaN value;
  // effectiveRequestTimeout() does the correcting.
  s.timeoutSeconds = seconds;
}

double GatewaySettings::apiRequestTimeout() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.timeoutSeconds;
}

std::chrono::milliseconds GatewaySettings::effectiveRequestTimeout() {
  double seconds = apiRequestTimeout();
  // NaN needs its own test because NaN <= 0 is false, and converting NaN to an integer below would
  // be undefined.
  if (std::isnan(seconds) || seconds <= 0) seconds = kDefaultTimeoutSeconds;
  if (seconds > kMaxTimeoutSeconds) seconds = kMaxTimeoutSeconds;
  // Rounding up keeps a tiny positive time-out from becoming zero: 0.0004 s is 0.4 ms and gives 1
  // ms. The cap, which also catches infinity, limits the result to 1,000,000,000 ms.
  auto ms = static_cast<std::int64_t>(std::ceil(seconds * 1000.0));
  return std::chrono::milliseconds(ms);
}

void GatewaySettings::setSourceApplicationValue(std::string value) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sourceApplication = std::move(value);
}

std::string GatewaySettings::sourceApplicationValue() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.sourceApplication;
}

void GatewaySettings::setMaxAnswerBytes(std::size_t bytes) {
  gMaxAnswerBytes.store(bytes == 0 ? kDefaultMaxAnswerBytes : bytes);
}
std::size_t GatewaySettings::maxAnswerBytes() { return gMaxAnswerBytes.load(); }

void GatewaySettings::setMaxJsonDepth(std::size_t depth) {
  gMaxJsonDepth.store(depth == 0 ? kDefaultMaxJsonDepth : depth);
}
std::size_t GatewaySettings::maxJsonDepth() { return gMaxJsonDepth.load(); }

void GatewaySettings::setMaxPaymentMethodRows(std::size_t rows) {
  gMaxPaymentMethodRows.store(rows == 0 ? kDefaultMaxPaymentMethodRows : rows);
}
std::size_t GatewaySettings::maxPaymentMethodRows() { return gMaxPaymentMethodRows.load(); }

void GatewaySettings::resetForTesting() {
  // The limits are reset one by one outside the lock, so a concurrent reader can see some old and
  // some new values.
  gMaxAnswerBytes.store(kDefaultMaxAnswerBytes);
  gMaxJsonDepth.store(kDefaultMaxJsonDepth);
  gMaxPaymentMethodRows.store(kDefaultMaxPaymentMethodRows);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.productionOrigin = kDefaultProductionOrigin;
  s.integrationOrigin = kDefaultIntegrationOrigin;
  s.environment = GatewayEnvironment::production;
  s.timeoutSeconds = kDefaultTimeoutSeconds;
  s.sourceApplication = "Unknown";
}

}  // namespace pelora
