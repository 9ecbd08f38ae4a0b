// The TLS connections a server's SSL_CTX has open: counts full and resumed handshakes, and closes every open
// connection on demand (the server's own idle time-out would otherwise keep a stopping server waiting).
//
// It watches the context through its info callback and tags each connection with its socket; the tag goes when the
// connection is freed, which the server does before closing the socket, so a tagged socket is always still that
// connection's. Thread-safe. It must outlive every connection of the context it watches.
#pragma once

#include <openssl/ssl.h>

#include <mutex>
#include <set>

#include "sandbox/Sandbox.h"

namespace pelora::sandbox {

class TlsConnections {
 public:
  TlsConnections() = default;
  TlsConnections(const TlsConnections&) = delete;
  TlsConnections& operator=(const TlsConnections&) = delete;

  // Starts watching `ctx`, before it accepts any connection.
  void watch(SSL_CTX* ctx);

  TlsHandshakeCounts handshakes() const;
  // Shuts every open connection's socket down both ways; the server then sees the peer gone and ends it.
  void closeAll();

 private:
  struct Tag;
  static void onInfo(const SSL* ssl, int where, int ret);
  static void onFree(void* parent, void* ptr, CRYPTO_EX_DATA* ad, int idx, long argl, void* argp);
  static int contextIndex();
  static int connectionIndex();

  mutable std::mutex mutex_;
  std::set<int> sockets_;
  TlsHandshakeCounts counts_;
};

}  // namespace pelora::sandbox
