/*
 * Encrypts and decrypts content with AES-GCM or AES-CBC plus HMAC, wraps and unwraps keys with
 * AES, and draws random bytes. Content calls first check the key size against the algorithm, then
 * branch: GCM uses the whole key, while CBC splits it into a MAC half and an encryption half. CBC
 * encrypts before it computes the tag, and on decryption verifies the tag before it decrypts.
 * Output types are template parameters, so one routine fills either plain Bytes or SecretBytes.
 * OpenSSL contexts are made per call.
 */
#include "PeloraLinquoSDK/jose/ContentEncryption.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "PeloraLinquoSDK/jose/ECDHEESError.h"
#include "PeloraLinquoSDK/jose/JoseError.h"
#include "PeloraLinquoSDK/jose/KeyAgreement.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"
#include "PeloraLinquoSDK/jose/internal/SpareBuffers.h"

namespace pelora {

using jose_internal::CipherCtxPtr;

namespace {

// Shared by the CBC refusals for a wrong tag length, a wrong tag and bad padding, so that the
// message can't tell them apart.
const char* kTagFail = "Authentication tag validation fail";

// Any size other than 16 or 24 falls to AES-256, which reads 32 key bytes, so the key size must be
// checked before this is called. Both content paths do so through checkCekSize.
const EVP_CIPHER* gcmCipher(std::size_t keyBytes) {
  switch (keyBytes) {
    case 16:
      return jose_internal::fetchedCipher("AES-128-GCM");
    case 24:
      return jose_internal::fetchedCipher("AES-192-GCM");
    default:
      return jose_internal::fetchedCipher("AES-256-GCM");
  }
}

// The size here is that of the encryption half, not of the whole key: a 32-byte key for
// A128CBC-HS256 arrives as 16 and selects AES-128.
const EVP_CIPHER* cbcCipher(std::size_t keyBytes) {
  switch (keyBytes) {
    case 16:
      return jose_internal::fetchedCipher("AES-128-CBC");
    case 24:
      return jose_internal::fetchedCipher("AES-192-CBC");
    default:
      return jose_internal::fetchedCipher("AES-256-CBC");
  }
}

DigestAlgorithm cbcDigest(EncryptionAlgorithm enc) {
  switch (enc) {
    case EncryptionAlgorithm::A192CBC_HS384:
      return DigestAlgorithm::sha384;
    case EncryptionAlgorithm::A256CBC_HS512:
      return DigestAlgorithm::sha512;
    default:
      return DigestAlgorithm::sha256;
  }
}

// OpenSSL takes lengths as int. The 64 bytes of slack keep the casts in range and leave room for a
// padding block on top of the input.
bool fitsInt(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX) - 64; }

[[noreturn]] void aesFailure(const char* what) {
  jose_internal::clearErrors();
  throw JoseError(what);
}

// The tag of AES-CBC-HMAC: the leading half of HMAC(MAC_KEY, AAD || IV || E || AL).
// The pieces are fed to the MAC in turn: no joined copy of the (possibly large) ciphertext is made.
Bytes cbcHmacTag(EncryptionAlgorithm enc, ByteView macKey, ByteView aad, ByteView iv, ByteView e) {
  std::uint8_t al[8];
  const std::uint64_t bits = static_cast<std::uint64_t>(aad.size()) * 8;
  // AL is the AAD length in bits as a 64-bit big-endian number: 20 bytes of AAD are 160 bits, so
  // seven zero bytes and then A0.
  for (int i = 0; i < 8; ++i) al[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  const char* digest = cbcDigest(enc) == DigestAlgorithm::sha512   ? "SHA512"
                       : cbcDigest(enc) == DigestAlgorithm::sha384 ? "SHA384"
                                                                   : "SHA256";
  unsigned char m[EVP_MAX_MD_SIZE];
  size_t len = 0;
  // The length test makes sure the copy below takes only bytes that the MAC really wrote.
  if (!jose_internal::fastHmac(digest, macKey.data(), macKey.size(), {aad, iv, e, ByteView(al, sizeof al)}, m, &len) ||
      len < tagSize(enc)) {
    // The buffer holds the full HMAC, of which only the leading part is ever returned, so it is
    // wiped on both ways out.
    OPENSSL_cleanse(m, sizeof m);
    throw JoseError("HMAC failed");
  }
  Bytes tag(m, m + tagSize(enc));
  OPENSSL_cleanse(m, sizeof m);
  return tag;
}

// The two halves of an AES-CBC-HMAC key, seen in place.
struct SplitKey {
  ByteView macKey, encKey;
};

// The MAC key comes first and the encryption key second; swapping them would break
// interoperability. For a 32-byte key they are bytes 0-15 and 16-31. Both are views, so cek must
// outlive the result.
SplitKey split(ByteView cek) { return SplitKey{cek.first(cek.size() / 2), cek.subspan(cek.size() / 2)}; }

ContentEncryptionResult gcmEncrypt(ByteView plaintext, ByteView key, ByteView iv, ByteView aad) {
  if (iv.empty()) throw JoseError("AES-GCM needs a non-empty IV");
  if (!fitsInt(plaintext.size()) || !fitsInt(aad.size()) || !fitsInt(iv.size())) aesFailure("AES-GCM input too long");
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  ContentEncryptionResult out;
  // GCM adds no padding, so the ciphertext is exactly as long as the plaintext and the buffer is
  // not resized afterwards.
  out.ciphertext = jose_internal::takeBuffer(plaintext.size());
  out.tag.resize(16);
  // The order matters: choose the cipher, set the IV length, and only then give key and IV,
  // because the IV would otherwise be read with the default length of 12 bytes. AAD is fed with a
  // null output pointer and must precede the plaintext. The tag can be read only after the final
  // call.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), gcmCipher(key.size()), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) != 1 ||
      (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) ||
      (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), out.ciphertext.data(), &len, plaintext.data(),
                                               static_cast<int>(plaintext.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), out.ciphertext.data() + out.ciphertext.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.tag.data()) != 1) {
    aesFailure("AES-GCM encryption failed");
  }
  return out;
}

// Overwrites and empties a plaintext buffer when its decryption fails: a plain Bytes output would otherwise keep
// whatever was decrypted before the failure showed.
template <class Out>
void discard(Out& out) noexcept {
  // The wipe covers size() bytes, so it has to run before clear.
  if (!out.empty()) OPENSSL_cleanse(out.data(), out.size());
  out.clear();
}

// Decrypts into `out` and then checks the tag, so the contents of `out` count only when this
// returns normally. Each failure after the resize empties `out` before throwing.
template <class Out>
void gcmDecrypt(ByteView ciphertext, ByteView key, ByteView iv, ByteView tag, ByteView aad, Out& out) {
  // A shorter tag would be accepted by the cipher and weaken the check.
  if (tag.size() != 16) throw JoseError("AES-GCM tag must be 16 bytes");
  if (iv.empty()) throw JoseError("AES-GCM needs a non-empty IV");
  if (!fitsInt(ciphertext.size()) || !fitsInt(aad.size()) || !fitsInt(iv.size())) aesFailure("AES-GCM input too long");
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  out.resize(ciphertext.size());
  unsigned char tagCopy[16];
  // EVP_CIPHER_CTX_ctrl takes a non-const pointer, hence the copy. The size check above guarantees
  // that the tag fits it exactly.
  std::copy(tag.begin(), tag.end(), tagCopy);
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), gcmCipher(key.size()), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) != 1 ||
      (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) ||
      (!ciphertext.empty() &&
       EVP_DecryptUpdate(ctx.get(), out.data(), &len, ciphertext.data(), static_cast<int>(ciphertext.size())) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tagCopy) != 1) {
    discard(out);
    aesFailure("AES-GCM decryption failed");
  }
  // This call compares the tag. Until it succeeds, the bytes already written to `out` are
  // unauthenticated.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + out.size(), &len) != 1) {
    discard(out);
    aesFailure("AES-GCM authentication tag mismatch");
  }
}

// AES-CBC with PKCS#7 padding; false on any failure.
template <class Out>
bool cbc(bool encrypt, ByteView key, ByteView iv, ByteView in, Out& out) {
  // The cipher reads 16 IV bytes from a bare pointer, so a shorter IV would be read past its end.
  if (iv.size() != 16 || !fitsInt(in.size())) return false;
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), cbcCipher(key.size()), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
    return false;
  }
  // Room for the padding block; a buffer that already holds enough (a kept one) is not written over first.
  if (out.size() < in.size() + 16) out.resize(in.size() + 16);
  int len1 = 0, len2 = 0;
  // Encrypting 20 bytes writes 16 in the update and 16 in the final call, 32 in all. A full
  // 16-byte input also gives 32, as PKCS#7 adds a whole block, which is why the buffer needs 16
  // spare bytes.
  if ((!in.empty() && EVP_CipherUpdate(ctx.get(), out.data(), &len1, in.data(), static_cast<int>(in.size())) != 1) ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + len1, &len2) != 1) {
    discard(out);
    return false;
  }
  // Cuts the buffer to what was written, which also drops any excess length of a reused buffer.
  out.resize(static_cast<std::size_t>(len1 + len2));
  return true;
}

}  // namespace

// keySize counts bits and the key is measured in bytes, hence the factor of eight.
void checkCekSize(ByteView cek, EncryptionAlgorithm enc) {
  if (cek.size() * 8 != keySize(enc)) throw ECDHEESError(ECDHEESError::Code::invalidKeySize);
}

// ECDH_ES is refused whatever the size, since direct agreement has no key to wrap with. Unlike
// keySize, kekSize is compared in bytes.
void checkKekSize(ByteView kek, EcdhEsAlgorithm alg) {
  if (alg == EcdhEsAlgorithm::ECDH_ES || kek.size() != kekSize(alg)) {
    throw ECDHEESError(ECDHEESError::Code::invalidKeySize);
  }
}

ContentEncryptionResult encryptContent(ByteView plaintext, ByteView cek, ByteView iv, ByteView aad,
                                       EncryptionAlgorithm enc) {
  checkCekSize(cek, enc);
  if (isGcm(enc)) return gcmEncrypt(plaintext, cek, iv, aad);
  SplitKey keys = split(cek);
  ContentEncryptionResult out;
  out.ciphertext = jose_internal::takeBuffer(plaintext.size() + 16);
  if (!cbc(true, keys.encKey, iv, plaintext, out.ciphertext)) aesFailure("AES-CBC encryption failed");
  // The MAC covers the finished ciphertext, so this has to follow cbc, which sets its final
  // length.
  out.tag = cbcHmacTag(enc, keys.macKey, aad, iv, out.ciphertext);
  return out;
}

namespace {

template <class Out>
void decryptInto(ByteView ciphertext, ByteView cek, ByteView iv, ByteView tag, ByteView aad, EncryptionAlgorithm enc,
                 Out& plaintext) {
  checkCekSize(cek, enc);
  // The two branches fail with different types: GCM throws JoseError, while CBC tag and padding
  // failures throw ECDHEESError.
  if (isGcm(enc)) return gcmDecrypt(ciphertext, cek, iv, tag, aad, plaintext);
  // The tag is checked before anything is decrypted, and every failure looks the same, so a padding error can't be
  // told apart from a wrong tag.
  SplitKey keys = split(cek);
  // CRYPTO_memcmp reads tag.size() bytes from both sides, so the lengths must be known to match
  // first.
  if (tag.size() != tagSize(enc)) throw ECDHEESError::decryptFail(kTagFail);
  Bytes expected = cbcHmacTag(enc, keys.macKey, aad, iv, ciphertext);
  // The comparison takes the same time wherever the first difference lies, so timing does not
  // reveal how much of a tag was right.
  if (CRYPTO_memcmp(expected.data(), tag.data(), tag.size()) != 0) throw ECDHEESError::decryptFail(kTagFail);
  if (!cbc(false, keys.encKey, iv, ciphertext, plaintext)) {
    jose_internal::clearErrors();
    throw ECDHEESError::decryptFail(kTagFail);
  }
}

}  // namespace

SecretBytes decryptContent(ByteView ciphertext, ByteView cek, ByteView iv, ByteView tag, ByteView aad,
                           EncryptionAlgorithm enc) {
  SecretBytes plaintext;
  decryptInto(ciphertext, cek, iv, tag, aad, enc, plaintext);
  return plaintext;
}

// Takes the caller's buffer so that its memory can be reused. A failed key-size or CBC tag check
// throws before the buffer is touched, so earlier contents may still be in it after an exception.
void decryptContentInto(ByteView ciphertext, ByteView cek, ByteView iv, ByteView tag, ByteView aad,
                        EncryptionAlgorithm enc, Bytes& plaintext) {
  decryptInto(ciphertext, cek, iv, tag, aad, enc, plaintext);
}

namespace {

// Unlike the content ciphers there is no fallback here: an unknown key size gives null, which
// wrapOp reports as failure.
const EVP_CIPHER* wrapCipher(std::size_t kekBytes) {
  switch (kekBytes) {
    case 16:
      return EVP_aes_128_wrap();
    case 24:
      return EVP_aes_192_wrap();
    case 32:
      return EVP_aes_256_wrap();
    default:
      return nullptr;
  }
}

template <class Out>
bool wrapOp(bool wrap, ByteView kek, ByteView in, Out& out) {
  const EVP_CIPHER* cipher = wrapCipher(kek.size());
  if (!cipher || !fitsInt(in.size())) return false;
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  // OpenSSL refuses the wrap ciphers through EVP unless this flag is set before the init call.
  EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  // A null IV selects the default initial value A6A6A6A6A6A6A6A6.
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, kek.data(), nullptr, wrap ? 1 : 0) != 1) return false;
  // Wrapping grows the input by 8 bytes and unwrapping shrinks it by 8, so 16 extra bytes are
  // enough for both.
  out.assign(in.size() + 16, 0);
  int len1 = 0, len2 = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &len1, in.data(), static_cast<int>(in.size())) <= 0 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + len1, &len2) <= 0) {
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(len1 + len2));
  return true;
}

}  // namespace

// AES key wrap works on 8-byte blocks and needs at least two, so a 16-byte key is the smallest
// accepted and becomes 24 bytes. The size test at the end confirms that growth.
Bytes aesKeyWrap(ByteView kek, ByteView key) {
  Bytes out;
  if (key.size() < 16 || key.size() % 8 != 0 || !wrapOp(true, kek, key, out) || out.size() != key.size() + 8) {
    jose_internal::clearErrors();
    throw ECDHEESError(ECDHEESError::Code::wrapKeyFail);
  }
  return out;
}

SecretBytes aesKeyUnwrap(ByteView kek, ByteView wrappedKey) {
  SecretBytes out;
  if (wrappedKey.size() < 8) throw ECDHEESError(ECDHEESError::Code::unwrapKeyFail);
  // The smallest valid input is 24 bytes, a 16-byte key plus the 8-byte integrity block. A wrong
  // kek fails the integrity check inside wrapOp and gives the same error as a bad length.
  if (wrappedKey.size() < 24 || wrappedKey.size() % 8 != 0 || !wrapOp(false, kek, wrappedKey, out) ||
      out.size() != wrappedKey.size() - 8) {
    jose_internal::clearErrors();
    throw ECDHEESError(ECDHEESError::Code::unwrapKeyFail);
  }
  return out;
}

// Returns plain Bytes, so secret values belong in secureRandomBytes. A count of zero gives an
// empty result without using the random source.
Bytes publicRandomBytes(std::size_t count) {
  Bytes out(count);
  if (count != 0 && !jose_internal::publicRandomBytes(out.data(), count)) throw JoseError("secure random source failed");
  return out;
}

SecretBytes secureRandomBytes(std::size_t count) {
  SecretBytes out(count);
  if (count == 0) return out;
  // RAND_bytes takes an int, so a larger count is refused before the cast could change it.
  if (count > static_cast<std::size_t>(INT_MAX) || RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    jose_internal::clearErrors();
    throw JoseError("secure random source failed");
  }
  return out;
}

}  // namespace pelora
