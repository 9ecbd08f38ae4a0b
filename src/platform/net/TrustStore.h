// The certificate store that verifies every TLS peer of the HTTPS client: the system bundle (the CA file and CA
// folder libcurl was built to use) plus the extra trust anchors of NetSettings.
//
// Reading the system bundle means parsing some 150 certificates; doing that for every connection cost more than
// everything else a payment does. So a store is built once per setting and shared, read-only, by every connection;
// it is built again when the setting or one of its files changes. A shared store verifies exactly like a fresh one:
// the same anchors, the same flags. Thread-safe.
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <string>

namespace pelora::platform {

class TrustStore {
 public:
  struct Sources {
    std::string caFile;       // the system bundle; empty: none
    std::string caPath;       // the system's hashed certificate folder; empty: none
    std::string anchorsFile;  // extra anchors (PEM); empty: none
  };

  // The store for these sources, from the cache when its files are unchanged. nullptr when a configured file can't
  // be read or the anchors file holds no certificate: a connection must then fail, never trust less or more.
  static std::shared_ptr<const TrustStore> forSources(const Sources& sources);

  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // The store; a connection takes its own reference (SSL_CTX_set1_cert_store).
  X509_STORE* get() const { return store_; }

  // How many stores have been built in this process (tests check that nothing is parsed per connection).
  static int buildCountForTesting();

 private:
  explicit TrustStore(X509_STORE* store) : store_(store) {}
  static std::shared_ptr<const TrustStore> build(const Sources& sources);

  X509_STORE* store_;
};

}  // namespace pelora::platform
