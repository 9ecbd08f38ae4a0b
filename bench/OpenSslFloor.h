// The floors the benchmarks set beside the kit's figures, straight from OpenSSL: what an ECDH-ES operation can't skip.
#pragma once

#include <openssl/evp.h>

#include <cstddef>

namespace pelora::bench {

// One key-generation context for every P-256 pair a floor makes (the caller frees it).
inline EVP_PKEY_CTX* p256KeyGeneration() {
  EVP_PKEY_CTX* keygen = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY_keygen_init(keygen);
  EVP_PKEY_CTX_set_group_name(keygen, "P-256");
  return keygen;
}

// A fresh key pair and one ECDH with `peer`: the shared secret in `z` (32 bytes).
inline void freshPairAndEcdh(EVP_PKEY_CTX* keygen, EVP_PKEY* peer, unsigned char* z) {
  EVP_PKEY* ephemeral = nullptr;
  EVP_PKEY_keygen(keygen, &ephemeral);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, ephemeral, nullptr);
  std::size_t len = 32;
  EVP_PKEY_derive_init(ctx);
  EVP_PKEY_derive_set_peer_ex(ctx, peer, 0);
  EVP_PKEY_derive(ctx, z, &len);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(ephemeral);
}

}  // namespace pelora::bench
