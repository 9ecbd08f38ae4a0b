// JOSE layer throughput: ECDH-ES JWE (1 KiB, A128CBC-HS256), CReq/CRes, and raw OpenSSL ECDH P-256 as reference.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/jose/CReqEncryptor.h"
#include "PeloraLinquoSDK/jose/CResDecryptor.h"
#include "PeloraLinquoSDK/jose/ContentEncryption.h"
#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"

namespace {

using namespace pelora;

const Bytes kKiB(1024, 'd');
const nlohmann::json kHeader = {{"alg", "ECDH-ES"}, {"enc", "A128CBC-HS256"}};

void BM_EcdhEsEncrypt_1KiB_A128CBC_HS256(benchmark::State& state) {
  const EcPublicJwk recipient = generateECKeyPair(EcCurve::P256).getPublic();
  for (auto _ : state) {
    benchmark::DoNotOptimize(EcdhEsJwe(kKiB, recipient, kHeader).compactSerializedString());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EcdhEsEncrypt_1KiB_A128CBC_HS256);

void BM_EcdhEsDecrypt_1KiB_A128CBC_HS256(benchmark::State& state) {
  const EcPrivateJwk recipient = generateECKeyPair(EcCurve::P256);
  const std::string compact = EcdhEsJwe(kKiB, recipient.getPublic(), kHeader).compactSerializedString();
  for (auto _ : state) {
    benchmark::DoNotOptimize(EcdhEsJwe::fromCompactSerializedString(compact).decrypt(recipient));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EcdhEsDecrypt_1KiB_A128CBC_HS256);

const std::string kCReq = R"({"threeDSServerTransID":"8a880dc0-d2d2-4067-bcb1-b08d1690b26e",)"
                          R"("acsTransID":"d7c1ee99-9478-44a6-b1f2-391e29c6b340","messageType":"CReq",)"
                          R"("messageVersion":"2.1.0","sdkTransID":"B5CB1B5B-7FD7-4F6E-A9B3-6B1B1C5A6B7C",)"
                          R"("sdkCounterStoA":"001","challengeWindowSize":"05","challengeDataEntry":"123456"})";

void BM_CReqEncrypt(benchmark::State& state) {
  const SecretBytes cek = secureRandomBytes(32);
  const SecretBytes creq(byteView(kCReq));
  for (auto _ : state) {
    CReqEncryptor encryptor(cek, "d7c1ee99-9478-44a6-b1f2-391e29c6b340");
    benchmark::DoNotOptimize(encryptor.encrypt(creq));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CReqEncrypt);

void BM_CResDecrypt(benchmark::State& state) {
  const SecretBytes cek = secureRandomBytes(32);
  const Bytes body = bytesOf(CReqEncryptor(cek, "id").encrypt(SecretBytes(byteView(kCReq))));
  for (auto _ : state) {
    CResDecryptor decryptor(cek);
    benchmark::DoNotOptimize(decryptor.decrypt(body));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CResDecrypt);

// The same operation as "openssl speed ecdhp256": one ECDH derivation with fixed keys.
void BM_OpenSslRawEcdhP256(benchmark::State& state) {
  EVP_PKEY* a = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY* b = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  unsigned char z[32];
  for (auto _ : state) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, a, nullptr);
    size_t len = sizeof z;
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer_ex(ctx, b, 0);
    EVP_PKEY_derive(ctx, z, &len);
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(z);
  }
  EVP_PKEY_free(a);
  EVP_PKEY_free(b);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSslRawEcdhP256);

}  // namespace
