/*
 * Keeps a process-wide map from a directory server id to its list of DER certificates, with one
 * mutex that every access to the map takes first. The add method parses its input before it locks,
 * so the lock covers only the append, while set stores the list it is given without parsing it.
 * Callers of get receive a copy, so later changes to the map don't reach them.
 */
#include "PeloraLinquoSDK/jose/DirectoryServerRootCertificates.h"

#include <openssl/pem.h>

#include <map>
#include <mutex>

#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora {
namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::map<std::string, std::vector<Bytes>>& roots() {
  static std::map<std::string, std::vector<Bytes>> r;
  return r;
}

Bytes derOf(::X509* cert) {
  // A null pointer makes i2d_X509 allocate the buffer itself, hence the OPENSSL_free once the
  // bytes are copied.
  unsigned char* p = nullptr;
  int len = i2d_X509(cert, &p);
  if (len <= 0) return {};
  Bytes out(p, p + len);
  OPENSSL_free(p);
  return out;
}

std::vector<Bytes> certificatesIn(const Bytes& data) {
  std::vector<Bytes> out;
  const unsigned char* p = data.data();
  jose_internal::X509Ptr der(d2i_X509(nullptr, &p, static_cast<long>(data.size())));
  // Input counts as DER only if the parse used up every byte; a certificate with bytes after it
  // goes to the PEM branch.
  if (der && p == data.data() + data.size()) {
    out.push_back(derOf(der.get()));
  } else {
    jose_internal::BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    while (bio) {
      jose_internal::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
      // The first failed read ends the loop, at the end of the data or at a broken block;
      // certificates read before it are kept.
      if (!cert) break;
      Bytes bytes = derOf(cert.get());
      if (!bytes.empty()) out.push_back(std::move(bytes));
    }
  }
  // The PEM loop ends on a failed read, which would otherwise leave its entry in OpenSSL's error
  // queue for a later caller to find.
  jose_internal::clearErrors();
  return out;
}

}  // namespace

void DirectoryServerRootCertificates::set(const std::string& directoryServerId, std::vector<Bytes> derCertificates) {
  std::lock_guard<std::mutex> guard(lock());
  roots()[directoryServerId] = std::move(derCertificates);
}

bool DirectoryServerRootCertificates::add(const std::string& directoryServerId, const Bytes& pemOrDer) {
  std::vector<Bytes> found = certificatesIn(pemOrDer);
  if (found.empty()) return false;
  std::lock_guard<std::mutex> guard(lock());
  auto& list = roots()[directoryServerId];
  list.insert(list.end(), found.begin(), found.end());
  return true;
}

std::vector<Bytes> DirectoryServerRootCertificates::get(const std::string& directoryServerId) {
  std::lock_guard<std::mutex> guard(lock());
  auto it = roots().find(directoryServerId);
  return it == roots().end() ? std::vector<Bytes>{} : it->second;
}

void DirectoryServerRootCertificates::reset() {
  std::lock_guard<std::mutex> guard(lock());
  roots().clear();
}

}  // namespace pelora
