// The trust store's CA file: its certificates are kept encoded and decoded when a chain needs them, and verify
// exactly as the file loaded whole did.
#include "platform/net/TrustStore.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>

#include "tests/support/TestPki.h"

namespace pelora::platform {
namespace {

using testsupport::CertOptions;
using testsupport::TestPki;

X509* readCert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

// Verifies `leafPem` (with `intermediatePem`, when given, as an untrusted chain certificate) against the store.
int verify(const TrustStore& store, const std::string& leafPem, const std::string& intermediatePem = {}) {
  X509* leaf = readCert(leafPem);
  STACK_OF(X509)* chain = sk_X509_new_null();
  if (!intermediatePem.empty()) sk_X509_push(chain, readCert(intermediatePem));
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store.get(), leaf, chain);
  const int ok = X509_verify_cert(ctx);
  const int error = X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  sk_X509_pop_free(chain, X509_free);
  X509_free(leaf);
  return ok == 1 ? X509_V_OK : error;
}

TEST(TrustStoreCaFile, CertificatesInTheFileVerifyAsLoadedWhole) {
  TestPki ours("Pelora Bundle Root");
  TestPki twin("Pelora Bundle Root");  // another root with the same name: both must be found
  TestPki other("Pelora Other Root");
  TestPki stranger("Pelora Stranger Root");
  CertOptions intermediateOptions;
  intermediateOptions.commonName = "Pelora Bundle Intermediate";
  intermediateOptions.isCa = true;
  auto intermediate = twin.issue(intermediateOptions, "intermediate");
  auto leaf = twin.issue(CertOptions{}, "leaf", intermediate);
  const std::string bundle = ours.writeFile(
      "bundle.pem", other.ca().certPem + ours.ca().certPem + twin.ca().certPem);
  auto store = TrustStore::forSources({bundle, "", ""});
  ASSERT_TRUE(store);
  EXPECT_EQ(verify(*store, ours.server().certPem), X509_V_OK);
  EXPECT_EQ(verify(*store, twin.server().certPem), X509_V_OK);
  EXPECT_EQ(verify(*store, other.server().certPem), X509_V_OK);
  EXPECT_EQ(verify(*store, leaf.certPem, intermediate.certPem), X509_V_OK);
  EXPECT_NE(verify(*store, stranger.server().certPem), X509_V_OK);
  EXPECT_NE(verify(*store, leaf.certPem), X509_V_OK);  // without its intermediate
  // Asked again, from the store's own cache.
  EXPECT_EQ(verify(*store, ours.server().certPem), X509_V_OK);
}

TEST(TrustStoreCaFile, UnusableFilesGiveNoStore) {
  TestPki pki;
  const std::string damaged =
      pki.writeFile("damaged.pem", pki.ca().certPem + "-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n");
  const std::string empty = pki.writeFile("empty.pem", "");
  const std::string keyOnly = pki.writeFile("key.pem", pki.server().keyPem);
  for (const std::string& file : {damaged, empty, keyOnly, pki.dir() + "/missing.pem"}) {
    EXPECT_FALSE(TrustStore::forSources({file, "", ""})) << file;
  }
}

}  // namespace
}  // namespace pelora::platform
