#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/EcdhEsAlgorithm.h"
#include "PeloraLinquoSDK/jose/EcdhEsJweHeader.h"
#include "PeloraLinquoSDK/jose/Jwk.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

// Options of an encryption; an absent option takes its default.
struct PELORA_EXPORT JWEEncryptionOptions {
  std::optional<EcPrivateJwk> ephemeralKeyPair;  // the ephemeral key to use instead of a fresh one
  std::optional<SecretBytes> key;                // the CEK to wrap (key-wrapping agreements only)
  std::optional<Bytes> iv;                       // the IV instead of random bytes
  std::optional<Bytes> aad;                      // extra additional authenticated data
};

struct PELORA_EXPORT JWEEncryptionResult {
  EcdhEsJweHeader header;
  Bytes encryptedKey;
  Bytes iv;
  Bytes ciphertext;
  Bytes tag;
};

// JWE encryption and decryption for one recipient key.
class PELORA_EXPORT JWEEncryptor {
 public:
  virtual ~JWEEncryptor() = default;
  virtual JWEEncryptionResult encrypt(const Bytes& plaintext, const Jwk& key, const JSONWebEncryptionHeader& header,
                                      const JWEEncryptionOptions& options) const = 0;
  virtual Bytes decrypt(const Jwk& key, const JSONWebEncryptionHeader& header, const Bytes& encryptedKey,
                        const Bytes& iv, const Bytes& ciphertext, const Bytes& tag, const Bytes& aad) const = 0;
};

// JWE with ECDH-ES key agreement (direct or with AES key wrap), the six content encryptions and optional raw
// DEFLATE ("zip":"DEF"). Errors are thrown as ECDHEESError, JoseError or the JSON reader's error.
// The shared instance is made once and only read; any thread.
class PELORA_EXPORT EcdhEsEncryptor : public JWEEncryptor {
 public:
  using KeyAgreementCompute = std::function<SecretBytes(EcdhEsAlgorithm, EncryptionAlgorithm, const EcPrivateJwk&,
                                                        const EcPublicJwk&, const Bytes&, const Bytes&)>;
  // Random bytes, held as secrets.
  using GetRandomBytes = std::function<SecretBytes(std::size_t)>;
  // Random bytes that go out in the clear.
  using GetRandomIv = std::function<Bytes(std::size_t)>;
  using CreateECKeyPair = std::function<EcPrivateJwk(EcCurve)>;

  EcdhEsEncryptor();

  KeyAgreementCompute keyAgreementCompute;
  GetRandomBytes getRandomBytes;  // content encryption keys for key wrapping
  GetRandomIv getRandomIv;        // initialization vectors
  CreateECKeyPair createECKeyPair;

  static const EcdhEsEncryptor& shared();

  JWEEncryptionResult encrypt(const Bytes& plaintext, const Jwk& key, const JSONWebEncryptionHeader& header,
                              const JWEEncryptionOptions& options) const override;
  // The same for a plaintext read where it is (SecretBytes, text): no copy of it is made.
  JWEEncryptionResult encrypt(ByteView plaintext, const Jwk& key, const JSONWebEncryptionHeader& header,
                              const JWEEncryptionOptions& options) const;
  Bytes decrypt(const Jwk& key, const JSONWebEncryptionHeader& header, const Bytes& encryptedKey, const Bytes& iv,
                const Bytes& ciphertext, const Bytes& tag, const Bytes& aad) const override;

  // "alg" first, then "enc": ECDHEESError::unknownOrUnsupportedAlgorithm "alg: X" / "enc: X".
  static std::pair<EcdhEsAlgorithm, EncryptionAlgorithm> parseAlgorithms(const JSONWebEncryptionHeader& header);

  // Raw DEFLATE (no zlib header), for inputs of any size (compressionFailed if zlib refuses). Decompression stops
  // with decompressionFailed past maxDecompressedSize().
  static Bytes deflateCompress(ByteView data);
  static Bytes deflateDecompress(ByteView data);

  // Setting: the largest plaintext a "zip":"DEF" JWE may inflate to (1 MiB by default).
  static void setMaxDecompressedSize(std::size_t bytes);
  static std::size_t maxDecompressedSize();
};

}  // namespace pelora
