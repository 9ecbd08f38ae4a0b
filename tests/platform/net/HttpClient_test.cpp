/*
 * Drives an HTTPS client against loopback servers whose certificates come from throwaway CAs, and
 * checks what the completion receives: answer, error kind and thread. Most tests build a request
 * with get(), hand it to fetch(), and compare the returned Outcome with what a handler registered
 * on the server sent. The first fixture shares one trusted server and one client per test; the TLS
 * fixture leaves both to the test, since certificates and anchors vary there. The anchors setting
 * is static state shared by all clients in the process, so it has to be in place before a request
 * that depends on it and is cleared after each test.
 */
#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/net/TrustStore.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/TestPki.h"

namespace pelora::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::CertOptions;
using testsupport::LoopbackHttpsServer;
using testsupport::TestPki;

// What one completion delivered, with the id of the thread it ran on, so that tests can tell a
// background completion from an inline one.
struct Outcome {
  HttpResponse response;
  std::thread::id thread;
};

// Sends and waits for the single completion.
Outcome fetch(HttpClient& client, HttpRequest request, std::chrono::seconds wait = 20s) {
  // The callback shares ownership of the promise, so a completion that arrives after fetch() has
  // given up still finds it alive. A second completion would make set_value() throw, as a promise
  // takes one value.
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  client.send(std::move(request), [promise](HttpResponse r) {
    promise->set_value(Outcome{std::move(r), std::this_thread::get_id()});
  });
  if (future.wait_for(wait) != std::future_status::ready) {
    // A non-fatal failure, because the fatal gtest macros need a function returning void. The
    // caller goes on with an empty Outcome, whose thread id matches no running thread.
    ADD_FAILURE() << "no completion";
    return {};
  }
  return future.get();
}

// The 10 s limit lies below the 20 s that fetch() waits by default, so a request that hangs is
// reported by the client as a time-out before fetch() gives up on it.
HttpRequest get(const std::string& url) {
  HttpRequest r;
  r.url = url;
  r.method = "GET";
  r.timeout = 10s;
  return r;
}

// Lets a handler stall until the test releases it (a server that never answers would block its own shutdown).
class Gate {
 public:
  // The predicate makes a call after open() return at once and ignores spurious wake-ups. The
  // limit lets a handler thread end even if the gate is never opened.
  void waitOpen(std::chrono::seconds max = 60s) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, max, [this] { return open_; });
  }
  // There is no way to close the gate again: one call releases all handlers waiting now and lets
  // later ones straight through.
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Member order matters: server_ is built from pki_, and client_, declared last, is destroyed
// first, so its requests are finished before the server goes away.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // client_ already exists here, since member initialisers run before SetUp(). The tests
    // therefore depend on the client honouring a setting made after it was created.
    NetSettings::setExtraTrustAnchorsFile(pki_.caCertPath());
    auto& s = server_.server();
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Pelora-Test", "yes");
      res.set_content("hello there", "text/plain");
    });
    // Sends back what arrived: the body as the body, the trace header and the method as response
    // headers, so a test can check the request from the client's side.
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Echo-Trace", req.get_header_value("X-Trace"));
      res.set_header("X-Echo-Method", req.method);
      res.set_content(req.body, req.get_header_value("Content-Type"));
    });
    // The digits of the path become both the status and the body: /status/404 answers 404 with
    // {"status":404}.
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      if (res.status == 204) return;  // a 204 carries no body
      res.set_content("{\"status\":" + std::string(req.matches[1]) + "}", "application/json");
    });
    // The remote port is the client's end of the TCP connection, so two answers with the same port
    // came over the same connection.
    s.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      gate_.waitOpen();
      res.set_content("late", "text/plain");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(1000, 'x'), "text/plain"); });
    s.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
      // Chunked transfer announces no total length, so a client can notice an oversized body only
      // while receiving it. The provider is called with offsets 0, 100, up to 900, writing 100
      // bytes each time, and ends the body at offset 1000.
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 1000) {
          sink.done();
          return true;
        }
        std::string chunk(100, 'y');
        sink.write(chunk.data(), chunk.size());
        return true;
      });
    });
    s.Get("/to-https", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server_.baseUrl() + "/hello");
    });
    // Same host and port as the server itself, with only the scheme lowered to http.
    s.Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(server_.port()) + "/hello");
    });
    server_.start();
  }

  void TearDown() override {
    // Must happen before the members are destroyed: a handler still stalled in /stall would
    // otherwise hold up the server's shutdown for as long as the gate's own limit.
    gate_.open();
    NetSettings::setExtraTrustAnchorsFile("");
  }

  TestPki pki_;
  LoopbackHttpsServer server_{pki_};
  Gate gate_;
  std::shared_ptr<HttpClient> client_ = makeCurlHttpClient();
};

// The lookup in lower case finds a header sent as X-Pelora-Test, so names compare without regard
// to case. An absent header gives nullopt, which differs from one with an empty value.
TEST_F(HttpClientTest, GetReturnsStatusHeadersAndBody) {
  Outcome o = fetch(*client_, get(server_.baseUrl() + "/hello"));
  EXPECT_EQ(o.response.error, TransportError::none) << o.response.errorMessage;
  EXPECT_EQ(o.response.status, 200);
  EXPECT_EQ(o.response.body, "hello there");
  EXPECT_EQ(o.response.header("x-pelora-test"), "yes");
  EXPECT_EQ(o.response.header("Content-Type"), "text/plain");
  EXPECT_EQ(o.response.header("X-Missing"), std::nullopt);
}

TEST_F(HttpClientTest, PostSendsBodyAndHeaders) {
  // The method is left unset on purpose of the check below: the server must see POST, which makes
  // POST the default of HttpRequest.
  HttpRequest r;
  r.url = server_.baseUrl() + "/echo";
  r.headers = {{"Content-Type", "application/json"}, {"X-Trace", "abc 123"}};
  // The NUL is appended as a one-character std::string, because building the string from a plain
  // literal would stop at the first NUL. The bytes C3 A9 are one non-ASCII character in UTF-8.
  r.body = std::string("{\"a\":\"\xC3\xA9\",\"zero\":\"") + std::string(1, '\0') + "\"}";
  Outcome o = fetch(*client_, r);
  ASSERT_EQ(o.response.error, TransportError::none) << o.response.errorMessage;
  EXPECT_EQ(o.response.status, 200);
  EXPECT_EQ(o.response.body, r.body);  // binary-safe, including the NUL byte
  EXPECT_EQ(o.response.header("X-Echo-Trace"), "abc 123");
  EXPECT_EQ(o.response.header("X-Echo-Method"), "POST");
  EXPECT_EQ(o.response.header("Content-Type"), "application/json");
}

// HTTP error statuses are answers, not transport failures.
TEST_F(HttpClientTest, ErrorStatusesAreResponses) {
  for (int status : {201, 204, 400, 404, 409, 500, 503}) {
    SCOPED_TRACE(status);
    Outcome o = fetch(*client_, get(server_.baseUrl() + "/status/" + std::to_string(status)));
    EXPECT_EQ(o.response.error, TransportError::none) << o.response.errorMessage;
    EXPECT_EQ(o.response.status, status);
    if (status != 204) {
      EXPECT_EQ(o.response.body, "{\"status\":" + std::to_string(status) + "}");
    }
  }
}

// The callback captures locals by reference, so the test has to wait for the completion before it
// returns.
TEST_F(HttpClientTest, CompletionRunsOnceOnTheClientThreadNeverInline) {
  std::atomic<int> calls{0};
  std::promise<std::thread::id> where;
  auto future = where.get_future();
  client_->send(get(server_.baseUrl() + "/hello"), [&](HttpResponse) {
    // Only the first call sets the promise. A duplicate would throw on the client's thread; this
    // way it just raises the count, which is checked at the end.
    if (calls.fetch_add(1) == 0) where.set_value(std::this_thread::get_id());
  });
  EXPECT_EQ(calls.load(), 0);
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  const auto first = future.get();
  EXPECT_NE(first, std::this_thread::get_id());
  // The same background thread serves every request.
  EXPECT_EQ(fetch(*client_, get(server_.baseUrl() + "/hello")).thread, first);
  // Leaves a duplicate completion some time to show up before the count is read again.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), 1);
}

// The server answers only once all requests have arrived, so they can only finish if they are in flight together.
TEST_F(HttpClientTest, SeveralRequestsInFlight) {
  constexpr int kRequests = 4;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  server_.server().Get("/together", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(m);
    ++arrived;
    cv.notify_all();
    // The first three handlers sleep here until the fourth arrival satisfies the predicate. If the
    // client sent its requests one after another, the first would run out of time and answer
    // "alone".
    const bool all = cv.wait_for(lock, 10s, [&] { return arrived >= kRequests; });
    res.set_content(all ? "together" : "alone", "text/plain");
  });
  std::vector<std::future<Outcome>> futures;
  for (int i = 0; i < kRequests; ++i) {
    // fetch() blocks, so each request needs a thread of its own; this also calls send() on one
    // client from several threads at once.
    futures.push_back(std::async(std::launch::async, [&] { return fetch(*client_, get(server_.baseUrl() + "/together")); }));
  }
  for (auto& f : futures) {
    Outcome o = f.get();
    EXPECT_EQ(o.response.error, TransportError::none) << o.response.errorMessage;
    EXPECT_EQ(o.response.body, "together");
  }
}

// Three requests that leave a single distinct client port in the set must have shared one
// connection.
TEST_F(HttpClientTest, SequentialRequestsReuseTheConnection) {
  std::set<std::string> ports;
  for (int i = 0; i < 3; ++i) {
    Outcome o = fetch(*client_, get(server_.baseUrl() + "/port"));
    ASSERT_EQ(o.response.error, TransportError::none) << o.response.errorMessage;
    ports.insert(o.response.body);
  }
  EXPECT_EQ(ports.size(), 1u);
}

// The lower bound shows that the client did not give up early, the upper one that the request's
// own 300 ms applied and not the 10 s set by get(). Without an answer the status stays 0.
TEST_F(HttpClientTest, StalledServerTimesOut) {
  HttpRequest r = get(server_.baseUrl() + "/stall");
  r.timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  Outcome o = fetch(*client_, r);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(o.response.error, TransportError::timedOut);
  EXPECT_FALSE(o.response.errorMessage.empty());
  EXPECT_EQ(o.response.status, 0);
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s);
}

// A time-out of zero or below must not mean "wait for ever": it falls back to 30 seconds.
TEST_F(HttpClientTest, NonPositiveTimeoutMeansThirtySeconds) {
  std::vector<std::future<Outcome>> futures;
  for (auto timeout : {0ms, -5ms}) {
    HttpRequest r = get(server_.baseUrl() + "/stall");
    r.timeout = timeout;
    // fetch() gets 60 s here because its default of 20 s would end before the 30 s fallback. The
    // two requests run side by side, so together they take about 30 s, not 60.
    futures.push_back(std::async(std::launch::async, [this, r] { return fetch(*client_, r, 60s); }));
  }
  // The clock starts after the requests were launched, so the measured time can fall slightly
  // short of 30 s; hence the lower bound of 29 s.
  const auto start = std::chrono::steady_clock::now();
  for (auto& f : futures) EXPECT_EQ(f.get().response.error, TransportError::timedOut);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 29s);
  EXPECT_LT(took, 45s);
}

// The cap is inclusive: 1000 bytes pass a cap of 1000 and fail one of 999. In the chunked case
// with a cap of 250, the third chunk brings the total to 300 and crosses it. An oversized body
// gives an error with no partial body and no status, even though the server answered 200.
TEST_F(HttpClientTest, BodyCap) {
  struct Case {
    const char* path;
    std::optional<size_t> cap;
    bool ok;
  };
  const Case cases[] = {
      {"/big", std::nullopt, true}, {"/big", 1000, true},        {"/big", 999, false},
      {"/big-chunked", 1000, true}, {"/big-chunked", 250, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " cap " + (c.cap ? std::to_string(*c.cap) : "none"));
    HttpRequest r = get(server_.baseUrl() + c.path);
    r.maxBodyBytes = c.cap;
    Outcome o = fetch(*client_, r);
    if (c.ok) {
      EXPECT_EQ(o.response.error, TransportError::none) << o.response.errorMessage;
      EXPECT_EQ(o.response.body.size(), 1000u);
    } else {
      EXPECT_EQ(o.response.error, TransportError::other);
      EXPECT_TRUE(o.response.body.empty());
      EXPECT_EQ(o.response.status, 0);
    }
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttps) {
  Outcome followed = fetch(*client_, get(server_.baseUrl() + "/to-https"));
  EXPECT_EQ(followed.response.error, TransportError::none) << followed.response.errorMessage;
  EXPECT_EQ(followed.response.status, 200);
  EXPECT_EQ(followed.response.body, "hello there");
  EXPECT_EQ(followed.response.header("X-Pelora-Test"), "yes");  // headers of the final answer only
  EXPECT_EQ(followed.response.header("Location"), std::nullopt);

  // A refused redirect is a transport error with status 0; the caller does not get the 302 itself
  // as an answer.
  Outcome refused = fetch(*client_, get(server_.baseUrl() + "/to-http"));
  EXPECT_EQ(refused.response.error, TransportError::other);
  EXPECT_EQ(refused.response.status, 0);
}

// Requests the client must turn down still report through the completion, on another thread and
// with a message, so callers need no second error path for send().
TEST_F(HttpClientTest, RequestsThatNeverLeaveFailAsynchronously) {
  struct Case {
    const char* what;
    HttpRequest request;
  };
  HttpRequest plain = get("http://127.0.0.1:" + std::to_string(server_.port()) + "/hello");
  HttpRequest ftp = get("ftp://127.0.0.1/file");
  HttpRequest noScheme = get("127.0.0.1/hello");
  HttpRequest put = get(server_.baseUrl() + "/hello");
  put.method = "PUT";
  HttpRequest injected = get(server_.baseUrl() + "/hello");
  // Written out as is, the CR LF would end the X-A line and make X-Injected a header of its own.
  // The whole request is expected to fail, rather than go out with the value altered.
  injected.headers = {{"X-A", "b\r\nX-Injected: 1"}};
  const Case cases[] = {{"http", plain}, {"ftp", ftp}, {"no scheme", noScheme}, {"PUT", put}, {"header CRLF", injected}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    client_->send(c.request, [promise](HttpResponse r) {
      promise->set_value(Outcome{std::move(r), std::this_thread::get_id()});
    });
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    Outcome o = future.get();
    EXPECT_NE(o.thread, std::this_thread::get_id());
    const HttpResponse& r = o.response;
    EXPECT_EQ(r.error, TransportError::other);
    EXPECT_FALSE(r.errorMessage.empty());
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(HttpClientTest, ClosedPortIsOffline) {
  int port;
  {
    // Starting a server and letting it go out of scope yields a port number on which nothing
    // listens any more, so the connection is refused.
    LoopbackHttpsServer gone(pki_);
    gone.start();
    port = gone.port();
  }
  Outcome o = fetch(*client_, get("https://127.0.0.1:" + std::to_string(port) + "/hello"));
  EXPECT_EQ(o.response.error, TransportError::offline) << o.response.errorMessage;
}

// The request is still stalled when the client goes, so its completion has to come from the
// shutdown, with the error other and not timedOut. The callback writes to locals by reference,
// which holds because reset() returns only after the completion has run.
TEST_F(HttpClientTest, ReleasingTheClientCompletesPendingRequestsOnce) {
  std::atomic<int> calls{0};
  std::atomic<TransportError> error{TransportError::none};
  client_->send(get(server_.baseUrl() + "/stall"), [&](HttpResponse r) {
    error = r.error;
    ++calls;
  });
  // Gives the request time to reach the stalled handler, so that it is in flight and not merely
  // queued when the client is released.
  std::this_thread::sleep_for(100ms);
  client_.reset();  // joins the worker, which completes what is still pending
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(error.load(), TransportError::other);
}

TEST_F(HttpClientTest, ClientMayBeReleasedFromItsOwnCompletion) {
  std::promise<void> done;
  auto future = done.get_future();
  std::shared_ptr<HttpClient> holder = makeCurlHttpClient();
  HttpClient* raw = holder.get();
  // A shared pointer to the shared pointer: the callback keeps the client alive through it, and
  // can drop that last reference from inside. The client is then destroyed on its own worker
  // thread, where joining that thread is impossible.
  auto keeper = std::make_shared<std::shared_ptr<HttpClient>>(std::move(holder));
  raw->send(get(server_.baseUrl() + "/hello"), [keeper, &done](HttpResponse) {
    keeper->reset();
    done.set_value();
  });
  // Gives up the test's share only. The client lives on through the callback's copy until the
  // completion resets the inner pointer.
  keeper.reset();
  EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
}

// Holds no server or client, because each test here picks its own certificates and anchors and
// creates both to suit.
class HttpClientTlsTest : public ::testing::Test {
 protected:
  void TearDown() override { NetSettings::setExtraTrustAnchorsFile(""); }
  TestPki pki_;
};

// Each case has one reason to refuse the server, and all must surface as tls with no status.
// Unusable anchors files belong here too: they must not lead to a connection without verification.
TEST_F(HttpClientTlsTest, UntrustedOrMismatchedCertificatesFailWithTls) {
  TestPki stranger("Someone Else's CA");
  CertOptions otherHost;
  otherHost.commonName = "other.example";
  otherHost.dnsNames = {"other.example"};
  auto wrongName = pki_.issue(otherHost, "wrong-name");
  // Right address and trusted CA, with a validity that ended a day ago, so the dates are the one
  // thing wrong with this certificate.
  CertOptions expiredOptions;
  expiredOptions.ipAddresses = {"127.0.0.1"};
  expiredOptions.notBeforeDays = -10;
  expiredOptions.notAfterDays = -1;
  auto expired = pki_.issue(expiredOptions, "expired");
  const std::string garbage = pki_.writeFile("garbage.pem", "not a certificate\n");

  struct Case {
    const char* what;
    std::string cert, key, anchors;
  };
  const Case cases[] = {
      {"unknown CA", stranger.server().certPath, stranger.server().keyPath, pki_.caCertPath()},
      {"no extra anchors", pki_.server().certPath, pki_.server().keyPath, ""},
      {"name mismatch", wrongName.certPath, wrongName.keyPath, pki_.caCertPath()},
      {"expired", expired.certPath, expired.keyPath, pki_.caCertPath()},
      {"unreadable anchors file", pki_.server().certPath, pki_.server().keyPath, garbage},
      {"missing anchors file", pki_.server().certPath, pki_.server().keyPath, pki_.dir() + "/nope.pem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NetSettings::setExtraTrustAnchorsFile(c.anchors);
    LoopbackHttpsServer server(c.cert, c.key);
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    server.start();
    // A new client per case starts without connections or TLS sessions from the case before.
    auto client = makeCurlHttpClient();
    Outcome o = fetch(*client, get(server.baseUrl() + "/hello"));
    EXPECT_EQ(o.response.error, TransportError::tls) << o.response.errorMessage;
    EXPECT_EQ(o.response.status, 0);
  }
}

// Extra anchors are added to the system store: an intermediate-issued chain and an RSA leaf still verify.
TEST_F(HttpClientTlsTest, AnchorsFileWithSeveralCertificates) {
  TestPki second("Second Test CA");
  // The CA of the RSA leaf comes second in the file and the other server's CA first. Both servers
  // can verify only if the whole bundle is read, not just its first certificate.
  const std::string bundle = pki_.writeFile("bundle.pem", second.ca().certPem + pki_.ca().certPem);
  NetSettings::setExtraTrustAnchorsFile(bundle);
  CertOptions rsa;
  rsa.ipAddresses = {"127.0.0.1"};
  rsa.keyType = testsupport::TestKeyType::rsa2048;
  auto leaf = pki_.issue(rsa, "rsa-leaf");
  const testsupport::IssuedCert* certs[] = {&leaf, &second.server()};
  for (const testsupport::IssuedCert* cert : certs) {
    LoopbackHttpsServer server(cert->certPath, cert->keyPath);
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    server.start();
    auto client = makeCurlHttpClient();
    Outcome o = fetch(*client, get(server.baseUrl() + "/hello"));
    EXPECT_EQ(o.response.error, TransportError::none) << o.response.errorMessage;
    EXPECT_EQ(o.response.body, "hi");
  }
}

// One store per anchors setting: later connections parse nothing, a server of another CA still fails against the
// cached store, and a changed setting (another file, the same file rewritten, none) takes effect on the next
// connection.
TEST_F(HttpClientTlsTest, TrustStoreIsBuiltOncePerSettingAndStaysStrict) {
  TestPki stranger("Someone Else's Certification Authority");
  auto serve = [](const testsupport::IssuedCert& cert) {
    auto server = std::make_unique<LoopbackHttpsServer>(cert.certPath, cert.keyPath);
    server->server().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    server->start();
    return server;
  };
  auto ours = serve(pki_.server());
  auto theirs = serve(stranger.server());
  // A new client for every request, so that every request makes a new connection.
  auto errorOf = [](LoopbackHttpsServer& server) {
    auto client = makeCurlHttpClient();
    Outcome o = fetch(*client, get(server.baseUrl() + "/hello"));
    return o.response.error;
  };

  NetSettings::setExtraTrustAnchorsFile(pki_.caCertPath());
  EXPECT_EQ(errorOf(*ours), TransportError::none);
  // Read after a first successful connection, so the store for this setting is already built. The
  // six connections that follow, three to each server, must leave the count where it is; comparing
  // with this value keeps builds made by earlier tests out of it.
  const int builds = TrustStore::buildCountForTesting();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(errorOf(*ours), TransportError::none);
    EXPECT_EQ(errorOf(*theirs), TransportError::tls);
  }
  EXPECT_EQ(TrustStore::buildCountForTesting(), builds);

  NetSettings::setExtraTrustAnchorsFile(stranger.caCertPath());
  EXPECT_EQ(errorOf(*theirs), TransportError::none);
  EXPECT_EQ(errorOf(*ours), TransportError::tls);

  const std::string file = pki_.writeFile("switching.pem", pki_.ca().certPem);
  NetSettings::setExtraTrustAnchorsFile(file);
  EXPECT_EQ(errorOf(*ours), TransportError::none);
  EXPECT_EQ(errorOf(*theirs), TransportError::tls);
  // Overwrites the file under the same path, now with the other CA. A cache that went by the path
  // alone would keep trusting the old one.
  pki_.writeFile("switching.pem", stranger.ca().certPem);
  NetSettings::setExtraTrustAnchorsFile(file);  // the same path, set again after the file changed
  EXPECT_EQ(errorOf(*theirs), TransportError::none);
  EXPECT_EQ(errorOf(*ours), TransportError::tls);

  // With no extra anchors just the system store is left, which knows neither test CA, so both
  // servers fail.
  NetSettings::setExtraTrustAnchorsFile("");
  EXPECT_EQ(errorOf(*ours), TransportError::tls);
  EXPECT_EQ(errorOf(*theirs), TransportError::tls);
}

// One long-lived client follows the anchors setting from one request to the next: an anchor added is trusted at once,
// one taken away no longer is. Each server was reached under the setting before, so the client holds an idle
// connection to it (the servers that keep connections open) or a TLS session it could resume (the servers that close
// each one): neither may carry a verification made against other anchors over to the new setting.
TEST_F(HttpClientTlsTest, LongLivedClientFollowsTheAnchorsBetweenRequests) {
  TestPki stranger("Someone Else's Certification Authority");
  auto serve = [](const testsupport::IssuedCert& cert, bool keepAlive) {
    auto server = std::make_unique<LoopbackHttpsServer>(cert.certPath, cert.keyPath);
    server->server().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    // With a limit of one request the server closes the connection after each answer. The next
    // request then has to connect again, which is where a TLS session could be resumed.
    if (!keepAlive) server->server().set_keep_alive_max_count(1);
    server->start();
    return server;
  };
  struct Server {
    const char* what;
    std::unique_ptr<LoopbackHttpsServer> server;
    bool ours;  // issued by pki_'s CA, else by the stranger's
  };
  Server servers[] = {{"ours, kept alive", serve(pki_.server(), true), true},
                      {"ours, closing", serve(pki_.server(), false), true},
                      {"theirs, kept alive", serve(stranger.server(), true), false},
                      {"theirs, closing", serve(stranger.server(), false), false}};
  const std::string both = pki_.writeFile("both.pem", pki_.ca().certPem + stranger.ca().certPem);
  struct Setting {
    std::string anchors;
    bool trustsOurs, trustsTheirs;
  };
  // The order is the point of the table, as each row is checked with what the rows before left in
  // the client. Our servers go trusted, refused, trusted, trusted, refused, refused; theirs go
  // refused, trusted, refused, trusted, refused, trusted.
  const Setting settings[] = {
      {pki_.caCertPath(), true, false},      // ours only
      {stranger.caCertPath(), false, true},  // switched: theirs only
      {pki_.caCertPath(), true, false},      // and back
      {both, true, true},                    // one added
      {"", false, false},                    // both taken away
      {stranger.caCertPath(), false, true},
  };

  // Created once, outside the loops, so that connections and sessions carry over from one setting
  // to the next.
  auto client = makeCurlHttpClient();
  int step = 0;
  for (const auto& setting : settings) {
    NetSettings::setExtraTrustAnchorsFile(setting.anchors);
    for (auto& s : servers) {
      SCOPED_TRACE(std::string(s.what) + ", setting " + std::to_string(step) + " (" + setting.anchors + ")");
      const bool trusted = s.ours ? setting.trustsOurs : setting.trustsTheirs;
      // Twice: the second request goes over the connection (or session) the first left behind.
      for (int i = 0; i < 2; ++i) {
        Outcome o = fetch(*client, get(s.server->baseUrl() + "/hello"));
        EXPECT_EQ(o.response.error, trusted ? TransportError::none : TransportError::tls) << o.response.errorMessage;
        // A refused server must leave the body empty: nothing it sent may reach the caller.
        EXPECT_EQ(o.response.body, trusted ? "hi" : "");
      }
    }
    ++step;
  }
}

// The trust files are read when the setting is made, not before each request: a client's later connections verify
// against the store it built even when the anchors file is gone meanwhile.
TEST_F(HttpClientTlsTest, TrustFilesAreReadOncePerSetting) {
  const std::string file = pki_.writeFile("read-once.pem", pki_.ca().certPem);
  NetSettings::setExtraTrustAnchorsFile(file);
  auto serve = [this] {
    auto server = std::make_unique<LoopbackHttpsServer>(pki_.server().certPath, pki_.server().keyPath);
    server->server().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    server->start();
    return server;
  };
  auto first = serve();
  auto client = makeCurlHttpClient();
  EXPECT_EQ(fetch(*client, get(first->baseUrl() + "/hello")).response.error, TransportError::none);
  std::filesystem::remove(file);
  // The first server is still running, so this one cannot have been given the same port, and the
  // idle connection to the first is of no use for it.
  auto second = serve();  // another port: a new connection, verified again
  Outcome o = fetch(*client, get(second->baseUrl() + "/hello"));
  EXPECT_EQ(o.response.error, TransportError::none) << o.response.errorMessage;
  // Set again, the missing file is noticed: nothing is trusted in its place.
  NetSettings::setExtraTrustAnchorsFile(file);
  auto third = serve();
  EXPECT_EQ(fetch(*client, get(third->baseUrl() + "/hello")).response.error, TransportError::tls);
}

// A plain TEST without a fixture, so it has to clear the setting itself. The join orders the write
// to seen before the comparison.
TEST(NetSettingsTest, AnchorsSettingRoundTripsAcrossThreads) {
  NetSettings::setExtraTrustAnchorsFile("/tmp/a.pem");
  std::string seen;
  std::thread([&] { seen = NetSettings::extraTrustAnchorsFile(); }).join();
  EXPECT_EQ(seen, "/tmp/a.pem");
  NetSettings::setExtraTrustAnchorsFile("");
  EXPECT_EQ(NetSettings::extraTrustAnchorsFile(), "");
}

}  // namespace
}  // namespace pelora::platform
