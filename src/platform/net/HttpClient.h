// Asynchronous HTTPS client. TLS peer and host verification are always on; only https addresses are fetched
// (redirects included). Several requests may be in flight; connections are reused.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PeloraLinquoSDK/jose/SecretText.h"

namespace pelora::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;              // must start with "https://"
  std::string method = "POST";  // "GET" or "POST"
  HttpHeaders headers;
  // May hold card data: wiped when the request is released, after the transfer ended. The client sends it from
  // this buffer and makes no copy of its own.
  SecretText body;
  std::chrono::milliseconds timeout{30000};  // total time for the request; <= 0 means 30 s
  std::optional<std::size_t> maxBodyBytes;   // larger answers fail with TransportError::other
};

// Transport failures are kept apart from HTTP status: a 500 is a response, not a transport error.
enum class TransportError { none, offline, timedOut, tls, other };

struct HttpResponse {
  TransportError error = TransportError::none;
  std::string errorMessage;  // set when error != none
  long status = 0;           // HTTP status; 0 when no response arrived
  HttpHeaders headers;       // names as received
  std::string body;

  // First header with this name, compared without regard to case.
  std::optional<std::string> header(const std::string& name) const;
};

class HttpClient {
 public:
  using Completion = std::function<void(HttpResponse)>;
  virtual ~HttpClient() = default;

  // Starts the request and returns at once. `completion` runs exactly once, on the client's own background thread,
  // never inline.
  virtual void send(HttpRequest request, Completion completion) = 0;
};

// The libcurl client. Trust: the system store plus the extra anchors of NetSettings. When the kit is first to set
// libcurl up in the process, every block libcurl frees is wiped first (its request buffers hold a copy of the body).
std::shared_ptr<HttpClient> makeCurlHttpClient();

// The process's one libcurl client, made on first use, that the gateway, 3-D Secure and image transports share: one
// worker thread (with its stack and its share of the heap), one connection pool and one TLS session cache for every
// host the kit talks to, rather than one of each per transport. Stopped at exit like any other.
std::shared_ptr<HttpClient> sharedCurlHttpClient();

// Process-wide network settings, safe to read and write from any thread.
struct NetSettings {
  // A PEM file of extra trust anchors (for example a sandbox CA), added to the system store. Empty: none. A relative
  // path is taken from the working folder at the time of the call (extraTrustAnchorsFile() gives it absolute).
  // The trust files are read when this is set (each call counts, the same path again too), not before every
  // request: a file rewritten in place takes effect once the setting is made again.
  static void setExtraTrustAnchorsFile(const std::string& pemPath);
  static std::string extraTrustAnchorsFile();

  // The path with the number of the call that set it, read together.
  struct TrustAnchors {
    std::string pemPath;
    std::uint64_t version = 0;
  };
  static TrustAnchors extraTrustAnchors();
};

}  // namespace pelora::platform
