#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "PeloraLinquoSDK/Export.h"

namespace pelora {

// JWE "alg" values of ECDH-ES key agreement (direct, or with AES key wrap of the content key).
enum class EcdhEsAlgorithm { ECDH_ES, ECDH_ES_A128KW, ECDH_ES_A192KW, ECDH_ES_A256KW };

// JWE "enc" values. The three GCM cases come first.
enum class EncryptionAlgorithm { A128GCM, A192GCM, A256GCM, A128CBC_HS256, A192CBC_HS384, A256CBC_HS512 };

inline constexpr std::array<EcdhEsAlgorithm, 4> allEcdhEsAlgorithms = {
    EcdhEsAlgorithm::ECDH_ES, EcdhEsAlgorithm::ECDH_ES_A128KW, EcdhEsAlgorithm::ECDH_ES_A192KW,
    EcdhEsAlgorithm::ECDH_ES_A256KW};
inline constexpr std::array<EncryptionAlgorithm, 6> allEncryptionAlgorithms = {
    EncryptionAlgorithm::A128GCM,       EncryptionAlgorithm::A192GCM,       EncryptionAlgorithm::A256GCM,
    EncryptionAlgorithm::A128CBC_HS256, EncryptionAlgorithm::A192CBC_HS384, EncryptionAlgorithm::A256CBC_HS512};

inline constexpr EcdhEsAlgorithm defaultEcdhEsAlgorithm = EcdhEsAlgorithm::ECDH_ES_A256KW;
inline constexpr EncryptionAlgorithm defaultEncryptionAlgorithm = EncryptionAlgorithm::A256GCM;

// Exact, case-sensitive parsing of the header texts; any other text gives no value.
PELORA_EXPORT std::optional<EcdhEsAlgorithm> ecdhEsAlgorithmFromRawValue(std::string_view raw);
PELORA_EXPORT std::optional<EncryptionAlgorithm> encryptionAlgorithmFromRawValue(std::string_view raw);
PELORA_EXPORT std::string rawValue(EcdhEsAlgorithm alg);
PELORA_EXPORT std::string rawValue(EncryptionAlgorithm enc);

// Content-encryption key size in bits (128, 192, 256, 256, 384, 512).
PELORA_EXPORT std::size_t keySize(EncryptionAlgorithm enc);
PELORA_EXPORT bool isGcm(EncryptionAlgorithm enc);
// IV made when the caller gives none (12 for GCM, 16 for CBC) and tag length, in bytes.
PELORA_EXPORT std::size_t defaultIvSize(EncryptionAlgorithm enc);
PELORA_EXPORT std::size_t tagSize(EncryptionAlgorithm enc);
// Length of the Concat KDF output in bits: the CEK size for "ECDH-ES", the KEK size otherwise.
PELORA_EXPORT std::size_t keyDataLength(EcdhEsAlgorithm alg, EncryptionAlgorithm enc);
// Key-encryption key size in bytes of a key-wrapping agreement (0 for direct "ECDH-ES").
PELORA_EXPORT std::size_t kekSize(EcdhEsAlgorithm alg);

}  // namespace pelora
