// An HTTPS server on 127.0.0.1 with an ephemeral port, for tests. Register handlers on server() before start();
// the server runs on its own thread and stops in the destructor.
//
//   LoopbackHttpsServer srv(pki);
//   srv.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
//   srv.start();
//   request.url = srv.baseUrl() + "/hello";   // "https://127.0.0.1:<port>/hello"
//
// Handlers run on the server's worker threads. A handler that blocks must be released before the server is
// destroyed, since stopping waits for running handlers.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/support/TestPki.h"

namespace pelora::testsupport {

class LoopbackHttpsServer {
 public:
  LoopbackHttpsServer(const std::string& certPath, const std::string& keyPath);
  explicit LoopbackHttpsServer(const TestPki& pki);  // serves pki.server()
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  httplib::Server& server() { return *server_; }
  // Binds 127.0.0.1 on a free port and starts serving. Throws std::runtime_error when the server can't start.
  void start();
  void stop();

  int port() const { return port_; }
  std::string baseUrl() const;  // "https://127.0.0.1:<port>"

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace pelora::testsupport
