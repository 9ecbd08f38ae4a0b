// JOSE layer throughput: ECDH-ES JWE (1 KiB and 1 MiB, A128CBC-HS256), CReq/CRes, and the floors they are held
// against: raw OpenSSL ECDH P-256, a fresh key pair plus one ECDH (what an ECDH-ES encryption can't skip), and one
// pass of the primitives a 1 MiB decryption needs (base64 decoding of its text, one ECDH, HMAC-SHA256 over the
// ciphertext, AES-128-CBC decryption), each straight from OpenSSL; large encryptions (256 KiB, 1 MiB) beside theirs.
// The large rows also report, per operation, the fresh pages touched ("faults": where a page fault is dear, these
// rule the figure) and the kit's heap allocations.

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <nlohmann/json.hpp>

#include "bench/OpenSslFloor.h"

#include "PeloraLinquoSDK/jose/CReqEncryptor.h"
#include "PeloraLinquoSDK/jose/CResDecryptor.h"
#include "PeloraLinquoSDK/jose/ContentEncryption.h"
#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"

namespace {

using namespace pelora;

// Heap use of the C++ side (the kit's buffers; OpenSSL's own allocations are not counted).
std::atomic<long> gAllocations{0};
std::atomic<long> gAllocatedBytes{0};

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Memory figures per iteration beside the time: fresh pages touched (minor faults) and the kit's heap allocations.
class MemoryCounters {
 public:
  MemoryCounters() : faults_(minorFaults()), allocations_(gAllocations.load()), bytes_(gAllocatedBytes.load()) {}
  void report(benchmark::State& state) const {
    const double n = static_cast<double>(state.iterations());
    state.counters["faults"] = static_cast<double>(minorFaults() - faults_) / n;
    state.counters["allocs"] = static_cast<double>(gAllocations.load() - allocations_) / n;
    state.counters["alloc_KiB"] = static_cast<double>(gAllocatedBytes.load() - bytes_) / n / 1024;
  }

 private:
  long faults_, allocations_, bytes_;
};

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

void derive(EVP_PKEY* own, EVP_PKEY* peer, unsigned char* z) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
  size_t len = 32;
  EVP_PKEY_derive_init(ctx);
  EVP_PKEY_derive_set_peer_ex(ctx, peer, 1);
  EVP_PKEY_derive(ctx, z, &len);
  EVP_PKEY_CTX_free(ctx);
}

// The floor of one ECDH-ES encryption: a fresh P-256 key pair and one ECDH with the recipient's key, as lean as
// OpenSSL allows (one key-generation context for every pair; the recipient's key checked once, before the loop).
void BM_EncryptFloor_FreshKeyPairPlusEcdh(benchmark::State& state) {
  EVP_PKEY* recipient = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY_CTX* keygen = bench::p256KeyGeneration();
  unsigned char z[32];
  for (auto _ : state) {
    bench::freshPairAndEcdh(keygen, recipient, z);
    benchmark::DoNotOptimize(z);
  }
  EVP_PKEY_CTX_free(keygen);
  EVP_PKEY_free(recipient);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncryptFloor_FreshKeyPairPlusEcdh);

const Bytes kMiB(1 << 20, 'm');

void BM_EcdhEsDecrypt_1MiB_A128CBC_HS256(benchmark::State& state) {
  const EcPrivateJwk recipient = generateECKeyPair(EcCurve::P256);
  const std::string compact = EcdhEsJwe(kMiB, recipient.getPublic(), kHeader).compactSerializedString();
  MemoryCounters memory;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EcdhEsJwe::fromCompactSerializedString(compact).decrypt(recipient));
  }
  memory.report(state);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMiB.size()));
}
BENCHMARK(BM_EcdhEsDecrypt_1MiB_A128CBC_HS256)->Unit(benchmark::kMicrosecond);

// One pass of the primitives under a 1 MiB decryption, straight from OpenSSL: base64 decoding of a text as long as
// the JWE's, one ECDH, HMAC-SHA256 over AAD || IV || ciphertext || AL (fed in pieces, no copy), AES-128-CBC
// decryption. Algorithms are fetched once, as the kit does.
void BM_DecryptFloor_1MiB(benchmark::State& state) {
  const EcPrivateJwk probe = generateECKeyPair(EcCurve::P256);
  const std::string compact = EcdhEsJwe(kMiB, probe.getPublic(), kHeader).compactSerializedString();
  std::string text(compact.size() / 4 * 4, 'A');
  Bytes decoded(text.size() / 4 * 3);
  EVP_PKEY* a = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY* b = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  unsigned char z[32];
  unsigned char key[16], macKey[16], iv[16];
  RAND_bytes(key, sizeof key);
  RAND_bytes(macKey, sizeof macKey);
  RAND_bytes(iv, sizeof iv);
  EVP_CIPHER* cbc = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  Bytes ciphertext(kMiB.size() + 16);
  int len1 = 0, len2 = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, cbc, nullptr, key, iv);
  EVP_EncryptUpdate(c, ciphertext.data(), &len1, kMiB.data(), static_cast<int>(kMiB.size()));
  EVP_EncryptFinal_ex(c, ciphertext.data() + len1, &len2);
  ciphertext.resize(static_cast<size_t>(len1 + len2));
  Bytes plaintext(ciphertext.size());
  const Bytes aad(100, 'h');
  const unsigned char al[8] = {0, 0, 0, 0, 0, 0, 0x03, 0x20};
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  char digestName[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0), OSSL_PARAM_END};
  MemoryCounters memory;
  for (auto _ : state) {
    EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    derive(a, b, z);
    EVP_MAC_CTX* m = EVP_MAC_CTX_new(mac);
    unsigned char tag[32];
    size_t tagLen = 0;
    EVP_MAC_init(m, macKey, sizeof macKey, params);
    EVP_MAC_update(m, aad.data(), aad.size());
    EVP_MAC_update(m, iv, sizeof iv);
    EVP_MAC_update(m, ciphertext.data(), ciphertext.size());
    EVP_MAC_update(m, al, sizeof al);
    EVP_MAC_final(m, tag, &tagLen, sizeof tag);
    EVP_MAC_CTX_free(m);
    EVP_DecryptInit_ex(c, cbc, nullptr, key, iv);
    EVP_DecryptUpdate(c, plaintext.data(), &len1, ciphertext.data(), static_cast<int>(ciphertext.size()));
    EVP_DecryptFinal_ex(c, plaintext.data() + len1, &len2);
    benchmark::DoNotOptimize(tag);
    benchmark::DoNotOptimize(plaintext.data());
  }
  memory.report(state);
  EVP_MAC_free(mac);
  EVP_CIPHER_CTX_free(c);
  EVP_CIPHER_free(cbc);
  EVP_PKEY_free(a);
  EVP_PKEY_free(b);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMiB.size()));
}
BENCHMARK(BM_DecryptFloor_1MiB)->Unit(benchmark::kMicrosecond);

// Large encryptions: 256 KiB and 1 MiB, ECDH-ES with A128CBC-HS256, to the compact text.
void BM_EcdhEsEncrypt_Large_A128CBC_HS256(benchmark::State& state) {
  const EcPublicJwk recipient = generateECKeyPair(EcCurve::P256).getPublic();
  const Bytes plaintext(static_cast<size_t>(state.range(0)), 'p');
  MemoryCounters memory;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EcdhEsJwe(plaintext, recipient, kHeader).compactSerializedString());
  }
  memory.report(state);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EcdhEsEncrypt_Large_A128CBC_HS256)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// The floor of a large encryption, straight from OpenSSL with every buffer made once before the loop: a fresh key
// pair and one ECDH, AES-128-CBC over the plaintext, HMAC-SHA256 over AAD || IV || ciphertext || AL, and base64url
// of the ciphertext into the output text.
void BM_EncryptFloor_Large(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const Bytes plaintext(size, 'p');
  EVP_PKEY* recipient = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY_CTX* keygen = bench::p256KeyGeneration();
  EVP_CIPHER* cbc = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  char digestName[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0), OSSL_PARAM_END};
  Bytes ciphertext(size + 16);
  std::string text((ciphertext.size() + 2) / 3 * 4 + 1, '\0');
  const Bytes aad(100, 'h');
  const unsigned char al[8] = {0, 0, 0, 0, 0, 0, 0x03, 0x20};
  unsigned char z[32], key[16], macKey[16], iv[16];
  RAND_bytes(key, sizeof key);
  RAND_bytes(macKey, sizeof macKey);
  RAND_bytes(iv, sizeof iv);
  MemoryCounters memory;
  for (auto _ : state) {
    bench::freshPairAndEcdh(keygen, recipient, z);
    int len1 = 0, len2 = 0;
    EVP_EncryptInit_ex(c, cbc, nullptr, key, iv);
    EVP_EncryptUpdate(c, ciphertext.data(), &len1, plaintext.data(), static_cast<int>(size));
    EVP_EncryptFinal_ex(c, ciphertext.data() + len1, &len2);
    const size_t ctLen = static_cast<size_t>(len1 + len2);
    EVP_MAC_CTX* m = EVP_MAC_CTX_new(mac);
    unsigned char tag[32];
    size_t tagLen = 0;
    EVP_MAC_init(m, macKey, sizeof macKey, params);
    EVP_MAC_update(m, aad.data(), aad.size());
    EVP_MAC_update(m, iv, sizeof iv);
    EVP_MAC_update(m, ciphertext.data(), ctLen);
    EVP_MAC_update(m, al, sizeof al);
    EVP_MAC_final(m, tag, &tagLen, sizeof tag);
    EVP_MAC_CTX_free(m);
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), ciphertext.data(), static_cast<int>(ctLen));
    benchmark::DoNotOptimize(z);
    benchmark::DoNotOptimize(tag);
    benchmark::DoNotOptimize(text.data());
  }
  memory.report(state);
  EVP_MAC_free(mac);
  EVP_CIPHER_CTX_free(c);
  EVP_CIPHER_free(cbc);
  EVP_PKEY_CTX_free(keygen);
  EVP_PKEY_free(recipient);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncryptFloor_Large)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

// Counts every allocation of the C++ side; the pair below hands blocks to malloc and back.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  gAllocatedBytes.fetch_add(static_cast<long>(size), std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
