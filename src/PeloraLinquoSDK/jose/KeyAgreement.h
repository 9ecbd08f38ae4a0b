#pragma once

#include <cstddef>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/EcdhEsAlgorithm.h"
#include "PeloraLinquoSDK/jose/Jwk.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

enum class DigestAlgorithm { sha256, sha384, sha512 };

// ECDH shared secret Z of two keys on the same curve (ECDHEESError::deriveKeyFail "Private Key curve and Public Key
// curve are different" otherwise). bitLength < 1 returns Z whole, else Z cut to that many bits.
SecretBytes ecdhSharedSecret(const EcPrivateJwk& privateKey, const EcPublicJwk& publicKey, int bitLength);

// ECDH plus the Concat KDF (SHA-256) with an empty AlgorithmID, the raw apu/apv bytes, and keydatalen from alg/enc.
SecretBytes computeECDHESKey(EcdhEsAlgorithm alg, EncryptionAlgorithm enc, const EcPrivateJwk& privateKey,
                             const EcPublicJwk& publicKey, const Bytes& apu, const Bytes& apv);

// Single-step Concat KDF over Z and the already encoded otherInfo fields. keyDataLength in bits.
// Throws ECDHEESError::deriveKeyFail when counter, Z and otherInfo reach 65,536 bytes.
SecretBytes concatKDF(DigestAlgorithm digest, ByteView sharedSecret, std::size_t keyDataLength, ByteView algorithmID,
                      ByteView partyUInfo, ByteView partyVInfo, ByteView suppPubInfo, ByteView suppPrivInfo);

Bytes digest(ByteView data, DigestAlgorithm algorithm);
// The full HMAC (32, 48 or 64 bytes).
Bytes hmac(ByteView key, ByteView data, DigestAlgorithm algorithm);
// The first bitLength bits; the unused low bits of a partial last byte are cleared.
Bytes truncateBits(ByteView data, std::size_t bitLength);
// The same in place: the dropped bytes stay in the value's own (wiping) memory until it goes.
void truncateBitsInPlace(SecretBytes& data, std::size_t bitLength);

}  // namespace pelora
