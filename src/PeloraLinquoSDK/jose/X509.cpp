/*
 * Decodes one base64 certificate and keeps only its public key as a SecKey; the parsed certificate
 * is freed before the constructor finishes.
 */
#include "PeloraLinquoSDK/jose/X509.h"

#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora {
namespace {

SecKey publicKeyOfCertificate(const std::string& base64) {
  auto der = Base64::decodeStrict(base64);
  if (!der || der->empty()) throw X509Error(X509Error::Code::certificateError);
  const unsigned char* p = der->data();
  jose_internal::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der->size())));
  // d2i_X509 leaves p just past the certificate it read, so extra bytes after it are refused as a
  // certificateError.
  if (!cert || p != der->data() + der->size()) {
    jose_internal::clearErrors();
    throw X509Error(X509Error::Code::certificateError);
  }
  auto key = jose_internal::wrapKey(jose_internal::PkeyPtr(X509_get_pubkey(cert.get())), false);
  jose_internal::clearErrors();
  if (!key) throw X509Error(X509Error::Code::publicKeyError);
  return *key;
}

}  // namespace

X509::X509(const std::string& base64) : publicKey_(publicKeyOfCertificate(base64)) {}

}  // namespace pelora
