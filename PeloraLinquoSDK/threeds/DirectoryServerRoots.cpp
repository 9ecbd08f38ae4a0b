/*
 * Keeps one process-wide map from directory server ID to DER certificates, guarded by a single
 * mutex. Both set and addFromFile turn their input into DER through readCertificates before they
 * take the lock, so parsing and file reading don't hold up other threads. derCertificates returns
 * a copy made under the lock, which later changes to the map can't touch.
 */
#include "PeloraLinquoSDK/threeds/DirectoryServerRoots.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace pelora {
namespace {

std::mutex& rootsMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::vector<std::string>>& rootsMap() {
  static std::map<std::string, std::vector<std::string>> m;
  return m;
}

std::string toDer(X509* cert) {
  // The call with a null buffer only measures. The second call writes and moves p past the last
  // byte, so p is a separate pointer.
  int len = i2d_X509(cert, nullptr);
  if (len <= 0) return {};
  std::string der(static_cast<size_t>(len), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(cert, &p);
  return der;
}

// Every certificate of a PEM text, or the one DER certificate, as DER bytes.
std::vector<std::string> readCertificates(const std::string& data) {
  std::vector<std::string> out;
  if (data.find("-----BEGIN") != std::string::npos) {
    BIO* bio = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    if (!bio) return out;
    // Ends at the first block that can't be read, which includes the normal end of the text;
    // certificates read before it are kept.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      std::string der = toDer(cert);
      X509_free(cert);
      if (!der.empty()) out.push_back(std::move(der));
    }
    BIO_free(bio);
    return out;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(data.size()));
  // d2i_X509 moves p past the certificate it parsed, so the comparison rejects input with extra
  // bytes after it.
  if (cert && p == reinterpret_cast<const unsigned char*>(data.data()) + data.size()) out.push_back(toDer(cert));
  X509_free(cert);
  return out;
}

}  // namespace

void DirectoryServerRoots::set(const std::string& directoryServerID, std::vector<std::string> certificates) {
  std::vector<std::string> der;
  for (const auto& c : certificates) {
    auto read = readCertificates(c);
    der.insert(der.end(), read.begin(), read.end());
  }
  std::lock_guard<std::mutex> lock(rootsMutex());
  // Entries that can't be read add nothing; if none can, the ID maps to an empty list, which
  // derCertificates reports like an unknown ID.
  rootsMap()[directoryServerID] = std::move(der);
}

bool DirectoryServerRoots::addFromFile(const std::string& directoryServerID, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  auto read = readCertificates(ss.str());
  if (read.empty()) return false;
  std::lock_guard<std::mutex> lock(rootsMutex());
  auto& list = rootsMap()[directoryServerID];
  list.insert(list.end(), read.begin(), read.end());
  return true;
}

std::vector<std::string> DirectoryServerRoots::derCertificates(const std::string& directoryServerID) {
  std::lock_guard<std::mutex> lock(rootsMutex());
  auto it = rootsMap().find(directoryServerID);
  return it == rootsMap().end() ? std::vector<std::string>{} : it->second;
}

void DirectoryServerRoots::clearAll() {
  std::lock_guard<std::mutex> lock(rootsMutex());
  rootsMap().clear();
}

}  // namespace pelora
