#include "PeloraLinquoSDK/jose/KeyAgreement.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "PeloraLinquoSDK/jose/ECDHEESError.h"
#include "PeloraLinquoSDK/jose/JoseError.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora {
namespace {

const char* mdName(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::sha256:
      return "SHA256";
    case DigestAlgorithm::sha384:
      return "SHA384";
    case DigestAlgorithm::sha512:
      return "SHA512";
  }
  return "SHA256";
}

const EVP_MD* mdOf(DigestAlgorithm algorithm) { return jose_internal::fetchedDigest(mdName(algorithm)); }

std::size_t hashBits(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::sha256:
      return 256;
    case DigestAlgorithm::sha384:
      return 384;
    case DigestAlgorithm::sha512:
      return 512;
  }
  return 256;
}

void appendUint32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

const char* kMaxInputReason = "Derivation parameter (couter + Z + otherInfor) is more than max HASH input length";

// A length-prefixed field; a length that does not fit in 32 bits can't be encoded.
Bytes lengthPrefixed(const Bytes& data) {
  if (data.size() > 0xFFFFFFFFull) throw ECDHEESError::deriveKeyFail(kMaxInputReason);
  Bytes out;
  out.reserve(4 + data.size());
  appendUint32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace

Bytes ecdhSharedSecret(const EcPrivateJwk& privateKey, const EcPublicJwk& publicKey, int bitLength) {
  if (privateKey.crv() != publicKey.crv()) {
    throw ECDHEESError::deriveKeyFail("Private Key curve and Public Key curve are different");
  }
  SecKey pub = publicKey.toSecKey();
  SecKey priv = privateKey.toSecKey();
  Bytes z = jose_internal::ecdh(jose_internal::pkeyOf(priv), jose_internal::pkeyOf(pub));
  if (z.empty()) throw ECDHEESError::deriveKeyFail("Derive Key Fail");
  if (bitLength < 1) return z;
  Bytes out = truncateBits(z, static_cast<std::size_t>(bitLength));
  cleanseBytes(z);
  return out;
}

Bytes computeECDHESKey(EcdhEsAlgorithm alg, EncryptionAlgorithm enc, const EcPrivateJwk& privateKey,
                       const EcPublicJwk& publicKey, const Bytes& apu, const Bytes& apv) {
  Bytes z = ecdhSharedSecret(privateKey, publicKey, 0);
  const std::size_t keydatalen = keyDataLength(alg, enc);
  Bytes suppPub;
  appendUint32(suppPub, static_cast<std::uint32_t>(keydatalen));
  try {
    // AlgorithmID is an empty field (length 0); the peers of this kit derive the same way.
    Bytes out = concatKDF(DigestAlgorithm::sha256, z, keydatalen, Bytes{0, 0, 0, 0}, lengthPrefixed(apu),
                          lengthPrefixed(apv), suppPub, Bytes{});
    cleanseBytes(z);
    return out;
  } catch (...) {
    cleanseBytes(z);
    throw;
  }
}

Bytes concatKDF(DigestAlgorithm digestAlgorithm, const Bytes& sharedSecret, std::size_t keyDataLength,
                const Bytes& algorithmID, const Bytes& partyUInfo, const Bytes& partyVInfo, const Bytes& suppPubInfo,
                const Bytes& suppPrivInfo) {
  if (keyDataLength == 0) return {};
  const std::size_t hashlen = hashBits(digestAlgorithm);
  const std::size_t reps = (keyDataLength + hashlen - 1) / hashlen;
  const std::size_t zoLength = sharedSecret.size() + algorithmID.size() + partyUInfo.size() + partyVInfo.size() +
                               suppPubInfo.size() + suppPrivInfo.size();
  if (4 + zoLength >= 65536) throw ECDHEESError::deriveKeyFail(kMaxInputReason);

  Bytes input;
  input.reserve(4 + zoLength);
  appendUint32(input, 0);
  for (const Bytes* part : {&sharedSecret, &algorithmID, &partyUInfo, &partyVInfo, &suppPubInfo, &suppPrivInfo}) {
    input.insert(input.end(), part->begin(), part->end());
  }
  Bytes out;
  out.reserve(reps * hashlen / 8);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  for (std::size_t i = 1; i <= reps; ++i) {
    input[0] = static_cast<std::uint8_t>(i >> 24);
    input[1] = static_cast<std::uint8_t>(i >> 16);
    input[2] = static_cast<std::uint8_t>(i >> 8);
    input[3] = static_cast<std::uint8_t>(i);
    if (EVP_Digest(input.data(), input.size(), md, &mdLen, mdOf(digestAlgorithm), nullptr) != 1) {
      cleanseBytes(input);
      cleanseBytes(out);
      jose_internal::clearErrors();
      throw ECDHEESError::deriveKeyFail("Derive Key Fail");
    }
    Bytes block(md, md + mdLen);
    if (i == reps && keyDataLength % hashlen != 0) block = truncateBits(block, keyDataLength % hashlen);
    out.insert(out.end(), block.begin(), block.end());
    cleanseBytes(block);
  }
  OPENSSL_cleanse(md, sizeof md);
  cleanseBytes(input);
  return out;
}

Bytes digest(const Bytes& data, DigestAlgorithm algorithm) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, mdOf(algorithm), nullptr) != 1) {
    jose_internal::clearErrors();
    throw JoseError("digest failed");
  }
  return Bytes(md, md + len);
}

Bytes hmac(const Bytes& key, const Bytes& data, DigestAlgorithm algorithm) {
  unsigned char md[EVP_MAX_MD_SIZE];
  size_t len = 0;
  if (!jose_internal::fastHmac(mdName(algorithm), key.data(), key.size(), data.data(), data.size(), md, &len)) {
    throw JoseError("HMAC failed");
  }
  Bytes out(md, md + len);
  OPENSSL_cleanse(md, sizeof md);
  return out;
}

Bytes truncateBits(const Bytes& data, std::size_t bitLength) {
  if (bitLength >= 8 * data.size()) return data;
  if (bitLength % 8 == 0) return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(bitLength / 8));
  Bytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(bitLength / 8 + 1));
  out.back() &= static_cast<std::uint8_t>(~(0xFFu >> (bitLength % 8)));
  return out;
}

}  // namespace pelora
