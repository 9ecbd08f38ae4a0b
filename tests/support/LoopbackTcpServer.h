// A plain TCP server on 127.0.0.1 with an ephemeral port, for tests of clients facing servers that answer slowly or
// not at all. Each connection it accepts is handed to `serve` on a thread of its own, with the connection's socket and
// a flag that turns true once the server stops; the server closes the socket when `serve` returns. Stopping (in the
// destructor) shuts every connection down and waits for the handlers, which must return soon once the flag is up.
//
//   LoopbackTcpServer front([&](int fd, const std::atomic<bool>& stopping) { ... });
//   request.url = "https://localhost:" + std::to_string(front.port()) + "/page";
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelora::testsupport {

class LoopbackTcpServer {
 public:
  using Handler = std::function<void(int fd, const std::atomic<bool>& stopping)>;
  // Listens at once; throws std::runtime_error when it can't.
  explicit LoopbackTcpServer(Handler serve);
  ~LoopbackTcpServer();
  LoopbackTcpServer(const LoopbackTcpServer&) = delete;
  LoopbackTcpServer& operator=(const LoopbackTcpServer&) = delete;

  int port() const { return port_; }
  // The connections accepted so far.
  int accepted() const { return accepted_; }

  // Handler parts. Waits until `ready` is true or the server stops, looking every few milliseconds: true when ready.
  static bool waitUntil(const std::function<bool()>& ready, const std::atomic<bool>& stopping);
  // Relays bytes both ways between `fd` and a new connection to 127.0.0.1:`port` until either side closes or the
  // server stops.
  static void relayTo(int fd, int port, const std::atomic<bool>& stopping);
  // Sends one byte of `bytes` every `interval`, in turn, until the server stops or the peer is gone.
  static void trickle(int fd, const std::string& bytes, std::chrono::milliseconds interval,
                      const std::atomic<bool>& stopping);

 private:
  void acceptLoop();

  Handler serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> handlers_;
  std::vector<int> connections_;
};

}  // namespace pelora::testsupport
