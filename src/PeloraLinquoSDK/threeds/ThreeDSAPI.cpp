/*
 * Exchanges messages with the ACS over HTTP POST. post() encrypts a challenge request and
 * postError() sends a plain JSON error message; both go through send(), which wraps the request in
 * an Exchange that retries while the device is offline. Answers arrive on the transport's side and
 * are passed to one serial queue, where they are read and the completion is called. Problems found
 * before sending are thrown as Error, while transport failures are reported through the
 * completion. Client, connectivity, time-out and reading hook can be replaced for tests.
 */
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/jose/PLDecryptor.h"
#include "PeloraLinquoSDK/jose/PLEncryptor.h"
#include "PeloraLinquoSDK/jose/SecretJson.h"
#include "PeloraLinquoSDK/threeds/EngineSupport.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/text/DecimalText.h"

namespace pelora {
namespace {

const char* kTag = "[3DSSDK][API]";
constexpr std::size_t kMaxAnswerBytes = 1 << 20;  // a CRes with an HTML page stays far below this
// The longest the process's exit waits for an answer being read: far longer than reading one takes, yet no hang
// should a task ever be stuck.
constexpr std::chrono::seconds kExitWait{5};

void alog(const std::string& text) { engine::log({kTag, text}); }

// Guards the test client and the test connectivity below; their accessors return bare references
// and take no lock themselves, so the caller must hold it.
std::mutex& settingsMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<platform::HttpClient>& testClient() {
  static std::shared_ptr<platform::HttpClient> c;
  return c;
}
// Never destroyed, like the other statics the exchanges read on the transport's and the queue's threads: those may
// still run while the process exits.
std::shared_ptr<platform::Connectivity>& testConnectivity() {
  static std::shared_ptr<platform::Connectivity>& c = *new std::shared_ptr<platform::Connectivity>();
  return c;
}

// Asked anew each time an exchange finds itself offline. A test's connectivity takes precedence,
// and the real one is made on first need.
std::shared_ptr<platform::Connectivity> connectivity() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  if (testConnectivity()) return testConnectivity();
  static const std::shared_ptr<platform::Connectivity>& retrying =
      *new std::shared_ptr<platform::Connectivity>(platform::makeRetryingConnectivity());
  return retrying;
}

// One exchange with the ACS: while the device is offline it waits for connectivity and tries again, all within the
// exchange's time-out (counted on the platform clock from the first try); then the last answer stands.
struct Exchange : std::enable_shared_from_this<Exchange> {
  std::shared_ptr<platform::HttpClient> client;
  platform::HttpRequest request;
  // Fixed once in send() and never extended by a retry.
  platform::TimePoint deadline;
  std::function<void(platform::HttpResponse)> done;

  // Needs the Exchange to be owned by a shared_ptr, as shared_from_this() requires. The callbacks
  // hold that pointer and so keep the exchange alive after send() has returned.
  void attempt() {
    // Each try gets what is left of the total. With 10,000 ms in all and 7,000 ms already gone,
    // the next try gets 3,000 ms. The lower bound of 1 ms covers a remainder that rounds down to
    // zero or has just run out.
    const auto left = deadline - platform::currentClock()->now();
    request.timeout =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), std::chrono::milliseconds(1));
    client->send(request, [self = shared_from_this()](platform::HttpResponse response) mutable {
      // Being offline is the one error worth waiting for; a time-out, a TLS failure or any other
      // result ends the exchange at once.
      if (response.error == platform::TransportError::offline && platform::currentClock()->now() < self->deadline) {
        // The offline answer travels with the callback, so it can still be delivered if the
        // network returns after the deadline.
        connectivity()->whenReachable([self, response = std::move(response)]() mutable {
          if (platform::currentClock()->now() < self->deadline) {
            self->attempt();
          } else {
            self->done(std::move(response));
          }
        });
        return;
      }
      self->done(std::move(response));
    });
  }
};

// Atomic because a test sets it on its own thread while answers are read on the queue.
std::atomic<ThreeDSAPI::ReadingHook> gReadingHook{nullptr};

// Calls the tests' hook around the reading of one answer.
struct ReadingHookScope {
  // Loaded once, so the closing call goes to the same hook as the opening one even if the hook is
  // changed in between.
  ThreeDSAPI::ReadingHook hook = gReadingHook.load();
  ReadingHookScope() {
    if (hook) hook(true);
  }
  ~ReadingHookScope() {
    if (hook) hook(false);
  }
};

// Ten seconds unless a test changes it. It covers the whole exchange, including waits for
// connectivity and repeated tries.
std::atomic<long long>& timeoutMs() {
  static std::atomic<long long> ms{10000};
  return ms;
}

// Called by the default constructor, so an object keeps the client that was current when it was
// made.
std::shared_ptr<platform::HttpClient> defaultClient() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  if (testClient()) return testClient();
  static std::shared_ptr<platform::HttpClient> curl = platform::sharedCurlHttpClient();
  return curl;
}

std::string transportText(platform::TransportError e) {
  switch (e) {
    case platform::TransportError::none:
      return "none";
    case platform::TransportError::offline:
      return "offline";
    case platform::TransportError::timedOut:
      return "timed out";
    case platform::TransportError::tls:
      return "TLS failure";
    case platform::TransportError::other:
      return "transport failure";
  }
  // Reached for a value outside the enumeration. The switch has no default case, which lets
  // compilers point out a newly added enumerator.
  return "transport failure";
}

// Fills transport where apiFailure() fills apiError, so the receiver can tell a failed connection
// from an unusable answer. The text is "timed out" alone, or "timed out: " and the client's
// message when there is one.
ThreeDSAPI::Failure transportFailure(const platform::HttpResponse& r) {
  ThreeDSAPI::Failure f;
  f.transport = r.error;
  f.description = transportText(r.error) + (r.errorMessage.empty() ? "" : ": " + r.errorMessage);
  return f;
}

ThreeDSAPI::Failure apiFailure(ThreeDSAPI::PLAPIError e) {
  ThreeDSAPI::Failure f;
  f.apiError = e;
  f.description = e == ThreeDSAPI::PLAPIError::parsingError ? "PLAPIError.parsingError" : "PLAPIError.wrongInput";
  return f;
}

// Used for comparing header values, which may come in any case; the cast keeps std::tolower within
// its valid range.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

ThreeDSAPI::Error::Error(PLAPIError code)
    : std::runtime_error(code == PLAPIError::wrongInput ? "PLAPIError.wrongInput" : "PLAPIError.parsingError"),
      code_(code) {}

ThreeDSAPI::ThreeDSAPI() : client_(defaultClient()) {}
ThreeDSAPI::ThreeDSAPI(std::shared_ptr<platform::HttpClient> client) : client_(std::move(client)) {}

platform::SerialQueue& ThreeDSAPI::queue() {
  // Never destroyed: completions may run while the process ends, and a queue can't be torn down from its own task.
  // At exit it is halted: an answer that comes in then is not read, and the exit waits (a while at most) for the one
  // being read. So no reading runs into OpenSSL's own clean-up (OpenSSL is set up first: its exit handler, registered
  // before this one, runs after it) nor into the destruction of the statics made before the queue; those made later
  // that a reading uses are never destroyed.
  static platform::SerialQueue* q = [] {
    auto* queue = new platform::SerialQueue("3DSSDK.ACS");
    OPENSSL_init_crypto(0, nullptr);
    // The handler calls queue() at exit, when the static is already initialised, so it gets the
    // finished queue and doesn't re-enter this initialiser.
    std::atexit([] { ThreeDSAPI::queue().halt(kExitWait); });
    return queue;
  }();
  return *q;
}

// Affects objects default-constructed afterwards; existing ones keep their client. Passing null
// brings back the shared client.
void ThreeDSAPI::setHttpClientForTesting(std::shared_ptr<platform::HttpClient> client) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  testClient() = std::move(client);
}

// Read when a request is sent, so exchanges already under way keep their deadline.
void ThreeDSAPI::setRequestTimeoutForTesting(std::chrono::milliseconds timeout) { timeoutMs() = timeout.count(); }

// Unlike the client, this also reaches exchanges under way, the next time they find the device
// offline. Null brings back the real one.
void ThreeDSAPI::setConnectivityForTesting(std::shared_ptr<platform::Connectivity> connectivity) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  testConnectivity() = std::move(connectivity);
}

void ThreeDSAPI::setReadingHookForTesting(ReadingHook hook) { gReadingHook = hook; }

// Returns once the first try has been handed to the client; the handler gets the final answer and
// the seconds taken.
void ThreeDSAPI::send(const std::string& url, const char* contentType, std::string body,
                      std::function<void(platform::HttpResponse, double)> handler) {
  platform::HttpRequest request;
  request.url = url;
  request.method = "POST";
  request.headers = {{"Content-Type", contentType}};
  request.body = std::move(body);
  request.timeout = std::chrono::milliseconds(timeoutMs().load());
  request.maxBodyBytes = kMaxAnswerBytes;
  // The steady clock measures the duration given to the handler, while the deadline below uses the
  // platform clock that attempt() compares against.
  auto start = std::chrono::steady_clock::now();
  auto exchange = std::make_shared<Exchange>();
  exchange->client = client_;
  // Uses request.timeout, so it has to come before the request is moved into the exchange.
  exchange->deadline = platform::currentClock()->now() + request.timeout;
  exchange->request = std::move(request);
  exchange->done = [handler = std::move(handler), start](platform::HttpResponse response) mutable {
    // Taken before queueing, so the figure includes retries and offline waits but not the time
    // spent behind other tasks on the queue.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Moves the work off the transport's thread. The queue is serial, so answers are handled one
    // after another, and exit can wait for the one in progress.
    queue().post([handler = std::move(handler), response = std::move(response), seconds]() mutable {
      handler(std::move(response), seconds);
    });
  };
  exchange->attempt();
}

// The encryptor is used before this returns, so a reference is enough; the decryptor is needed
// when the answer arrives and is therefore shared with the callback.
void ThreeDSAPI::post(const CReq& creq, const std::string& url, PLEncryptor& encryptor,
                      std::shared_ptr<PLDecryptor> decryptor, CResCompletion completion) {
  SecretBytes json;
  try {
    json = secretJsonText(creq);
  } catch (const nlohmann::json::exception&) {
    throw Error(PLAPIError::wrongInput);
  }
  std::string body = encryptor.encrypt(json);
  // An empty result means the encryption produced nothing to send, which is reported as wrong
  // input before any network traffic.
  if (body.empty()) throw Error(PLAPIError::wrongInput);
  alog("post: body = " + body);

  send(
      url, "application/jose; charset=utf-8", std::move(body),
      [decryptor = std::move(decryptor), completion = std::move(completion)](platform::HttpResponse r, double seconds) {
        alog("post.response: time = " + platform::fixedDecimalText(seconds, 6) + ", data?.count = " +
             (r.error == platform::TransportError::none ? std::to_string(r.body.size()) : std::string("-1")) +
             ", response = " + (r.status ? "HTTP " + std::to_string(r.status) : std::string("nil")) +
             ", error = " + (r.error == platform::TransportError::none ? std::string("nil") : transportText(r.error)));
        // Checked first, because without a completed transfer the status and headers say nothing.
        if (r.error != platform::TransportError::none) {
          completion(std::nullopt, nullptr, transportFailure(r));
          return;
        }
        // Zero means no HTTP status was received. Other values aren't examined: a 400 or 500 goes
        // on to be read by its content type like a 200.
        if (r.status == 0) {
          completion(std::nullopt, nullptr, apiFailure(PLAPIError::parsingError));
          return;
        }
        std::optional<std::string> contentType = r.header("Content-Type");
        alog("post.response: httpResponse = HTTP " + std::to_string(r.status));
        if (contentType) alog("post.response: contentType = " + *contentType);
        // The content type decides how the body is read, so an answer without one can't be
        // interpreted.
        if (!contentType) {
          completion(std::nullopt, nullptr, apiFailure(PLAPIError::parsingError));
          return;
        }
        // A substring match after lower-casing, so "application/JOSE; charset=UTF-8" is taken as
        // an encrypted CRes. Any other type is tried as a plain JSON error message below.
        if (lower(*contentType).find("jose") != std::string::npos) {
          // Covers decryption, parsing and the completion, and closes when this block is left, by
          // return or by exception.
          ReadingHookScope hook;
          try {
            const SecretBytes plain = decryptor->decrypt(bytesOf(r.body));
            CRes cres = CRes::fromJsonText(textView(plain));
            alog("post.response: cres = " + cres.description());
            completion(std::move(cres), nullptr, std::nullopt);
          } catch (const std::exception& e) {
            alog(std::string("post.response: exception = ") + e.what());
            // A failed decryption and a malformed CRes look the same to the caller; the difference
            // shows up in the log line above.
            completion(std::nullopt, nullptr, apiFailure(PLAPIError::parsingError));
          }
          return;
        }
        std::shared_ptr<ErrorMessage> message;
        try {
          message = ErrorMessage::fromJsonText(r.body);
        } catch (const std::exception&) {
          // Reached, for example, when a server answers with an HTML page or with JSON that lacks
          // a required member.
          completion(std::nullopt, nullptr, apiFailure(PLAPIError::parsingError));
          return;
        }
        alog("post.response: errorCode = " + message->errorCode);
        alog("post.response: errorDescription = " + message->errorDescription);
        alog("post.response: errorDetail = " + message->errorDetail);
        // An error message from the ACS comes as the second argument and not as a Failure, since
        // the exchange itself worked.
        completion(std::nullopt, std::move(message), std::nullopt);
      });
}

// Sends the message unencrypted, as JSON. The completion gets the ACS's own error message if it
// answered with one, or a Failure if the transport failed.
void ThreeDSAPI::postError(const std::string& url, const ErrorMessage& errorMessage, ErrorCompletion completion) {
  std::string body;
  try {
    // Throws when a member isn't valid UTF-8, for instance text taken over from elsewhere; nothing
    // has been sent at that point.
    body = errorMessage.toJsonText();
  } catch (const nlohmann::json::exception&) {
    throw Error(PLAPIError::wrongInput);
  }
  alog("post: errorJson = " + body);
  alog("post: body = " + std::to_string(body.size()) + " bytes");
  send(url, "application/json; charset=utf-8", std::move(body),
       [completion = std::move(completion)](platform::HttpResponse r, double seconds) {
         alog("post.response: time = " + platform::fixedDecimalText(seconds, 6) + ", data?.count = " +
              (r.error == platform::TransportError::none ? std::to_string(r.body.size()) : std::string("-1")));
         if (r.error != platform::TransportError::none) {
           alog("postError.response: error = " + transportText(r.error));
           completion(nullptr, transportFailure(r));
           return;
         }
         // An empty answer is a normal outcome: both arguments are empty, meaning that the message
         // went out and nothing came back to read.
         if (r.body.empty()) {
           completion(nullptr, std::nullopt);
           return;
         }
         std::shared_ptr<ErrorMessage> message;
         try {
           message = ErrorMessage::fromJsonText(r.body);
         } catch (const std::exception&) {
           // Unlike in post(), an unreadable answer isn't a failure here. It is treated like an
           // empty one, and neither the status nor the content type is consulted.
           completion(nullptr, std::nullopt);
           return;
         }
         alog("postError.response: errorCode = " + message->errorCode);
         alog("postError.response: errorDescription = " + message->errorDescription);
         alog("postError.response: errorDetail = " + message->errorDetail);
         completion(std::move(message), std::nullopt);
       });
}

}  // namespace pelora
