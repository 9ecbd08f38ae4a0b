// The HTTPS client of the challenge phase: posts each CReq to the ACS and reads the answer as a CRes or an EMV error
// message (judged by content type and bytes, never by status), and posts the engine's own error messages.
// Only https addresses are posted to; TLS is verified (extra trust anchors come from the network settings).
// Every completion runs on the ACS client's serial background queue (queue()), never on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "PeloraLinquoSDK/threeds/CReq.h"
#include "PeloraLinquoSDK/threeds/CRes.h"
#include "PeloraLinquoSDK/threeds/ErrorMessage.h"
#include "platform/net/Connectivity.h"
#include "platform/net/HttpClient.h"

namespace pelora {

namespace platform {
class SerialQueue;
}

class PLEncryptor;
class PLDecryptor;

class ThreeDSAPI {
 public:
  enum class PLAPIError { wrongInput, parsingError };

  // Thrown by the posts when no request body can be made; nothing is sent.
  class Error : public std::runtime_error {
   public:
    explicit Error(PLAPIError code);
    PLAPIError code() const { return code_; }

   private:
    PLAPIError code_;
  };

  // Why an exchange gave no usable answer: the client's own error, or the transport's.
  struct Failure {
    std::optional<PLAPIError> apiError;
    platform::TransportError transport = platform::TransportError::none;
    std::string description;
  };

  using CResCompletion =
      std::function<void(std::optional<CRes>, std::shared_ptr<ErrorMessage>, std::optional<Failure>)>;
  using ErrorCompletion = std::function<void(std::shared_ptr<ErrorMessage>, std::optional<Failure>)>;

  ThreeDSAPI();
  explicit ThreeDSAPI(std::shared_ptr<platform::HttpClient> client);

  // Encrypts the CReq and posts it ("application/jose; charset=utf-8"). Throws Error(wrongInput) or the encryptor's
  // error before anything is sent; otherwise `completion` runs exactly once. The CReq is logged only encrypted.
  void post(const CReq& creq, const std::string& url, PLEncryptor& encryptor, std::shared_ptr<PLDecryptor> decryptor,
            CResCompletion completion);
  // Posts an EMV error message ("application/json; charset=utf-8"). Throws Error(wrongInput) before anything is sent;
  // otherwise `completion` runs exactly once (with the ACS's error message when its answer reads as one).
  void postError(const std::string& url, const ErrorMessage& errorMessage, ErrorCompletion completion);

  // The ACS client's background queue (one for the process; it lives as long as the process).
  static platform::SerialQueue& queue();

  // Tests: the HTTP client of every new ThreeDSAPI (nullptr: the kit's libcurl client), and the time-out of each
  // exchange (default 10 seconds).
  static void setHttpClientForTesting(std::shared_ptr<platform::HttpClient> client);
  static void setRequestTimeoutForTesting(std::chrono::milliseconds timeout);
  // Tests: what tells a waiting exchange to try the network again (nullptr: a short pause between tries).
  static void setConnectivityForTesting(std::shared_ptr<platform::Connectivity> connectivity);
  // Tests: called on the queue as the reading of a "jose" answer starts, before its decryption (true), and once the
  // answer was handled, after the exchange's completion returned (false); e.g. to hold a decryption while the process
  // ends. nullptr: none.
  using ReadingHook = void (*)(bool starting);
  static void setReadingHookForTesting(ReadingHook hook);

 private:
  void send(const std::string& url, const char* contentType, std::string body,
            std::function<void(platform::HttpResponse, double seconds)> handler);

  std::shared_ptr<platform::HttpClient> client_;
};

}  // namespace pelora
