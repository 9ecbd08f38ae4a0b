/*
 * Translates the "alg" and "enc" texts of a JWE header to enumerators and back, and gives the key,
 * IV and tag sizes that follow from them. The encryptor uses these sizes to ask for random bytes
 * and to check keys. Units differ: keySize and keyDataLength count bits, the other sizes count
 * bytes.
 */
#include "PeloraLinquoSDK/jose/EcdhEsAlgorithm.h"

namespace pelora {

// Compares against rawValue, so each name is spelled in one place; the match is exact, and a value
// left out of allEcdhEsAlgorithms can't be found by its name.
std::optional<EcdhEsAlgorithm> ecdhEsAlgorithmFromRawValue(std::string_view raw) {
  for (EcdhEsAlgorithm alg : allEcdhEsAlgorithms) {
    if (rawValue(alg) == raw) return alg;
  }
  return std::nullopt;
}

std::optional<EncryptionAlgorithm> encryptionAlgorithmFromRawValue(std::string_view raw) {
  for (EncryptionAlgorithm enc : allEncryptionAlgorithms) {
    if (rawValue(enc) == raw) return enc;
  }
  return std::nullopt;
}

std::string rawValue(EcdhEsAlgorithm alg) {
  switch (alg) {
    case EcdhEsAlgorithm::ECDH_ES:
      return "ECDH-ES";
    case EcdhEsAlgorithm::ECDH_ES_A128KW:
      return "ECDH-ES+A128KW";
    case EcdhEsAlgorithm::ECDH_ES_A192KW:
      return "ECDH-ES+A192KW";
    case EcdhEsAlgorithm::ECDH_ES_A256KW:
      return "ECDH-ES+A256KW";
  }
  return "";
}

std::string rawValue(EncryptionAlgorithm enc) {
  switch (enc) {
    case EncryptionAlgorithm::A128GCM:
      return "A128GCM";
    case EncryptionAlgorithm::A192GCM:
      return "A192GCM";
    case EncryptionAlgorithm::A256GCM:
      return "A256GCM";
    case EncryptionAlgorithm::A128CBC_HS256:
      return "A128CBC-HS256";
    case EncryptionAlgorithm::A192CBC_HS384:
      return "A192CBC-HS384";
    case EncryptionAlgorithm::A256CBC_HS512:
      return "A256CBC-HS512";
  }
  return "";
}

// In bits. A CBC-HMAC key is a MAC key and an AES key of equal length joined together, so
// A128CBC-HS256 needs 256 bits, not 128.
std::size_t keySize(EncryptionAlgorithm enc) {
  switch (enc) {
    case EncryptionAlgorithm::A128GCM:
      return 128;
    case EncryptionAlgorithm::A192GCM:
      return 192;
    case EncryptionAlgorithm::A256GCM:
      return 256;
    case EncryptionAlgorithm::A128CBC_HS256:
      return 256;
    case EncryptionAlgorithm::A192CBC_HS384:
      return 384;
    case EncryptionAlgorithm::A256CBC_HS512:
      return 512;
  }
  return 0;
}

// Depends on the declaration order: the GCM values must all stand before A128CBC_HS256.
bool isGcm(EncryptionAlgorithm enc) { return enc < EncryptionAlgorithm::A128CBC_HS256; }

std::size_t defaultIvSize(EncryptionAlgorithm enc) { return isGcm(enc) ? 12 : 16; }

// In bytes. A CBC-HMAC tag is half as long as the whole key: 512 bits / 16 = 32 bytes for
// A256CBC-HS512.
std::size_t tagSize(EncryptionAlgorithm enc) { return isGcm(enc) ? 16 : keySize(enc) / 16; }

// In bytes; 0 for plain ECDH-ES, which wraps no key.
std::size_t kekSize(EcdhEsAlgorithm alg) {
  switch (alg) {
    case EcdhEsAlgorithm::ECDH_ES:
      return 0;
    case EcdhEsAlgorithm::ECDH_ES_A128KW:
      return 16;
    case EcdhEsAlgorithm::ECDH_ES_A192KW:
      return 24;
    case EcdhEsAlgorithm::ECDH_ES_A256KW:
      return 32;
  }
  return 0;
}

// Bits to derive from the key agreement. Plain ECDH-ES uses the result as the content key, so
// "enc" decides (A256GCM: 256); otherwise it is the wrapping key and "enc" plays no part (A128KW:
// 16 * 8 = 128).
std::size_t keyDataLength(EcdhEsAlgorithm alg, EncryptionAlgorithm enc) {
  return alg == EcdhEsAlgorithm::ECDH_ES ? keySize(enc) : kekSize(alg) * 8;
}

}  // namespace pelora
