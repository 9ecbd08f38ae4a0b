/*
 * Generates keys and X.509 certificates with OpenSSL and keeps each pair as PEM text, DER bytes
 * and files in a private temporary directory. The constructor makes a self-signed CA first, then
 * issues the server certificate through the same path callers use. Issuing parses the issuer back
 * from its PEM, generates a fresh key, builds and signs the certificate, then exports it. OpenSSL
 * objects live only for the length of a call; what persists is the exported text, bytes and files.
 */
#include "tests/support/TestPki.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace pelora::testsupport {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TestPki: ") + what + " failed");
}

KeyPtr generateKey(TestKeyType type) {
  EVP_PKEY* key = type == TestKeyType::rsa2048 ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  check(key != nullptr, "key generation");
  return KeyPtr(key, EVP_PKEY_free);
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // The pointer refers to the BIO's own buffer, so the text is copied out before the caller frees
  // the BIO.
  return std::string(data, static_cast<size_t>(len));
}

std::string certToPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
  return bioText(bio.get());
}

std::string keyToPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
  // The null cipher leaves the key unencrypted, so it can be loaded without a passphrase.
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
  return bioText(bio.get());
}

CertPtr certFromPem(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  check(cert != nullptr, "certificate parse");
  return CertPtr(cert, X509_free);
}

KeyPtr keyFromPem(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  check(key != nullptr, "key parse");
  return KeyPtr(key, EVP_PKEY_free);
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies the certificates from which "hash" and "keyid" values are computed, so
  // the subject's public key must be set before extensions are added.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// Builds and signs a certificate. `issuerCert` null means self-signed with `key`.
CertPtr buildCert(const CertOptions& o, EVP_PKEY* key, X509* issuerCert, EVP_PKEY* issuerKey) {
  CertPtr cert(X509_new(), X509_free);
  check(cert != nullptr, "X509_new");
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // Clearing the top bit keeps the serial within 16 bytes, as DER would otherwise prepend a zero
  // byte to keep the integer positive.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Offsets are seconds from now: the default -1 day becomes -86400, so a new certificate is
  // already valid under a slightly slow clock. A negative notAfterDays yields an expired one.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), o.notBeforeDays * 86400L);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), o.notAfterDays * 86400L);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Pelora Tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(o.commonName.c_str()),
                             -1, -1, 0);
  // A self-signed certificate is its own issuer, which works only because its subject name is
  // already filled in above.
  X509* issuer = issuerCert != nullptr ? issuerCert : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
  X509_set_pubkey(cert.get(), key);

  if (o.isCa) {
    addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
  } else {
    addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    if (o.serverAuth) addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
  }
  std::string san;
  for (const auto& d : o.dnsNames) san += (san.empty() ? "" : ",") + ("DNS:" + d);
  for (const auto& ip : o.ipAddresses) san += (san.empty() ? "" : ",") + ("IP:" + ip);
  if (!san.empty()) addExtension(cert.get(), issuer, NID_subject_alt_name, san);
  addExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
  // "always" makes this fail if the issuer has no subject key identifier; certificates built here
  // get one from the line above.
  if (issuerCert != nullptr) addExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");

  // The signature covers all the fields and extensions, so this must come last. Success returns
  // the signature's length, hence the test for a positive value.
  check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
  return cert;
}

}  // namespace

struct TestPki::Impl {
  std::string dir;
  IssuedCert ca;
  IssuedCert server;

  IssuedCert finish(X509* cert, EVP_PKEY* key, const std::string& stem) const {
    IssuedCert out;
    out.certPem = certToPem(cert);
    out.keyPem = keyToPem(key);
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the output buffer itself, which is why it is
    // released with OPENSSL_free.
    int len = i2d_X509(cert, &der);
    check(len > 0, "certificate DER");
    out.certDer.assign(der, der + len);
    OPENSSL_free(der);
    out.certPath = write(stem + ".crt.pem", out.certPem);
    out.keyPath = write(stem + ".key.pem", out.keyPem);
    return out;
  }

  std::string write(const std::string& name, const std::string& contents) const {
    const std::string path = dir + "/" + name;
    // An existing file of that name is replaced, so reusing a stem, including "ca" or "server",
    // overwrites the earlier files.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << contents;
    check(static_cast<bool>(f), "writing a file");
    return path;
  }
};

TestPki::TestPki(const std::string& caName) : impl_(std::make_unique<Impl>()) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pelora-pki-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl holds the real directory name afterwards.
  check(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
  impl_->dir = tmpl;

  CertOptions caOptions;
  caOptions.commonName = caName;
  caOptions.isCa = true;
  caOptions.notAfterDays = 365;
  KeyPtr caKey = generateKey(caOptions.keyType);
  CertPtr caCert = buildCert(caOptions, caKey.get(), nullptr, caKey.get());
  impl_->ca = impl_->finish(caCert.get(), caKey.get(), "ca");

  CertOptions serverOptions;
  serverOptions.commonName = "127.0.0.1";
  serverOptions.dnsNames = {"localhost"};
  serverOptions.ipAddresses = {"127.0.0.1"};
  // Needs impl_->ca to be stored already, because this overload of issue signs with it.
  impl_->server = issue(serverOptions, "server");
}

TestPki::~TestPki() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, so a failed cleanup can't escape the
  // destructor.
  std::filesystem::remove_all(impl_->dir, ignored);
}

const std::string& TestPki::dir() const { return impl_->dir; }
const IssuedCert& TestPki::ca() const { return impl_->ca; }
const IssuedCert& TestPki::server() const { return impl_->server; }

IssuedCert TestPki::issue(const CertOptions& options, const std::string& fileStem) const {
  return issue(options, fileStem, impl_->ca);
}

// Only the issuer's certPem and keyPem are read, not its files. For the resulting chain to verify,
// the issuer should have been made with isCa set.
IssuedCert TestPki::issue(const CertOptions& options, const std::string& fileStem, const IssuedCert& issuer) const {
  CertPtr issuerCert = certFromPem(issuer.certPem);
  KeyPtr issuerKey = keyFromPem(issuer.keyPem);
  KeyPtr key = generateKey(options.keyType);
  CertPtr cert = buildCert(options, key.get(), issuerCert.get(), issuerKey.get());
  return impl_->finish(cert.get(), key.get(), fileStem);
}

std::string TestPki::writeFile(const std::string& name, const std::string& contents) const {
  return impl_->write(name, contents);
}

}  // namespace pelora::testsupport
