/*
 * Builds and opens five-part JWE texts, parses three-part JWS texts and checks their signatures,
 * and checks certificate chains against a set of roots. Both encrypting routes end in seal();
 * direct encryption leaves the key part empty, while the RSA route puts a wrapped content key
 * there. The decrypting routes check the algorithms named in the header before any decryption.
 * parseCompactJws keeps the signing input as received, ready for verifyJwsSignature. Parsed
 * certificates and root stores are cached between calls, each cache under its own mutex.
 */
#include "PeloraLinquoSDK/jose/internal/CompactJose.h"

#include <openssl/rsa.h>

#include <deque>
#include <mutex>
#include <utility>

#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/ContentEncryption.h"
#include "PeloraLinquoSDK/jose/ECDHEESError.h"
#include "PeloraLinquoSDK/jose/JoseError.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"
#include "PeloraLinquoSDK/records/JsonLimits.h"

namespace pelora::jose_internal {

using json = nlohmann::json;

namespace {

// Empty parts are kept, so "a..b" gives "a", "" and "b", and the callers' part counts hold for an
// empty encrypted key. The parts are views into the text, which must outlive them.
std::vector<std::string_view> splitDots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

Bytes decodePart(std::string_view part, const char* what) {
  auto out = Base64Url::decode(part);
  if (!out) throw JoseError(std::string("compact serialization: ") + what + " is not base64url");
  return *out;
}

json headerObject(const Bytes& data) {
  json header = jsonlimits::parseOrDiscard(textView(data));
  if (header.is_discarded() || !header.is_object()) throw JoseError("protected header is not a JSON object");
  return header;
}

std::string seal(const std::string& headerB64, const Bytes& encryptedKey, ByteView payload, ByteView cek) {
  // A fresh IV for each message keeps equal payloads under one direct key from giving equal
  // ciphertext. The encoded header is authenticated too, so it must be the very string placed in
  // the output.
  const Bytes iv = pelora::publicRandomBytes(16);
  ContentEncryptionResult r = encryptContent(payload, cek, iv, byteView(headerB64), EncryptionAlgorithm::A128CBC_HS256);
  return headerB64 + "." + Base64Url::encode(encryptedKey) + "." + Base64Url::encode(iv) + "." +
         Base64Url::encode(r.ciphertext) + "." + Base64Url::encode(r.tag);
}

}  // namespace

std::string encryptDirA128CbcHs256(const json& header, ByteView payload, ByteView cek) {
  // The key is two 16-byte halves, one for the HMAC and one for AES.
  if (cek.size() != 32) throw JoseError("A128CBC-HS256 needs a 32-byte key");
  return seal(Base64Url::encode(header.dump()), Bytes{}, payload, cek);
}

SecretBytes decryptDirA128CbcHs256(std::string_view compact, ByteView cek) {
  if (cek.size() != 32) throw JoseError("A128CBC-HS256 needs a 32-byte key");
  auto parts = splitDots(compact);
  if (parts.size() != 5) throw JoseError("compact JWE must have five parts");
  json header = headerObject(decodePart(parts[0], "header"));
  // A missing or non-string member reads as empty, which fails the comparison below instead of
  // raising a JSON type error.
  auto text = [&](const char* name) {
    auto it = header.find(name);
    return it != header.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (text("alg") != "dir" || text("enc") != "A128CBC-HS256") throw JoseError("unexpected JWE algorithms");
  // zip would mean a compressed plaintext and crit names extensions a reader must understand;
  // neither is handled here, so both are refused.
  if (header.contains("zip") || header.contains("crit")) throw JoseError("unsupported JWE header member");
  if (!parts[1].empty()) throw JoseError("direct encryption carries no encrypted key");
  Bytes iv = decodePart(parts[2], "IV");
  Bytes ciphertext = decodePart(parts[3], "ciphertext");
  Bytes tag = decodePart(parts[4], "tag");
  if (iv.size() != 16) throw JoseError("IV must be 16 bytes");
  // The header part is authenticated exactly as received. Dumping the parsed header again could
  // change spacing or member order, and the tag would no longer match.
  return decryptContent(ciphertext, cek, iv, tag, byteView(parts[0]), EncryptionAlgorithm::A128CBC_HS256);
}

namespace {

// Out picks the memory of the result: plain Bytes for ciphertext, wiping SecretBytes for a
// decrypted key.
template <class Out>
Out rsaOaep256(bool encrypt, const SecKey& key, ByteView in) {
  // Encrypting takes only a public key and decrypting only a private one, so isPrivate() equal to
  // encrypt is the wrong half.
  if (key.type() != SecKey::Type::rsa || key.isPrivate() == encrypt) throw JoseError("RSA-OAEP-256 needs an RSA key");
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkeyOf(key), nullptr));
  size_t len = 0;
  auto op = encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
  if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1 ||
      op(ctx.get(), nullptr, &len, in.data(), in.size()) != 1) {
    clearErrors();
    throw JoseError("RSA-OAEP-256 failed");
  }
  // The call with a null output gave an upper bound and the next one sets the true length. With a
  // 2048-bit key, decrypting a 32-byte content key starts with 256 bytes and is cut to 32.
  Out out(len);
  if (op(ctx.get(), out.data(), &len, in.data(), in.size()) != 1) {
    clearErrors();
    throw JoseError("RSA-OAEP-256 failed");
  }
  out.resize(len);
  return out;
}

}  // namespace

Bytes rsaOaep256Encrypt(const SecKey& publicKey, ByteView plaintext) {
  return rsaOaep256<Bytes>(true, publicKey, plaintext);
}

SecretBytes rsaOaep256Decrypt(const SecKey& privateKey, ByteView ciphertext) {
  return rsaOaep256<SecretBytes>(false, privateKey, ciphertext);
}

std::string encryptRsaOaep256A128CbcHs256(ByteView payload, const SecKey& rsaPublicKey) {
  // Each message gets its own content key; only its RSA-wrapped form leaves this function.
  const SecretBytes cek = secureRandomBytes(32);
  const Bytes encryptedKey = rsaOaep256Encrypt(rsaPublicKey, cek);
  const json header = {{"alg", "RSA-OAEP-256"}, {"enc", "A128CBC-HS256"}};
  return seal(Base64Url::encode(header.dump()), encryptedKey, payload, cek);
}

SecretBytes decryptRsaOaep256A128CbcHs256(std::string_view compact, const SecKey& rsaPrivateKey) {
  auto parts = splitDots(compact);
  if (parts.size() != 5) throw JoseError("compact JWE must have five parts");
  json header = headerObject(decodePart(parts[0], "header"));
  auto text = [&](const char* name) {
    auto it = header.find(name);
    return it != header.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (text("alg") != "RSA-OAEP-256" || text("enc") != "A128CBC-HS256") throw JoseError("unexpected JWE algorithms");
  if (header.contains("zip") || header.contains("crit")) throw JoseError("unsupported JWE header member");
  const SecretBytes cek = rsaOaep256Decrypt(rsaPrivateKey, decodePart(parts[1], "encrypted key"));
  // OAEP can carry other lengths, so the unwrapped key is checked before use.
  if (cek.size() != 32) throw JoseError("content key must be 32 bytes");
  Bytes iv = decodePart(parts[2], "IV");
  if (iv.size() != 16) throw JoseError("IV must be 16 bytes");
  return decryptContent(decodePart(parts[3], "ciphertext"), cek, iv, decodePart(parts[4], "tag"), byteView(parts[0]),
                        EncryptionAlgorithm::A128CBC_HS256);
}

CompactJws parseCompactJws(const std::string& text) {
  auto parts = splitDots(text);
  if (parts.size() != 3) throw JoseError("compact JWS must have three parts");
  CompactJws out;
  out.header = headerObject(decodePart(parts[0], "header"));
  // No header extension is understood here, so one marked critical must be refused.
  if (out.header.contains("crit")) throw JoseError("unsupported critical JWS header member");
  out.payload = decodePart(parts[1], "payload");
  out.signature = decodePart(parts[2], "signature");
  // The signature covers the encoded header, the dot and the encoded payload. With parts of 10 and
  // 20 characters that is the first 31 characters of the text.
  out.signingInput = bytesOf(text.substr(0, parts[0].size() + 1 + parts[1].size()));
  return out;
}

bool verifyJwsSignature(const std::string& alg, const SecKey& key, const Bytes& signingInput, const Bytes& signature) {
  EVP_PKEY* pkey = pkeyOf(key);
  Bytes der;
  if (alg == "ES256") {
    // A JWS ES256 signature is r and s as two plain 32-byte numbers, while OpenSSL verifies the
    // DER form, so the steps below convert it.
    if (key.type() != SecKey::Type::ec || key.curve() != EcCurve::P256 || signature.size() != 64) return false;
    EcdsaSigPtr sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    // On success sig takes ownership of r and s, so they are freed by hand only on this failure
    // path; BN_free accepts null.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
      BN_free(r);
      BN_free(s);
      clearErrors();
      return false;
    }
    unsigned char* p = nullptr;
    int len = i2d_ECDSA_SIG(sig.get(), &p);
    if (len <= 0) {
      clearErrors();
      return false;
    }
    der.assign(p, p + len);
    OPENSSL_free(p);
  } else if (alg == "PS256") {
    if (key.type() != SecKey::Type::rsa || key.bitLength() < 2048) return false;
    der = signature;
  } else {
    // An algorithm other than these two, "none" included, fails verification.
    return false;
  }
  MdCtxPtr md(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  bool ok = md && EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, pkey) == 1;
  if (ok && alg == "PS256") {
    // PS256 fixes the salt length to that of the digest, 32 bytes, and uses SHA-256 for MGF1 too.
    // pctx belongs to md and is not freed separately.
    ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) == 1;
  }
  // A mismatch and an internal error both fail the comparison with 1, so callers see false for
  // either.
  ok = ok && EVP_DigestVerify(md.get(), der.data(), der.size(), signingInput.data(), signingInput.size()) == 1;
  clearErrors();
  return ok;
}

X509Ptr certificateFromBase64(std::string_view base64) {
  // An ACS sends the same chain with every challenge, and parsing a certificate costs more than checking it: each
  // one is parsed once and kept (a parsed certificate is only read afterwards, so it may be shared). Trust is still
  // decided on every check.
  constexpr std::size_t kKept = 16;
  static std::mutex mutex;
  static std::deque<std::pair<std::string, X509Ptr>> parsed;
  // Takes one more reference, so the cache and each caller free their own. Evicting an entry
  // leaves certificates already handed out valid.
  auto shared = [](::X509* cert) {
    X509_up_ref(cert);
    return X509Ptr(cert);
  };
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [text, cert] : parsed) {
      if (text == base64) return shared(cert.get());
    }
  }
  // Parsing runs without the lock, so two threads may parse the same new text at once and both
  // store it; a lookup takes the first match.
  auto der = Base64::decodeStrict(base64);
  if (!der || der->empty()) return nullptr;
  const unsigned char* p = der->data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der->size())));
  if (cert && p != der->data() + der->size()) cert.reset();
  clearErrors();
  if (!cert) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (parsed.size() >= kKept) parsed.pop_front();
  parsed.emplace_back(std::string(base64), shared(cert.get()));
  return cert;
}

std::optional<SecKey> publicKeyOfCertificate(::X509* certificate) {
  auto key = wrapKey(PkeyPtr(X509_get_pubkey(certificate)), false);
  clearErrors();
  return key;
}

namespace {

std::shared_ptr<X509_STORE> buildRootStore(const std::vector<Bytes>& roots) {
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (!store) return nullptr;
  for (const Bytes& der : roots) {
    const unsigned char* p = der.data();
    X509Ptr root(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // A root with trailing bytes or one that does not parse is left out, while a failure to add
    // one gives up the whole store. verifyChain returns false for a null store.
    if (root && p != der.data() + der.size()) root.reset();
    if (root && X509_STORE_add_cert(store.get(), root.get()) != 1) {
      clearErrors();
      return nullptr;
    }
  }
  clearErrors();
  return store;
}

}  // namespace

std::shared_ptr<X509_STORE> rootStoreFor(const std::vector<Bytes>& roots) {
  struct Entry {
    std::vector<Bytes> roots;
    std::shared_ptr<X509_STORE> store;
  };
  // A handful of directory servers at most; the oldest entry goes when a new list would make more.
  constexpr std::size_t kKept = 8;
  static std::mutex mutex;
  static std::vector<Entry> cache;
  // Held during the build as well, so threads asking for the same new list wait for one store.
  std::lock_guard<std::mutex> lock(mutex);
  for (const Entry& e : cache) {
    // The whole list is compared, so the same roots in another order count as a new entry. The
    // shared pointer keeps a store alive for its users after eviction.
    if (e.roots == roots) return e.store;
  }
  if (cache.size() >= kKept) cache.erase(cache.begin());
  cache.push_back({roots, buildRootStore(roots)});
  return cache.back().store;
}

bool verifyChain(const std::vector<X509Ptr>& chain, X509_STORE* roots) {
  if (chain.empty() || roots == nullptr) return false;
  using StackPtr = std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)>;
  // Frees the stack alone; the certificates in it remain owned by chain.
  StackPtr untrusted(sk_X509_new_null(), [](STACK_OF(X509)* s) { sk_X509_free(s); });
  if (!untrusted) return false;
  // chain[0] is the certificate being verified, so only the later ones are offered as
  // intermediates. They help build a path but are not trusted as roots.
  for (std::size_t i = 1; i < chain.size(); ++i) {
    if (!chain[i] || sk_X509_push(untrusted.get(), chain[i].get()) <= 0) return false;
  }
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  bool ok = chain[0] && ctx && X509_STORE_CTX_init(ctx.get(), roots, chain[0].get(), untrusted.get()) == 1 &&
            X509_verify_cert(ctx.get()) == 1;
  clearErrors();
  return ok;
}

}  // namespace pelora::jose_internal
