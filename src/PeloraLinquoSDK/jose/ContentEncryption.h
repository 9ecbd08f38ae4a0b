#pragma once

#include <cstddef>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/EcdhEsAlgorithm.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

struct ContentEncryptionResult {
  Bytes ciphertext;
  Bytes tag;
};

// Authenticated encryption with one of the six "enc" algorithms (ECDHEESError::invalidKeySize for a CEK of the
// wrong length; JoseError when AES refuses, for example an empty GCM IV or a CBC IV that is not 16 bytes).
ContentEncryptionResult encryptContent(ByteView plaintext, ByteView cek, ByteView iv, ByteView aad,
                                       EncryptionAlgorithm enc);

// Decryption. AES-CBC-HMAC: the tag is checked (length, constant-time compare) before anything is decrypted, and every
// failure is ECDHEESError::decryptFail "Authentication tag validation fail". AES-GCM: the tag must be 16 bytes and
// the IV non-empty; any failure is JoseError.
// The plaintext is held as a secret until the caller decides otherwise.
SecretBytes decryptContent(ByteView ciphertext, ByteView cek, ByteView iv, ByteView tag, ByteView aad,
                           EncryptionAlgorithm enc);
// The same written straight into a plaintext that is handed out as it is (no wiping copy in between); it is
// overwritten and emptied if decryption fails once it has started.
void decryptContentInto(ByteView ciphertext, ByteView cek, ByteView iv, ByteView tag, ByteView aad,
                        EncryptionAlgorithm enc, Bytes& plaintext);

void checkCekSize(ByteView cek, EncryptionAlgorithm enc);
void checkKekSize(ByteView kek, EcdhEsAlgorithm alg);

// RFC 3394 AES key wrap with the default IV. ECDHEESError::wrapKeyFail / unwrapKeyFail.
Bytes aesKeyWrap(ByteView kek, ByteView key);
SecretBytes aesKeyUnwrap(ByteView kek, ByteView wrappedKey);

// `count` bytes from the system's secure random source; JoseError if it fails (never zero-filled bytes). Held as a
// secret, since they may become a key.
SecretBytes secureRandomBytes(std::size_t count);
// Random bytes for values sent in the clear (IVs): cheaper per call than secureRandomBytes. Throws JoseError.
Bytes publicRandomBytes(std::size_t count);

}  // namespace pelora
