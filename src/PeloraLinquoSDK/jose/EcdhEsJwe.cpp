/*
 * Holds the five parts of a JWE plus any additional authenticated data, and moves between
 * plaintext, parts and compact text. The public encrypting constructors narrow their key and
 * header arguments step by step until encryptWith calls the shared EcdhEsEncryptor. Parsing goes
 * through fromCompactText, which only decodes and reads the header; nothing is verified until
 * decrypt hands the stored parts to the same encryptor. A freshly generated EC key pair for
 * callers and for the encryptor's default comes from here too.
 */
#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"

#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/ECDHEESError.h"
#include "PeloraLinquoSDK/jose/JoseError.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"
#include "PeloraLinquoSDK/jose/internal/SpareBuffers.h"

namespace pelora {

using json = nlohmann::json;

namespace {

EcdhEsJweHeader headerFromDictionary(const nlohmann::json& headerDic) {
  json filled = headerDic;
  // Only absent members get a default. An "alg" that is present but not text stays as it is, and
  // fromParameters refuses it, as it does anything that isn't an object.
  if (filled.is_object()) {
    if (!filled.contains("alg")) filled["alg"] = rawValue(defaultEcdhEsAlgorithm);
    if (!filled.contains("enc")) filled["enc"] = rawValue(defaultEncryptionAlgorithm);
  }
  return EcdhEsJweHeader::fromParameters(filled);
}

Bytes utf8Of(const std::string& text) {
  // Checked before the JSON reader sees the text, so bad UTF-8 is reported as invalidJWK.
  if (!jose_internal::isValidUtf8(text)) throw ECDHEESError::invalidJWK("unexpected jwk json data");
  return bytesOf(text);
}

}  // namespace

EcdhEsJwe::EcdhEsJwe(EcdhEsJweHeader header, Bytes encryptedKey, Bytes iv, Bytes ciphertext, Bytes tag, Bytes aad)
    : header_(std::move(header)),
      encryptedKey_(std::move(encryptedKey)),
      iv_(std::move(iv)),
      ciphertext_(std::move(ciphertext)),
      tag_(std::move(tag)),
      aad_(std::move(aad)) {}

// A large ciphertext's memory is kept for the next JWE: see SpareBuffers.h.
EcdhEsJwe::~EcdhEsJwe() { jose_internal::giveBackBuffer(ciphertext_); }

// The header kept is the one the encryptor returns, not the caller's, since an "epk" may have been
// added to it. The additional data isn't part of the result, so it is taken from the options
// again: decrypt needs the same bytes or the tag won't match.
EcdhEsJwe EcdhEsJwe::encryptWith(ByteView plaintext, const EcPublicJwk& pubKey, const JSONWebEncryptionHeader& header,
                                 const JWEEncryptionOptions& options) {
  JWEEncryptionResult r = EcdhEsEncryptor::shared().encrypt(plaintext, pubKey, header, options);
  return EcdhEsJwe(std::move(r.header), std::move(r.encryptedKey), std::move(r.iv), std::move(r.ciphertext),
                   std::move(r.tag), options.aad.value_or(Bytes{}));
}

EcdhEsJwe::EcdhEsJwe(ByteView plaintext, const EcPublicJwk& pubKey, const JSONWebEncryptionHeader& header,
                     const JWEEncryptionOptions& options)
    : EcdhEsJwe(encryptWith(plaintext, pubKey, header, options)) {}

EcdhEsJwe::EcdhEsJwe(ByteView plaintext, const EcPublicJwk& pubKey, const nlohmann::json& headerDic,
                     const JWEEncryptionOptions& options)
    : EcdhEsJwe(encryptWith(plaintext, pubKey, headerFromDictionary(headerDic), options)) {}

EcdhEsJwe::EcdhEsJwe(const Bytes& plaintext, const Bytes& pubKeyJwkJson, const JSONWebEncryptionHeader& header,
                     const JWEEncryptionOptions& options)
    : EcdhEsJwe(plaintext, EcPublicJwk::fromJson(pubKeyJwkJson), header, options) {}

// The text becomes bytes, which picks the overload above; that one reads the key and passes on to
// the ByteView constructor.
EcdhEsJwe::EcdhEsJwe(const Bytes& plaintext, const std::string& pubKeyJwkJson, const JSONWebEncryptionHeader& header,
                     const JWEEncryptionOptions& options)
    : EcdhEsJwe(plaintext, utf8Of(pubKeyJwkJson), header, options) {}

EcdhEsJwe::EcdhEsJwe(const Bytes& plaintext, const Bytes& pubKeyJwkJson, const nlohmann::json& headerDic,
                     const JWEEncryptionOptions& options)
    : EcdhEsJwe(plaintext, EcPublicJwk::fromJson(pubKeyJwkJson), headerDic, options) {}

EcdhEsJwe::EcdhEsJwe(const Bytes& plaintext, const std::string& pubKeyJwkJson, const nlohmann::json& headerDic,
                     const JWEEncryptionOptions& options)
    : EcdhEsJwe(plaintext, utf8Of(pubKeyJwkJson), headerDic, options) {}

// Splits the text at its dots into exactly five parts: header, encrypted key, IV, ciphertext, tag.
// Too few, too many or undecodable parts all give invalidCompactSerializedData; a bad header gives
// the error of fromJsonData.
EcdhEsJwe EcdhEsJwe::fromCompactText(std::string_view text) {
  // Each part is decoded straight from the text it came in, with no whole copy first. A byte outside ASCII can't
  // be base64url, so the decoder refuses it like any other foreign character.
  Bytes parts[5];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A sixth piece must be refused before it is decoded, as parts has only five slots.
    if (count == 5) throw ECDHEESError(ECDHEESError::Code::invalidCompactSerializedData);
    // The ciphertext, the only part that may be large, goes into a kept buffer when there is one.
    if (count == 3) parts[count] = jose_internal::takeBuffer(piece.size() / 4 * 3);
    if (!Base64Url::decodeInto(piece, parts[count])) {
      throw ECDHEESError(ECDHEESError::Code::invalidCompactSerializedData);
    }
    ++count;
    // The last piece has no dot after it, so the end is tested only once that piece is decoded and
    // counted.
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != 5) throw ECDHEESError(ECDHEESError::Code::invalidCompactSerializedData);
  EcdhEsJweHeader header = EcdhEsJweHeader::fromJsonData(parts[0]);
  // The compact form has no place for additional authenticated data, so a parsed JWE has none. One
  // encrypted with options.aad therefore fails its tag check after a trip through compact text.
  return EcdhEsJwe(std::move(header), std::move(parts[1]), std::move(parts[2]), std::move(parts[3]),
                   std::move(parts[4]), Bytes{});
}

EcdhEsJwe EcdhEsJwe::fromCompactSerializedData(const Bytes& data) { return fromCompactText(textView(data)); }

EcdhEsJwe EcdhEsJwe::fromCompactSerializedString(const std::string& text) { return fromCompactText(text); }

namespace {

// The compact text of the five parts, sized once and encoded in place: for a large content the text is the biggest
// buffer of an encryption, and growing it (or joining encoded copies) would touch several times its size in fresh
// memory.
template <class Out>
Out compactText(const Bytes& header, std::initializer_list<const Bytes*> parts) {
  // One dot goes before each part after the header. With encoded lengths 4, 0, 16, 8 and 22 the
  // size is 4 + 1 + 17 + 9 + 23 = 54.
  std::size_t size = Base64Url::encodedSize(header.size());
  for (const Bytes* part : parts) size += 1 + Base64Url::encodedSize(part->size());
  // Filling with dots puts the separators in place beforehand; the encoder overwrites everything
  // else.
  Out out(size, '.');
  char* at = reinterpret_cast<char*>(out.data());
  at = Base64Url::encodeTo(header, at);
  // encodeTo returns the position just after what it wrote, which is the next separator, so at + 1
  // steps over that dot. An empty encrypted key, as with plain ECDH-ES, leaves two dots side by
  // side.
  for (const Bytes* part : parts) at = Base64Url::encodeTo(*part, at + 1);
  return out;
}

}  // namespace

Bytes EcdhEsJwe::compactSerializedData() const {
  return compactText<Bytes>(header_.jsonSerializedData(), {&encryptedKey_, &iv_, &ciphertext_, &tag_});
}

std::string EcdhEsJwe::compactSerializedString() const {
  return compactText<std::string>(header_.jsonSerializedData(), {&encryptedKey_, &iv_, &ciphertext_, &tag_});
}

// The key must be an EcPrivateJwk, or the encryptor throws invalidJWK. The object is left
// unchanged, so decrypting can be repeated.
Bytes EcdhEsJwe::decrypt(const Jwk& key) const {
  return EcdhEsEncryptor::shared().decrypt(key, header_, encryptedKey_, iv_, ciphertext_, tag_, aad_);
}

Bytes EcdhEsJwe::decrypt(const Bytes& privKeyJwkJson) const { return decrypt(EcPrivateJwk::fromJson(privKeyJwkJson)); }

Bytes EcdhEsJwe::decrypt(const std::string& privKeyJwkJson) const {
  if (!jose_internal::isValidUtf8(privKeyJwkJson)) throw ECDHEESError::invalidJWK("unexpected jwk json data");
  return decrypt(EcPrivateJwk::fromJson(std::string_view(privKeyJwkJson)));
}

// Throws EcKeyError if either generating or wrapping the key fails.
EcPrivateJwk generateECKeyPair(EcCurve curveType) {
  auto fresh = jose_internal::generateEphemeralEc(curveType);
  if (!fresh) throw EcKeyError();
  auto key = jose_internal::wrapKey(std::move(fresh->pkey), true, curveType, std::move(fresh->point), fresh->ecKey);
  if (!key) throw EcKeyError();
  // A new random "kid" is given to each pair, so two generated keys can be told apart by it.
  return EcPrivateJwk::fromSecKey(*key, {{"kid", jose_internal::randomUuid()}});
}

}  // namespace pelora
