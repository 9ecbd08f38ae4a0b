/*
 * Two OpenSSL ex-data slots carry the state: one on the context leads to the watching object, one
 * on each connection holds its tag. The info callback creates the tag when a handshake starts and
 * counts the handshake when it completes; the free callback removes the socket and deletes the
 * tag. The mutex guards the socket set and the counts, which those callbacks share with the public
 * methods.
 */
#include "sandbox/TlsConnections.h"

#include <sys/socket.h>

namespace pelora::sandbox {

// What a watched connection carries: its owner and its socket, and whether its handshake was counted.
struct TlsConnections::Tag {
  TlsConnections* owner;
  int socket;
  bool counted = false;
};

int TlsConnections::contextIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int TlsConnections::connectionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &TlsConnections::onFree);
  return index;
}

void TlsConnections::watch(SSL_CTX* ctx) {
  SSL_CTX_set_ex_data(ctx, contextIndex(), this);
  SSL_CTX_set_info_callback(ctx, &TlsConnections::onInfo);
}

void TlsConnections::onInfo(const SSL* constSsl, int where, int) {
  SSL* ssl = const_cast<SSL*>(constSsl);
  auto* tag = static_cast<Tag*>(SSL_get_ex_data(ssl, connectionIndex()));
  if ((where & SSL_CB_HANDSHAKE_START) != 0 && tag == nullptr) {
    auto* owner = static_cast<TlsConnections*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
    const int socket = SSL_get_fd(ssl);
    // SSL_get_fd gives -1 for a connection without a descriptor, which closeAll could not shut
    // down.
    if (owner == nullptr || socket < 0) return;
    tag = new Tag{owner, socket};
    if (SSL_set_ex_data(ssl, connectionIndex(), tag) != 1) {
      delete tag;
      return;
    }
    std::lock_guard<std::mutex> lock(owner->mutex_);
    owner->sockets_.insert(socket);
  }
  // A further handshake on the same connection, such as a TLS 1.2 renegotiation, signals
  // completion again; the flag keeps it to one count per connection.
  if ((where & SSL_CB_HANDSHAKE_DONE) != 0 && tag != nullptr && !tag->counted) {
    tag->counted = true;
    std::lock_guard<std::mutex> lock(tag->owner->mutex_);
    ++(SSL_session_reused(ssl) == 1 ? tag->owner->counts_.resumed : tag->owner->counts_.full);
  }
}

void TlsConnections::onFree(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  auto* tag = static_cast<Tag*>(ptr);
  // The slot index is process-wide, so this also runs for connections that were never tagged.
  if (tag == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(tag->owner->mutex_);
    tag->owner->sockets_.erase(tag->socket);
  }
  delete tag;
}

TlsHandshakeCounts TlsConnections::handshakes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

void TlsConnections::closeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Shutdown leaves the descriptors open, and the entries stay until onFree erases them, which has
  // to wait for this lock.
  for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
}

}  // namespace pelora::sandbox
