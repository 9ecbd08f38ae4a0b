#include "tests/support/LoopbackHttpsServer.h"

#include <chrono>
#include <stdexcept>

namespace pelora::testsupport {

LoopbackHttpsServer::LoopbackHttpsServer(const std::string& certPath, const std::string& keyPath)
    : server_(std::make_unique<httplib::SSLServer>(certPath.c_str(), keyPath.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("LoopbackHttpsServer: certificate or key not usable");
}

LoopbackHttpsServer::LoopbackHttpsServer(const TestPki& pki)
    : LoopbackHttpsServer(pki.server().certPath, pki.server().keyPath) {}

LoopbackHttpsServer::~LoopbackHttpsServer() { stop(); }

void LoopbackHttpsServer::start() {
  if (thread_.joinable()) return;
  // The socket listens once bound, so clients may connect before the serving thread gets going.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("LoopbackHttpsServer: could not bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is only effective once the server runs, so don't hand control back before that.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void LoopbackHttpsServer::stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

std::string LoopbackHttpsServer::baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

}  // namespace pelora::testsupport

// The packaged server library is built without ThreadSanitizer, so its internal locking is invisible to it and it
// reports races inside that library. Linked in with the server, so only programs using it get this suppression;
// weak, so another definition (a program's own list) takes precedence.
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
