#include "sandbox/Sandbox.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sandbox/Acs.h"
#include "sandbox/DirectoryServer.h"
#include "sandbox/Gateway.h"
#include "sandbox/LargeImages.h"
#include "sandbox/SandboxCrypto.h"
#include "sandbox/TlsConnections.h"

namespace pelora::sandbox {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The size test comes first because std::equal reads as many characters of `b` as `a` has. The
// casts keep negative char values away from tolower, where they are undefined.
bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Without the size test the subtraction would wrap round for a short string and compare() would
// throw.
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Turns "a+b%2Bc" into "a b+c". A percent sign without two hex digits after it is kept as it is,
// so "100%" stays "100%" and stoi is not handed text it would throw on.
std::string urlDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. "a=1&a=2&b" gives
// {"a":"2","b":""}: the last duplicate wins and a name without "=" gets an empty string. Every
// value is a string, which the routes and record() rely on when they read fields.
json parseForm(const std::string& body) {
  json form = json::object();
  std::stringstream ss(body);
  for (std::string pair; std::getline(ss, pair, '&');) {
    if (pair.empty()) continue;
    // Only the first "=" separates, so "k=a=b" has the value "a=b".
    auto eq = pair.find('=');
    form[urlDecode(pair.substr(0, eq))] = eq == std::string::npos ? "" : urlDecode(pair.substr(eq + 1));
  }
  return form;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed open also leaves the stream in an error state, so this one test covers it too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Operation name of a gateway path: "vremlo/clientGetUserUPOs.do" -> "clientGetUserUPOs.do"; empty when the path
// is not one of the eight.
std::string operationOf(const std::string& relative) {
  static const std::map<std::string, std::string> paths = {
      {"vremlo/initPaymentWithCardTokenization.do", "initPaymentWithCardTokenization.do"},
      {"clientAuthorize3d.do", "clientAuthorize3d.do"},
      {"clientPayment.do", "clientPayment.do"},
      {"verify3d", "verify3d"},
      {"vremlo/clientGetUserUPOs.do", "clientGetUserUPOs.do"},
      {"getMerchantPaymentMethods.do", "getMerchantPaymentMethods.do"},
      {"getPaymentStatus", "getPaymentStatus"},
      {"vremlo/clientDeleteUPO.do", "clientDeleteUPO.do"},
  };
  // The match is exact: "clientGetUserUPOs.do" without its prefix, or "clientPayment.do" with one,
  // counts as unknown and is answered with 404.
  auto it = paths.find(relative);
  return it == paths.end() ? std::string() : it->second;
}

// Overrides may be named with or without the prefix; both forms end up under the key that
// operationOf() yields for a request, which takeOverride() looks up.
std::string normaliseOperation(std::string op) {
  if (op.rfind("vremlo/", 0) == 0) op = op.substr(7);
  return op;
}

}  // namespace

// Names compare without regard to case. For a header sent more than once the first recorded value
// is returned.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

std::string SandboxSettings::describe() const {
  std::ostringstream out;
  out << "PELORA_SANDBOX_URL=" << gatewayUrl << "\n";
  out << "PELORA_SANDBOX_API_BASE_URL=" << apiBaseUrl << "\n";
  out << "PELORA_SANDBOX_API_ROOT_URL=" << apiRootUrl << "\n";
  out << "PELORA_SANDBOX_TRUST_ANCHOR_PEM=" << trustAnchorPemPath << "\n";
  for (const auto& ds : directoryServers) {
    out << "PELORA_SANDBOX_DS_" << ds.id << "_KEY_TYPE=" << ds.keyType << "\n";
    out << "PELORA_SANDBOX_DS_" << ds.id << "_ROOT_PEM=" << ds.rootCertificatePemPath << "\n";
    out << "PELORA_SANDBOX_DS_" << ds.id << "_ROOT_DER=" << ds.rootCertificateDerPath << "\n";
  }
  return out.str();
}

// Owns the server, its thread and everything the handlers use. Handlers run on the server's worker
// threads and capture `this`, so the object must not go away before stop() has joined the
// listening thread.
class Sandbox::Impl {
 public:
  explicit Impl(SandboxOptions options) : options_(std::move(options)) {}

  // The server ends before any member is destroyed. Only a folder made by start() is removed; one
  // named in the options stays, with its files. The error code keeps a failed removal from
  // throwing out of the destructor.
  ~Impl() {
    stop();
    if (ownsWorkDir_) {
      std::error_code ec;
      fs::remove_all(workDir_, ec);
    }
  }

  // Meant to run once per object. If a step throws, the destructor still stops what was started
  // and removes a temporary folder.
  void start() {
    using namespace crypto;
    // Keys and certificates, all made fresh.
    PKey caKey = generateEcKey();
    Cert ca = makeCertificate({"Pelora Sandbox TLS CA", true, false, 30}, caKey, nullptr, caKey);
    serverKey_ = generateEcKey();
    // Issued under `ca`, whose PEM is written out below as the trust anchor, so a client that
    // loads that file can verify this server.
    serverCert_ = makeCertificate({"127.0.0.1", false, true, 30}, serverKey_, ca, caKey);
    ecDs_ = std::make_unique<DirectoryServer>("F000000001", false, options_.acsSignsWithRsa);
    rsaDs_ = std::make_unique<DirectoryServer>("F000000002", true, options_.acsSignsWithRsa);

    if (options_.workDir.empty()) {
      std::string templ = (fs::temp_directory_path() / "pelora-sandbox-XXXXXX").string();
      // mkdtemp replaces the X's in place, so `templ` holds the real folder name afterwards.
      if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot make the sandbox folder");
      workDir_ = templ;
      ownsWorkDir_ = true;
    } else {
      workDir_ = options_.workDir;
      fs::create_directories(workDir_);
    }
    settings_.trustAnchorPemPath = (workDir_ / "sandbox-ca.pem").string();
    writeFile(settings_.trustAnchorPemPath, certificatePem(ca));
    for (const DirectoryServer* ds : {ecDs_.get(), rsaDs_.get()}) {
      DirectoryServerInfo info;
      info.id = ds->id();
      info.keyType = ds->keyType();
      info.publicKeyText = ds->publicKeyText();
      info.rootCertificateDer = certificateDer(ds->root());
      info.rootCertificatePemPath = (workDir_ / ("ds-" + ds->id() + "-root.pem")).string();
      info.rootCertificateDerPath = (workDir_ / ("ds-" + ds->id() + "-root.der")).string();
      writeFile(info.rootCertificatePemPath, certificatePem(ds->root()));
      writeFile(info.rootCertificateDerPath, info.rootCertificateDer);
      settings_.directoryServers.push_back(std::move(info));
    }

    server_ = std::make_unique<httplib::SSLServer>(serverCert_.get(), serverKey_.get());
    if (!server_->is_valid()) throw std::runtime_error("the sandbox TLS server cannot start");
    // Done before the port is bound, so no client can connect ahead of it.
    connections_.watch(server_->ssl_context());
    // A delayed answer occupies its worker for the whole delay; with at least two, another request
    // can still be served meanwhile.
    int threads = std::max(2, options_.workerThreads);
    // The server takes ownership of the queue and deletes it, hence the plain new.
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    server_->set_keep_alive_timeout(2);
    // Answers go out at once instead of waiting for the peer's delayed ACK, and a client keeps its connection for
    // as many requests as it likes (the idle time-out above still closes it).
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    // Both ways of binding are reduced to one number: port 0 in the options lets the system
    // choose, and a fixed port that cannot be bound becomes -1.
    int port = options_.port == 0 ? server_->bind_to_any_port("127.0.0.1")
                                  : (server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
    if (port <= 0) throw std::runtime_error("the sandbox cannot bind to 127.0.0.1");
    settings_.port = static_cast<std::uint16_t>(port);
    settings_.gatewayUrl = "https://127.0.0.1:" + std::to_string(port);
    settings_.apiBaseUrl = settings_.gatewayUrl + "/zqv/api/v1/";
    settings_.apiRootUrl = settings_.gatewayUrl + "/zqv/api";
    settings_.acsUrl = settings_.gatewayUrl + "/acs/challenge";
    acs_ = std::make_unique<Acs>(settings_.acsUrl, settings_.gatewayUrl + "/acs/browser");
    // Gateway keeps references to the directory servers and the ACS, so these must exist by now
    // and must outlive it.
    gateway_ = std::make_unique<Gateway>(settings_.gatewayUrl, *ecDs_, *rsaDs_, *acs_);
    routes();
    thread_ = std::thread([this] {
      server_->listen_after_bind();
      // Set however listening ends, so the wait below and the loop in stop() cannot hang on a
      // server that is already gone.
      listenEnded_ = true;
    });
    // stop() is a no-op until the accept loop runs, so do not hand out a sandbox that could not be stopped.
    while (!server_->is_running() && !listenEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (listenEnded_) throw std::runtime_error("the sandbox server stopped at once");
  }

  // May be called again, as the destructor does after an explicit stop: the thread is then no
  // longer joinable and both waits are skipped. Delayed answers are released first, because the
  // server cannot finish while a worker still sleeps in send().
  void stop() {
    {
      // The flag changes under the lock so that a handler which has just tested it, but is not yet
      // asleep, cannot miss the wake-up.
      std::lock_guard<std::mutex> lock(stallMutex_);
      stopping_ = true;
    }
    stallCv_.notify_all();
    if (server_) server_->stop();
    // The server ends a connection only once the client leaves or its idle time-out passes; closing them here lets
    // it stop at once. Repeated until the server has ended, for a connection accepted just before the stop.
    while (thread_.joinable() && !listenEnded_) {
      connections_.closeAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (thread_.joinable()) thread_.join();
  }

  // Connects each address to the object that answers it. It needs server_, acs_ and gateway_ in
  // place and must finish before listening starts, since the handlers are read by the worker
  // threads without a lock.
  void routes() {
    auto& s = *server_;
    s.Post(R"(/zqv/api/v1/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string op = operationOf(req.matches[1]);
      if (op.empty()) return send(res, {404, "application/json", R"({"status":"ERROR","reason":"Unknown path"})"});
      auto o = takeOverride(op);
      // A full override answers without calling the gateway, so no transaction or session status
      // comes of the request. With `usualAnswer` the gateway does run, and only the delay is taken
      // from the override.
      if (o && !o->usualAnswer) return send(res, {o->status, o->contentType, o->body, o->delay});
      json body = json::parse(req.body, nullptr, false);
      // A body that is not valid JSON reaches the gateway as a null value instead of raising an
      // exception here.
      HttpAnswer answer = gateway_->handle(op, body.is_discarded() ? json() : body);
      if (o) answer.delay = o->delay;
      send(res, answer);
    });
    auto returnPage = [this](const httplib::Request& req, httplib::Response& res) {
      send(res, gateway_->returnPage(req.matches[1], req.get_param_value("sessionToken"), parseForm(req.body)));
    };
    s.Post(R"(/zqv/api/threeDSecure/(completePayment\.do|completeVerify3d\.do|paymentResult\.do))", returnPage);
    s.Get(R"(/zqv/api/threeDSecure/(completePayment\.do|completeVerify3d\.do|paymentResult\.do))", returnPage);
    s.Post("/acs/challenge", [this](const httplib::Request& req, httplib::Response& res) {
      send(res, acs_->handleMessage(req.get_header_value("Content-Type"), req.body));
    });
    s.Post("/acs/browser", [this](const httplib::Request& req, httplib::Response& res) {
      // A form without the field passes an empty string on, so the ACS decides how to answer it.
      send(res, acs_->browserPage(parseForm(req.body).value("creq", "")));
    });
    s.Post("/acs/browser/submit", [this](const httplib::Request& req, httplib::Response& res) {
      json form = parseForm(req.body);
      send(res, acs_->browserSubmit(form.value("acsTransID", ""), form.value("otp", "")));
    });
    s.Post("/acs/3ds1", [this](const httplib::Request& req, httplib::Response& res) {
      send(res, gateway_->threeDS1Page(parseForm(req.body)));
    });
    s.Post("/acs/3ds1/submit", [this](const httplib::Request& req, httplib::Response& res) {
      send(res, gateway_->threeDS1Submit(parseForm(req.body)));
    });
    s.Get("/apm/redirect", [this](const httplib::Request& req, httplib::Response& res) {
      // Without a `decision` parameter the value is an empty string, which the gateway treats as
      // approval.
      send(res, gateway_->redirectPage(req.get_param_value("sessionToken"), req.get_param_value("decision")));
    });
    // Merchant-method logos: a 1x1 PNG for every png address (the svg originals are not served).
    s.Get(R"(/logos/png/[A-Za-z0-9_/]+\.png)", [](const httplib::Request&, httplib::Response& res) {
      static const unsigned char png[] = {
          0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
          0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
          0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
          0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
      // The size is passed explicitly because the data contains zero bytes, at which a plain C
      // string would end.
      res.set_content(std::string(reinterpret_cast<const char*>(png), sizeof(png)), "image/png");
    });
    // Oversized images for the kit's image limits: a distinct 2,000,000-byte PNG of 64 x 64 pixels per number, and
    // a PNG of 20,000 x 20,000 pixels (about 1.2 MB).
    s.Get(R"(/images/large/([0-9]{1,6})\.png)", [](const httplib::Request& req, httplib::Response& res) {
      // At most six digits keep the number within 999999, so stoul cannot overflow and the value
      // fits the three colour bytes, giving each number its own colour.
      res.set_content(paddedPng(static_cast<std::uint32_t>(std::stoul(req.matches[1])), 2000000), "image/png");
    });
    s.Get("/images/huge.png", [](const httplib::Request&, httplib::Response& res) {
      // The first request builds the image inside the handler and is slow; later ones, from other
      // sandboxes in the process too, get the kept copy.
      res.set_content(hugePng(20000), "image/png");
    });
    s.Get("/autoclose.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!DOCTYPE html><html><body>Done</body></html>", "text/html; charset=UTF-8");
    });
    // Requests are recorded before their answer is written, so a test that has its answer also finds the record.
    // The logger, which runs after the write, only catches what no route handled.
    static thread_local bool recordedBeforeWrite = false;
    s.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      record(req, res);
      recordedBeforeWrite = true;
    });
    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      if (!recordedBeforeWrite) record(req, res);
      recordedBeforeWrite = false;
    });
  }

  // Waiting releases stallMutex_, so several delayed answers run side by side. stop() ends the
  // wait early, and the answer is then still filled in. Without a delay no lock is taken.
  void send(httplib::Response& res, const HttpAnswer& answer) {
    if (answer.delay.count() > 0) {
      std::unique_lock<std::mutex> lock(stallMutex_);
      stallCv_.wait_for(lock, answer.delay, [this] { return stopping_; });
    }
    res.status = answer.status;
    res.set_content(answer.body, answer.contentType.c_str());
  }

  // Uses up one turn of the front override. With `times` 2 the first call leaves 1, the second
  // reaches 0 and removes it, and the third gets the next in the queue or nothing. A `times` of 0
  // or less is not counted down, so that override keeps answering and hides those queued behind
  // it.
  std::optional<GatewayOverride> takeOverride(const std::string& op) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = overrides_.find(op);
    if (it == overrides_.end() || it->second.empty()) return std::nullopt;
    GatewayOverride& first = it->second.front();
    // Copied before the removal below, which would leave `first` referring to a destroyed element.
    GatewayOverride o = first;
    if (first.times > 0 && --first.times == 0) {
      it->second.pop_front();
      if (it->second.empty()) overrides_.erase(it);
    }
    return o;
  }

  // Runs on worker threads. The record is put together without the lock, which is taken only to
  // number and store it.
  void record(const httplib::Request& req, const httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    auto q = req.target.find('?');
    if (q != std::string::npos) {
      json query = parseForm(req.target.substr(q + 1));
      // Going through a JSON object means the query is stored sorted by name, with the last value
      // of a repeated name.
      for (auto& [k, v] : query.items()) r.query.emplace_back(k, v.get<std::string>());
    }
    r.body = req.body;
    r.status = res.status == -1 ? 200 : res.status;  // a route that set no status answers 200
    std::string type = req.get_header_value("Content-Type");
    // A substring search, so that a trailing "; charset=UTF-8" still counts as a form.
    if (type.find("x-www-form-urlencoded") != std::string::npos) {
      r.json = parseForm(req.body);
    } else {
      json parsed = json::parse(req.body, nullptr, false);
      // Whatever is not a form is tried as JSON; an empty or unreadable body leaves null here,
      // while `body` still holds the raw text.
      r.json = parsed.is_discarded() ? json() : parsed;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Numbered and stored under one lock, so the order in the deque is the order of the numbers,
      // which start at 1.
      r.sequence = ++sequence_;
      requests_.push_back(std::move(r));
      if (requests_.size() > kMaxRecorded) requests_.pop_front();
    }
    // Notified after the lock is released, so a thread woken in waitForRequests() can take it
    // straight away.
    recordedCv_.notify_all();
  }

  SandboxOptions options_;
  SandboxSettings settings_;
  fs::path workDir_;
  bool ownsWorkDir_ = false;
  crypto::PKey serverKey_;
  crypto::Cert serverCert_;
  // The declaration order matters here: members are destroyed in reverse, so the gateway goes
  // before the ACS and the directory servers it refers to.
  std::unique_ptr<DirectoryServer> ecDs_, rsaDs_;
  std::unique_ptr<Acs> acs_;
  std::unique_ptr<Gateway> gateway_;
  TlsConnections connections_;  // before the server: it outlives every connection
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  // Atomic because the listening thread sets it while start() and stop() poll it without a lock.
  std::atomic<bool> listenEnded_{false};

  // Guards requests_, sequence_ and overrides_. It is released before the gateway or the ACS is
  // called, so their work does not hold up recording.
  mutable std::mutex mutex_;
  mutable std::condition_variable recordedCv_;
  // The newest requests only, so that a long run does not grow without end (tests clear them between cases).
  static constexpr std::size_t kMaxRecorded = 4096;
  std::deque<RecordedRequest> requests_;
  std::uint64_t sequence_ = 0;
  std::map<std::string, std::deque<GatewayOverride>> overrides_;  // per operation, in the order they answer

  std::mutex stallMutex_;
  std::condition_variable stallCv_;
  // Guarded by stallMutex_ and not reset, so after a stop no answer is delayed any more.
  bool stopping_ = false;
};

// The caller gets a sandbox that already accepts connections, or an exception; in that case the
// local pointer destroys the half-started Impl and its clean-up runs.
std::unique_ptr<Sandbox> Sandbox::start(SandboxOptions options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  impl->start();
  return std::unique_ptr<Sandbox>(new Sandbox(std::move(impl)));
}

Sandbox::Sandbox(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
Sandbox::~Sandbox() = default;

// Filled in by start() and not changed later, so it is read without a lock. The reference is valid
// as long as the sandbox.
const SandboxSettings& Sandbox::settings() const { return impl_->settings_; }
// Only the server ends; settings, records and ACS events can still be read afterwards.
void Sandbox::stop() { impl_->stop(); }

TlsHandshakeCounts Sandbox::tlsHandshakes() const { return impl_->connections_.handshakes(); }

void Sandbox::closeConnections() { impl_->connections_.closeAll(); }

// Returns a copy taken under the lock, so requests arriving later do not alter it.
std::vector<RecordedRequest> Sandbox::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return {impl_->requests_.begin(), impl_->requests_.end()};
}

// Compares the end of the path, without the query. A short suffix can match several addresses:
// "Payment.do" finds both "clientPayment.do" and "completePayment.do".
std::vector<RecordedRequest> Sandbox::requestsTo(const std::string& pathSuffix) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests())
    if (endsWith(r.path, pathSuffix)) out.push_back(std::move(r));
  return out;
}

// Counts the matching requests held now, not just those that arrive during the call, so it returns
// true at once when enough are there. False means the time ran out. As only the newest
// kMaxRecorded are held, a larger `count` cannot be reached.
bool Sandbox::waitForRequests(const std::string& pathSuffix, std::size_t count,
                              std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mutex_);
  return impl_->recordedCv_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(impl_->requests_.begin(), impl_->requests_.end(), [&](auto& r) {
             return endsWith(r.path, pathSuffix);
           })) >= count;
  });
}

// Empties three stores one after another, each on its own, so a request still in progress may
// leave a trace after the call. Overrides stay in force and sequence numbers go on rising.
void Sandbox::clearRecords() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->requests_.clear();
  }
  impl_->acs_->clearEvents();
  impl_->gateway_->clearRecords();
}

std::vector<DeviceDataCheck> Sandbox::deviceDataChecks() const { return impl_->gateway_->deviceDataChecks(); }

DeviceDataCheck Sandbox::checkDeviceData(const std::string& encData, const std::string& directoryServerId) const {
  // Any id other than the RSA server's, an unknown one included, selects the EC server.
  const DirectoryServer& ds = directoryServerId == impl_->rsaDs_->id() ? *impl_->rsaDs_ : *impl_->ecDs_;
  return ds.check(encData);
}

std::vector<AcsEvent> Sandbox::acsEvents() const { return impl_->acs_->events(); }

std::vector<AcsEvent> Sandbox::violations() const {
  std::vector<AcsEvent> out;
  for (auto& e : acsEvents())
    if (e.kind == "violation") out.push_back(std::move(e));
  return out;
}

void Sandbox::setAcsMisbehaviour(AcsMisbehaviour misbehaviour) { impl_->acs_->setMisbehaviour(misbehaviour); }

std::string Sandbox::challengeOutcome(const std::string& acsTransID) const { return impl_->acs_->outcome(acsTransID); }

// Replaces everything set or queued for the operation, including an override that is partly used
// up.
void Sandbox::setGatewayOverride(const std::string& operation, GatewayOverride answer) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  auto& answers = impl_->overrides_[normaliseOperation(operation)];
  answers.clear();
  answers.push_back(std::move(answer));
}

// Adds behind the existing ones. Queue A and B with `times` 1 each: the first request gets A, the
// second B, the third the gateway's own answer.
void Sandbox::queueGatewayOverride(const std::string& operation, GatewayOverride answer) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->overrides_[normaliseOperation(operation)].push_back(std::move(answer));
}

// A request that has already taken its copy still answers with it.
void Sandbox::clearGatewayOverrides() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->overrides_.clear();
}

}  // namespace pelora::sandbox
