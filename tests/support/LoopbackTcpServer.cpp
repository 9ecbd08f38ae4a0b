/*
 * Accepts loopback connections on one thread and runs the caller's handler for each on a thread of
 * its own, until the destructor raises a shared stop flag. Loops here wait in short polls or
 * sleeps, so they notice the flag soon. The static helpers are meant to run inside handlers and
 * watch that same flag.
 */
#include "tests/support/LoopbackTcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace pelora::testsupport {
namespace {
constexpr int kPollMs = 20;
}

LoopbackTcpServer::LoopbackTcpServer(Handler serve) : serve_(std::move(serve)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The zeroed address asks for port 0, so the kernel picks a free one; getsockname then writes
  // the choice back into address.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("the loopback TCP server could not listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackTcpServer::~LoopbackTcpServer() {
  stopping_ = true;
  // With the acceptor joined first, neither list can grow while the steps below walk it.
  acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes handlers blocked on their socket, which would otherwise hold up the joins.
    for (int fd : connections_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : handlers_) t.join();
  // Closed only after the joins, so no handler can use a descriptor number the system has handed
  // out again.
  for (int fd : connections_) close(fd);
  close(listener_);
}

void LoopbackTcpServer::acceptLoop() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(fd);
    handlers_.emplace_back([this, fd] {
      serve_(fd, stopping_);
      // Ends the connection for the peer; the descriptor itself stays open until the destructor
      // closes it.
      shutdown(fd, SHUT_RDWR);
    });
  }
}

bool LoopbackTcpServer::waitUntil(const std::function<bool()>& ready, const std::atomic<bool>& stopping) {
  while (!stopping) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return false;
}

void LoopbackTcpServer::relayTo(int fd, int port, const std::atomic<bool>& stopping) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (server >= 0) close(server);
    return;
  }
  char buffer[16384];
  while (!stopping) {
    pollfd p[2] = {{fd, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(p, 2, kPollMs) <= 0) continue;
    bool open = true;
    for (int i = 0; i < 2 && open; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(p[i].fd, buffer, sizeof(buffer));
      // The opposite side is 1 - i: bytes read from fd (0) go to server (1). End of file, an error
      // or a short write ends both directions.
      open = n > 0 && write(p[1 - i].fd, buffer, static_cast<size_t>(n)) == n;
    }
    if (!open) break;
  }
  close(server);
}

void LoopbackTcpServer::trickle(int fd, const std::string& bytes, std::chrono::milliseconds interval,
                                const std::atomic<bool>& stopping) {
  // The index wraps, so "ab" goes out as a, b, a, b; empty input sends nothing and never reaches
  // the modulo.
  for (size_t i = 0; !stopping && !bytes.empty(); i = (i + 1) % bytes.size()) {
    if (send(fd, &bytes[i], 1, MSG_NOSIGNAL) != 1) return;
    auto until = std::chrono::steady_clock::now() + interval;
    while (!stopping && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

}  // namespace pelora::testsupport
