// Cost of creating a 3-D Secure transaction (device data, its encryption for the directory server, the ephemeral
// key pair) and of one CReq/CRes round of challenge-message crypto.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <nlohmann/json.hpp>

#include "bench/OpenSslFloor.h"

#include "PeloraLinquoSDK/jose/CReqEncryptor.h"
#include "PeloraLinquoSDK/jose/CResDecryptor.h"
#include "PeloraLinquoSDK/jose/ECKeys.h"
#include "PeloraLinquoSDK/jose/JWEHelper.h"
#include "PeloraLinquoSDK/jose/Jwk.h"
#include "PeloraLinquoSDK/threeds/CReq.h"
#include "PeloraLinquoSDK/threeds/ThreeDS2Service.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"

namespace {

// Builds a fresh P-256 public key as base64 of its DER SubjectPublicKeyInfo, the text form handed
// to the service configuration below. The first i2d_PUBKEY call, given no buffer, only reports the
// length.
std::string ecKeyText() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  int len = i2d_PUBKEY(key, nullptr);
  std::string der(static_cast<size_t>(len), '\0');
  // i2d_PUBKEY moves the pointer it is given past the bytes it writes, so it gets a copy and der
  // keeps its own start.
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_PUBKEY(key, &p);
  EVP_PKEY_free(key);
  // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
  // terminating NUL. The 91 bytes of a P-256 key need 4 * 31 + 1 = 125.
  std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                          reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()));
  // The returned count leaves out the NUL, so this trims 125 back to 124 characters.
  b64.resize(static_cast<size_t>(n));
  return b64;
}

// Configuration, key text and initialize stay outside the loop, so an iteration times
// createTransaction, the building of its request parameters and close.
void BM_CreateTransaction(benchmark::State& state) {
  pelora::platform::UserDefaults::setStandardForTesting(std::make_shared<pelora::platform::InMemoryUserDefaults>());
  pelora::ThreeDS2Service service;
  pelora::ConfigParameters config;
  config.addParam(pelora::configGroupDS, pelora::configParamID, "A000000003");
  config.addParam(pelora::configGroupDS, pelora::configParamKey, ecKeyText());
  config.addParam(pelora::configGroupDS, pelora::configParamAlg, "rsa");
  service.initialize(config, std::nullopt, std::make_shared<pelora::UiCustomization>());
  for (auto _ : state) {
    // The id must match the directory server registered in the configuration above.
    auto tx = service.createTransaction("A000000003", "2.1.0");
    benchmark::DoNotOptimize(tx->getAuthenticationRequestParameters());
    tx->close();
  }
  // Drops the in-memory store, so it does not outlive this benchmark in the process.
  pelora::platform::UserDefaults::setStandardForTesting(nullptr);
}
BENCHMARK(BM_CreateTransaction)->Unit(benchmark::kMillisecond);

// The floor of createTransaction, straight from OpenSSL: the transaction's ephemeral key pair, plus what encrypting
// its device data for an EC directory server can't skip (a fresh key pair and one ECDH).
void BM_CreateTransactionFloor(benchmark::State& state) {
  EVP_PKEY* ds = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY_CTX* keygen = pelora::bench::p256KeyGeneration();
  // A P-256 shared secret is the 32-byte x coordinate of the ECDH point.
  unsigned char z[32];
  for (auto _ : state) {
    // Starting from null makes EVP_PKEY_keygen allocate a new key each time, which the loop must
    // then free.
    EVP_PKEY* sdk = nullptr;
    EVP_PKEY_keygen(keygen, &sdk);
    pelora::bench::freshPairAndEcdh(keygen, ds, z);
    EVP_PKEY_free(sdk);
    benchmark::DoNotOptimize(z);
  }
  EVP_PKEY_CTX_free(keygen);
  EVP_PKEY_free(ds);
}
// Same unit as BM_CreateTransaction, so the two results can be compared directly.
BENCHMARK(BM_CreateTransactionFloor)->Unit(benchmark::kMillisecond);

void BM_ChallengeRoundCrypto(benchmark::State& state) {
  pelora::ECKeys sdk = pelora::generateKeyPair(pelora::KeyType::ec);
  pelora::ECKeys acs = pelora::generateKeyPair(pelora::KeyType::ec);
  // The key is derived once here, because BM_ChallengeKeyDerivation measures that step by itself.
  const pelora::SecretBytes cek =
      pelora::JWEHelper().deriveChallengeKey(sdk.privateKey, acs.publicKey, "3DS_LOA_SDK_PLLQ_020100_00412");
  pelora::CReq creq("9A1C2F3E-4B5D-4E6F-8A7B-1C2D3E4F5A6B", "5d2e8c7b-6a5f-4e3d-8c2b-1a0f9e8d7c6b",
                    "7c1e9b1a-2f3d-4e5f-9a8b-0c1d2e3f4a5b", "2.1.0");
  creq.messageType = "CReq";
  creq.sdkCounterStoA = "001";
  creq.challengeDataEntry = "123456";
  // Serialized before the loop, so JSON building is not part of the measured round.
  const pelora::SecretBytes creqJson(pelora::byteView(nlohmann::json(creq).dump()));
  // Plays the issuer's side: a CRes encrypted under the same key and transaction id, which each
  // iteration decrypts again.
  std::string cres = pelora::JWEHelper().encryptCReq(
      R"({"acsCounterAtoS":"001","challengeCompletionInd":"Y","transStatus":"Y","messageType":"CRes"})", cek,
      creq.acsTransID);
  for (auto _ : state) {
    // Both objects are rebuilt every round, so their construction counts towards the time.
    pelora::CReqEncryptor encryptor(cek, creq.acsTransID);
    pelora::CResDecryptor decryptor(cek);
    benchmark::DoNotOptimize(encryptor.encrypt(creqJson));
    benchmark::DoNotOptimize(decryptor.decrypt(pelora::bytesOf(cres)));
  }
}
BENCHMARK(BM_ChallengeRoundCrypto)->Unit(benchmark::kMicrosecond);

// Key pairs are generated up front; the loop covers the derivation from one side's private and the
// other's public key.
void BM_ChallengeKeyDerivation(benchmark::State& state) {
  pelora::ECKeys sdk = pelora::generateKeyPair(pelora::KeyType::ec);
  pelora::ECKeys acs = pelora::generateKeyPair(pelora::KeyType::ec);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        pelora::JWEHelper().deriveChallengeKey(sdk.privateKey, acs.publicKey, "3DS_LOA_SDK_PLLQ_020100_00412"));
  }
}
BENCHMARK(BM_ChallengeKeyDerivation)->Unit(benchmark::kMicrosecond);

}  // namespace
