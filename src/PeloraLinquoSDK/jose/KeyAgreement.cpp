/*
 * Derives a symmetric key from one side's private EC key and the other side's public key, and
 * supplies the digest, HMAC and bit-cutting helpers. The raw shared secret and length-prefixed
 * context fields run through a counter-driven hash loop, whose output is cut to the wanted size.
 * Key lengths are counted in bits but buffers in bytes, so the conversions between them matter.
 * Secrets and derived keys are held in SecretBytes, context fields and digests in plain Bytes.
 */
#include "PeloraLinquoSDK/jose/KeyAgreement.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "PeloraLinquoSDK/jose/ECDHEESError.h"
#include "PeloraLinquoSDK/jose/JoseError.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora {
namespace {

// The fallback after the switch has to match the one in hashBits, so that name and size describe
// the same digest.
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

// concatKDF sizes its output from this number while the digest named by mdName writes into it. If
// the two disagreed, a longer digest would run past the buffer.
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

// Most significant byte first: 256 becomes 0, 0, 1, 0.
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
  // The text "abc" becomes 0, 0, 0, 3, 'a', 'b', 'c', and empty data becomes four zero bytes, so
  // an empty field is still present in the hash input.
  Bytes out;
  out.reserve(4 + data.size());
  appendUint32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace

SecretBytes ecdhSharedSecret(const EcPrivateJwk& privateKey, const EcPublicJwk& publicKey, int bitLength) {
  if (privateKey.crv() != publicKey.crv()) {
    throw ECDHEESError::deriveKeyFail("Private Key curve and Public Key curve are different");
  }
  SecKey pub = publicKey.toSecKey();
  SecKey priv = privateKey.toSecKey();
  // A key of our own making with a peer point known from its JWK takes the short road.
  const auto& mine = *priv.impl();
  const auto& theirs = *pub.impl();
  // The first branch needs both our EC_KEY handle and the peer's encoded point; if either is
  // absent, the general call on the two pkey handles runs.
  SecretBytes z = mine.ecKey && !theirs.point.empty()
                      ? jose_internal::ephemeralEcdh(mine.ecKey, privateKey.crv(), theirs)
                      : jose_internal::ecdh(mine.pkey, theirs.pkey);
  // Both branches report failure as an empty result. Without this check the KDF would go on and
  // hash only the counter and the public context.
  if (z.empty()) throw ECDHEESError::deriveKeyFail("Derive Key Fail");
  if (bitLength >= 1) truncateBitsInPlace(z, static_cast<std::size_t>(bitLength));
  return z;
}

SecretBytes computeECDHESKey(EcdhEsAlgorithm alg, EncryptionAlgorithm enc, const EcPrivateJwk& privateKey,
                             const EcPublicJwk& publicKey, const Bytes& apu, const Bytes& apv) {
  // A bit length of 0 keeps the secret whole, as the KDF input needs it.
  const SecretBytes z = ecdhSharedSecret(privateKey, publicKey, 0);
  const std::size_t keydatalen = keyDataLength(alg, enc);
  Bytes suppPub;
  appendUint32(suppPub, static_cast<std::uint32_t>(keydatalen));
  // AlgorithmID is an empty field (length 0); the peers of this kit derive the same way.
  const Bytes emptyAlgorithmID{0, 0, 0, 0};
  // The public info is the bare 32-bit key length in bits, and the empty private info adds no
  // bytes at all, not even a length.
  return concatKDF(DigestAlgorithm::sha256, z, keydatalen, emptyAlgorithmID, lengthPrefixed(apu), lengthPrefixed(apv),
                   suppPub, ByteView{});
}

SecretBytes concatKDF(DigestAlgorithm digestAlgorithm, ByteView sharedSecret, std::size_t keyDataLength,
                      ByteView algorithmID, ByteView partyUInfo, ByteView partyVInfo, ByteView suppPubInfo,
                      ByteView suppPrivInfo) {
  if (keyDataLength == 0) return {};
  const std::size_t hashlen = hashBits(digestAlgorithm);
  // Rounds up to whole digests. With SHA-256, 256 bits take 511 / 256 = 1 round and 384 bits take
  // 639 / 256 = 2.
  const std::size_t reps = (keyDataLength + hashlen - 1) / hashlen;
  const std::size_t zoLength = sharedSecret.size() + algorithmID.size() + partyUInfo.size() + partyVInfo.size() +
                               suppPubInfo.size() + suppPrivInfo.size();
  // The 4 is the counter. A zoLength of 65,531 still passes and 65,532 is refused.
  if (4 + zoLength >= 65536) throw ECDHEESError::deriveKeyFail(kMaxInputReason);

  SecretBytes input;
  // Reserving the full size keeps the secret from being copied again as the buffer grows. The
  // first four bytes are set aside for the counter.
  input.reserve(4 + zoLength);
  input.resize(4);
  // The order is part of the result: both sides must join the same fields in this sequence to get
  // the same key.
  for (ByteView part : {sharedSecret, algorithmID, partyUInfo, partyVInfo, suppPubInfo, suppPrivInfo}) {
    input.insert(input.end(), part.begin(), part.end());
  }
  // Every digest block is written straight into the output, so the last one is cut in place and no block of key
  // bytes is ever released outside wiping memory.
  SecretBytes out(reps * hashlen / 8);
  // The counter starts at 1, and between rounds only these four bytes of the input change.
  for (std::size_t i = 1; i <= reps; ++i) {
    input[0] = static_cast<std::uint8_t>(i >> 24);
    input[1] = static_cast<std::uint8_t>(i >> 16);
    input[2] = static_cast<std::uint8_t>(i >> 8);
    input[3] = static_cast<std::uint8_t>(i);
    unsigned int mdLen = 0;
    // Round 2 with SHA-256 writes at offset 1 * 256 / 8 = 32, right behind the first block.
    if (EVP_Digest(input.data(), input.size(), out.data() + (i - 1) * hashlen / 8, &mdLen, mdOf(digestAlgorithm),
                   nullptr) != 1) {
      // Empties OpenSSL's error queue so that a later call does not pick up this failure.
      jose_internal::clearErrors();
      throw ECDHEESError::deriveKeyFail("Derive Key Fail");
    }
  }
  // For 384 bits from two SHA-256 rounds, the 64 bytes are cut to 48.
  truncateBitsInPlace(out, keyDataLength);
  return out;
}

Bytes digest(ByteView data, DigestAlgorithm algorithm) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, mdOf(algorithm), nullptr) != 1) {
    jose_internal::clearErrors();
    throw JoseError("digest failed");
  }
  return Bytes(md, md + len);
}

Bytes hmac(ByteView key, ByteView data, DigestAlgorithm algorithm) {
  // Starts at the largest digest size, and is then cut to the length fastHmac reports.
  Bytes out(EVP_MAX_MD_SIZE);
  size_t len = 0;
  if (!jose_internal::fastHmac(mdName(algorithm), key.data(), key.size(), data.data(), data.size(), out.data(), &len)) {
    throw JoseError("HMAC failed");
  }
  out.resize(len);
  return out;
}

Bytes truncateBits(ByteView data, std::size_t bitLength) {
  // Asking for as many bits as there are, or more, returns the data unchanged; nothing is padded.
  if (bitLength >= 8 * data.size()) return Bytes(data.begin(), data.end());
  Bytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>((bitLength + 7) / 8));
  // Keeps the high bits of the last byte. Cutting FF FF to 12 bits leaves two bytes and the mask
  // F0, giving FF F0. With a length of 0 this is skipped, so back() is not called on an empty
  // value.
  if (bitLength % 8 != 0) out.back() &= static_cast<std::uint8_t>(~(0xFFu >> (bitLength % 8)));
  return out;
}

void truncateBitsInPlace(SecretBytes& data, std::size_t bitLength) {
  if (bitLength >= 8 * data.size()) return;
  data.resize((bitLength + 7) / 8);
  // For 521 bits of a 66-byte value all 66 bytes stay, and the mask 80 keeps one bit of the last.
  if (bitLength % 8 != 0) data.back() &= static_cast<std::uint8_t>(~(0xFFu >> (bitLength % 8)));
}

}  // namespace pelora
