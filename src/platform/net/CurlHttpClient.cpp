// The libcurl HTTPS client: one worker thread drives a multi handle, so several requests share connections and run
// at once. Every completion is called on that worker thread, exactly once.
#include <curl/curl.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/net/TrustStore.h"

namespace pelora::platform {
namespace {

constexpr std::chrono::milliseconds kDefaultTimeout{30000};
constexpr long kMaxRedirects = 10;

bool startsWithHttps(const std::string& url) {
  static const char kScheme[] = "https://";
  if (url.size() < sizeof(kScheme) - 1) return false;
  for (size_t i = 0; i < sizeof(kScheme) - 1; ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

TransportError classify(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return TransportError::offline;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportError::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return TransportError::tls;
    default:
      return TransportError::other;
  }
}

// The system bundle libcurl was built to use; the client hands it to the shared trust store instead. Never destroyed:
// it is first made on a worker, after the exit handler that stops the workers, so it would go before they stop.
const TrustStore::Sources& systemCaSources(CURL* easy) {
  static const TrustStore::Sources& sources = *new TrustStore::Sources([easy] {
    TrustStore::Sources s;
    char* file = nullptr;
    char* path = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &file) == CURLE_OK && file != nullptr) s.caFile = file;
    if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &path) == CURLE_OK && path != nullptr) s.caPath = path;
    return s;
  }());
  return sources;
}

// Puts the shared trust store in place of the connection's own, which libcurl left empty. No store (a configured
// file that can't be read or holds no certificate) fails the connection rather than trusting anything less.
CURLcode useTrustStore(CURL*, void* sslCtx, void* userData) {
  auto* store = static_cast<X509_STORE*>(userData);
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), store);
  return CURLE_OK;
}

// libcurl's memory, wiped before it goes back to the heap. A small POST body is copied into the request buffer with
// the headers before it is sent, and that buffer is freed, not cleared; no transfer option avoids the copy.
void wipeBlock(void* block) {
  if (block != nullptr) OPENSSL_cleanse(block, malloc_usable_size(block));
}
void* curlMalloc(size_t size) { return std::malloc(size); }
void curlFree(void* block) {
  wipeBlock(block);
  std::free(block);
}
void* curlRealloc(void* block, size_t size) {
  if (block == nullptr) return std::malloc(size);
  if (size == 0) {
    curlFree(block);
    return nullptr;
  }
  // Always to a new block, so the old one is wiped rather than left behind by a moving realloc.
  void* next = std::malloc(size);
  if (next == nullptr) return nullptr;
  std::memcpy(next, block, std::min(size, malloc_usable_size(block)));
  curlFree(block);
  return next;
}
char* curlStrdup(const char* text) {
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}
void* curlCalloc(size_t count, size_t size) { return std::calloc(count, size); }

// What one client keeps between its requests, for the one trust store it was made under: open connections, TLS
// sessions to resume (a request after the server closed its connection skips the full handshake) and resolved
// names, in a libcurl share. A new trust setting gets a new cache, so that nothing verified against the old store is
// reused, neither a connection nor a session. Only the client's worker thread uses it (libcurl does not support a
// connection cache shared between threads); the locks make each access whole all the same.
class SessionCache {
 public:
  explicit SessionCache(std::shared_ptr<const TrustStore> trust) : trust_(std::move(trust)), share_(curl_share_init()) {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SessionCache::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SessionCache::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    for (curl_lock_data data : {CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS}) {
      curl_share_setopt(share_, CURLSHOPT_SHARE, data);
    }
  }
  // Runs once no transfer uses it any more (each holds a reference): closes its connections.
  ~SessionCache() {
    if (share_ != nullptr) curl_share_cleanup(share_);
  }
  SessionCache(const SessionCache&) = delete;
  SessionCache& operator=(const SessionCache&) = delete;

  CURLSH* share() const { return share_; }
  // nullptr when the trust sources are unusable: every connection then fails.
  X509_STORE* store() const { return trust_ ? trust_->get() : nullptr; }
  const std::shared_ptr<const TrustStore>& trust() const { return trust_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<SessionCache*>(user)->locks_[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<SessionCache*>(user)->locks_[data].unlock(); }

  std::shared_ptr<const TrustStore> trust_;
  CURLSH* share_;
  std::mutex locks_[CURL_LOCK_DATA_LAST];
};

// One request from send() to its completion.
struct Transfer {
  HttpRequest request;
  HttpClient::Completion completion;
  NetSettings::TrustAnchors anchors;  // snapshot of the setting when the request was sent
  std::shared_ptr<SessionCache> sessions;  // outlives the easy handle (freed in the destructor body)
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  HttpResponse response;
  bool bodyTooLarge = false;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  std::optional<HttpResponse> early;  // set when the request fails before reaching libcurl

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headerList);
  }

  void complete(HttpResponse result) {
    if (!completion) return;
    HttpClient::Completion done = std::move(completion);
    completion = nullptr;
    // A throwing completion must not take the worker thread, and every other request with it, down.
    try {
      done(std::move(result));
    } catch (...) {
    }
  }

  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const auto& cap = self->request.maxBodyBytes;
    if (cap && self->response.body.size() + n > *cap) {
      self->bodyTooLarge = true;
      return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    self->response.body.append(data, n);
    return n;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response starts (after a redirect or an interim 1xx): keep only the final one's headers and body.
      self->response.headers.clear();
      self->response.body.clear();
      return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return n;
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? std::string() : value.substr(first);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    self->response.headers.emplace_back(line.substr(0, colon), std::move(value));
    return n;
  }

  // Prepares the easy handle. On failure sets `early` and returns false. `sessionsFor` gives the cache for this
  // transfer's trust setting.
  template <class SessionsFor>
  bool prepare(SessionsFor&& sessionsFor) {
    auto fail = [this](std::string message) {
      HttpResponse r;
      r.error = TransportError::other;
      r.errorMessage = std::move(message);
      early = std::move(r);
      return false;
    };
    if (!startsWithHttps(request.url)) return fail("only https addresses are allowed");
    if (request.method != "GET" && request.method != "POST") return fail("unsupported method " + request.method);
    for (const auto& [name, value] : request.headers) {
      if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos) {
        return fail("malformed request header");
      }
      // "Name;" is how libcurl sends a header with an empty value.
      headerList = curl_slist_append(headerList, (value.empty() ? name + ";" : name + ": " + value).c_str());
    }
    // Without this libcurl waits for "100 Continue" before sending larger bodies.
    headerList = curl_slist_append(headerList, "Expect:");

    easy = curl_easy_init();
    if (easy == nullptr) return fail("could not create a transfer");
    const auto timeout = request.timeout.count() > 0 ? request.timeout : kDefaultTimeout;
    bool ok = true;
    auto set = [&ok](CURLcode c) { ok = ok && c == CURLE_OK; };
    set(curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList));
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, this));
    set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader));
    set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, this));
    set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer));
    set(curl_easy_setopt(easy, CURLOPT_PRIVATE, this));
    if (request.maxBodyBytes) {
      set(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.maxBodyBytes)));
    }
    // Every connection verifies against the one store built for the current anchors setting; libcurl itself loads
    // no CA file or folder, so nothing is parsed per connection.
    sessions = sessionsFor(*this);
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr));
    set(curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
    set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &useTrustStore));
    set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, sessions->store()));
#if LIBCURL_VERSION_NUM >= 0x075700
    // libcurl keeps the CA store of the first handshake in the multi handle for a day, and from 7.87 to 8.2 puts it
    // back after the callback above has installed the current one, so a changed setting would go unseen. Without
    // that cache the installed store stays. A libcurl older than these headers has no such cache, nor the option.
    const CURLcode noCaCache = curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    if (noCaCache != CURLE_UNKNOWN_OPTION) set(noCaCache);
#endif
    if (sessions->share() != nullptr) set(curl_easy_setopt(easy, CURLOPT_SHARE, sessions->share()));
    if (request.method == "POST") {
      set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
      // Sent from the request's own wiping buffer, which outlives the transfer (never CURLOPT_COPYPOSTFIELDS).
      set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
      set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data()));
    } else {
      set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
    }
    if (!ok) return fail("could not configure the transfer");
    return true;
  }

  HttpResponse finish(CURLcode code) {
    HttpResponse r = std::move(response);
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      r.status = status;
      return r;
    }
    if (bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      r.error = TransportError::other;
      r.errorMessage = "response body exceeds the size limit";
    } else {
      r.error = classify(code);
      r.errorMessage = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    }
    r.status = 0;
    r.headers.clear();
    r.body.clear();
    return r;
  }
};

// State shared by the client and its worker thread. The worker keeps it alive, so releasing the client from inside
// a completion is safe.
struct Engine {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> incoming;
  bool stopping = false;
  // The worker's (and, once it ended, closeConnections'): the cache for the trust setting last seen.
  std::shared_ptr<SessionCache> sessions;
  std::uint64_t sessionsVersion = 0;

  Engine() { multi = curl_multi_init(); }
  ~Engine() { closeConnections(); }

  void enqueue(std::unique_ptr<Transfer> t) {
    std::lock_guard<std::mutex> lock(mutex);
    incoming.push_back(std::move(t));
    if (multi != nullptr) curl_multi_wakeup(multi);
  }

  void requestStop() {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    if (multi != nullptr) curl_multi_wakeup(multi);
  }

  // Once the worker has ended: closes the pooled connections (their TLS state) now rather than whenever the last
  // owner happens to go, which at exit may be after OpenSSL's clean-up.
  void closeConnections() {
    std::lock_guard<std::mutex> lock(mutex);
    if (multi != nullptr) curl_multi_cleanup(multi);
    multi = nullptr;
    sessions.reset();
  }

  // The cache for a transfer's trust setting (worker thread only). The trust files are looked at only when the
  // setting was made again since the last request, not before every request.
  std::shared_ptr<SessionCache> sessionsFor(const Transfer& t) {
    if (!sessions || t.anchors.version != sessionsVersion) {
      TrustStore::Sources sources = systemCaSources(t.easy);
      sources.anchorsFile = t.anchors.pemPath;
      std::shared_ptr<const TrustStore> trust = TrustStore::forSources(sources);
      if (!sessions || sessions->trust() != trust) sessions = std::make_shared<SessionCache>(std::move(trust));
      sessionsVersion = t.anchors.version;
    }
    return sessions;
  }

  void run() {
    std::list<std::unique_ptr<Transfer>> active;
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> fresh;
      bool stop;
      {
        std::lock_guard<std::mutex> lock(mutex);
        fresh.swap(incoming);
        stop = stopping;
      }
      for (auto& t : fresh) {
        if (!stop && t->prepare([this](const Transfer& x) { return sessionsFor(x); }) &&
            curl_multi_add_handle(multi, t->easy) == CURLM_OK) {
          active.push_back(std::move(t));
          continue;
        }
        HttpResponse r = t->early ? std::move(*t->early) : HttpResponse{};
        if (!t->early) {
          r.error = TransportError::other;
          r.errorMessage = stop ? "the client was released" : "could not start the transfer";
        }
        t->complete(std::move(r));
      }
      if (stop) break;

      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        const CURLcode code = msg->data.result;
        auto it = std::find_if(active.begin(), active.end(), [easy](const auto& t) { return t->easy == easy; });
        curl_multi_remove_handle(multi, easy);
        if (it == active.end()) continue;
        std::unique_ptr<Transfer> done = std::move(*it);
        active.erase(it);
        done->complete(done->finish(code));
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& t : active) {
      // Dropped without waiting for a name look-up under way, which lasts as long as the name server lets it: the
      // client may be stopping because the process exits.
#if LIBCURL_VERSION_NUM >= 0x075700
      curl_easy_setopt(t->easy, CURLOPT_QUICK_EXIT, 1L);
#endif
      curl_multi_remove_handle(multi, t->easy);
      HttpResponse r;
      r.error = TransportError::other;
      r.errorMessage = "the client was released";
      t->complete(std::move(r));
    }
  }
};

class CurlHttpClient;

// The live clients. At exit their workers are stopped and joined from an atexit handler registered right after
// libcurl (and with it OpenSSL) is initialised, so it runs before OpenSSL's own clean-up, whatever static or leaked
// object happens to own a client. Otherwise a worker could still be inside OpenSSL (building the trust store, a
// handshake) when OpenSSL frees its locks, or a static client be destroyed only after that.
struct LiveClients {
  std::mutex mutex;
  std::vector<std::weak_ptr<CurlHttpClient>> clients;
};

LiveClients& liveClients() {
  static LiveClients* live = new LiveClients();  // never destroyed: used by the exit handler
  return *live;
}

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient() : engine_(std::make_shared<Engine>()) {
    worker_ = std::thread([engine = engine_] { engine->run(); });
  }

  ~CurlHttpClient() override { stop(); }

  void send(HttpRequest request, Completion completion) override {
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->completion = std::move(completion);
    t->anchors = NetSettings::extraTrustAnchors();
    engine_->enqueue(std::move(t));
  }

  // Ends the worker: pending and running requests complete with "the client was released". Safe to call twice and
  // from the worker itself (a completion releasing the client).
  void stop() {
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (!worker_.joinable()) return;
    engine_->requestStop();
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();  // released from one of its own completions; the thread ends on its own
      return;
    }
    worker_.join();
    engine_->closeConnections();
  }

 private:
  std::shared_ptr<Engine> engine_;
  std::thread worker_;
  std::mutex stopMutex_;
};

void stopLiveClientsAtExit() {
  std::vector<std::shared_ptr<CurlHttpClient>> clients;
  {
    LiveClients& live = liveClients();
    std::lock_guard<std::mutex> lock(live.mutex);
    for (auto& weak : live.clients) {
      if (auto client = weak.lock()) clients.push_back(std::move(client));
    }
    live.clients.clear();
  }
  // Outside the lock: a completion run while stopping may release or make clients.
  for (auto& client : clients) client->stop();
}

}  // namespace

std::shared_ptr<HttpClient> makeCurlHttpClient() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Has no effect when the host set libcurl up first: then its own allocator holds the request buffers.
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, &curlMalloc, &curlFree, &curlRealloc, &curlStrdup, &curlCalloc);
    // Registered after OpenSSL's own handler, so it runs before it.
    std::atexit(&stopLiveClientsAtExit);
  });
  auto client = std::make_shared<CurlHttpClient>();
  LiveClients& live = liveClients();
  std::lock_guard<std::mutex> lock(live.mutex);
  std::erase_if(live.clients, [](const auto& weak) { return weak.expired(); });
  live.clients.push_back(client);
  return client;
}

std::shared_ptr<HttpClient> sharedCurlHttpClient() {
  // Never destroyed: the exit handler stops it, before OpenSSL's own clean-up.
  static const std::shared_ptr<HttpClient>* shared = new std::shared_ptr<HttpClient>(makeCurlHttpClient());
  return *shared;
}

}  // namespace pelora::platform
