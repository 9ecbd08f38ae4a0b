#pragma once

#include <cstddef>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/EcdhEsAlgorithm.h"

namespace pelora {

struct ContentEncryptionResult {
  Bytes ciphertext;
  Bytes tag;
};

// Authenticated encryption with one of the six "enc" algorithms (ECDHEESError::invalidKeySize for a CEK of the
// wrong length; JoseError when AES refuses, for example an empty GCM IV or a CBC IV that is not 16 bytes).
ContentEncryptionResult encryptContent(const Bytes& plaintext, const Bytes& cek, const Bytes& iv, const Bytes& aad,
                                       EncryptionAlgorithm enc);

// Decryption. AES-CBC-HMAC: the tag is checked (length, constant-time compare) before anything is decrypted, and every
// failure is ECDHEESError::decryptFail "Authentication tag validation fail". AES-GCM: the tag must be 16 bytes and
// the IV non-empty; any failure is JoseError.
Bytes decryptContent(const Bytes& ciphertext, const Bytes& cek, const Bytes& iv, const Bytes& tag, const Bytes& aad,
                     EncryptionAlgorithm enc);

void checkCekSize(const Bytes& cek, EncryptionAlgorithm enc);
void checkKekSize(const Bytes& kek, EcdhEsAlgorithm alg);

// RFC 3394 AES key wrap with the default IV. ECDHEESError::wrapKeyFail / unwrapKeyFail.
Bytes aesKeyWrap(const Bytes& kek, const Bytes& key);
Bytes aesKeyUnwrap(const Bytes& kek, const Bytes& wrappedKey);

// `count` bytes from the system's secure random source; JoseError if it fails (never zero-filled bytes).
Bytes secureRandomBytes(std::size_t count);

}  // namespace pelora
