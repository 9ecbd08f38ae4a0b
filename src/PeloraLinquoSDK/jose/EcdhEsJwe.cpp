#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"

#include <mutex>

#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/ECDHEESError.h"
#include "PeloraLinquoSDK/jose/JoseError.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora {

using json = nlohmann::json;

namespace {

EcdhEsJweHeader headerFromDictionary(const nlohmann::json& headerDic) {
  json filled = headerDic;
  if (filled.is_object()) {
    if (!filled.contains("alg")) filled["alg"] = rawValue(defaultEcdhEsAlgorithm);
    if (!filled.contains("enc")) filled["enc"] = rawValue(defaultEncryptionAlgorithm);
  }
  return EcdhEsJweHeader::fromParameters(filled);
}

Bytes utf8Of(const std::string& text) {
  if (!jose_internal::isValidUtf8(text)) throw ECDHEESError::invalidJWK("unexpected jwk json data");
  return bytesOf(text);
}

std::mutex& onDemandLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

EcdhEsJwe::OnDemand::OnDemand(const OnDemand& other) {
  std::lock_guard<std::mutex> lock(onDemandLock());
  bytes = other.bytes;
  decoded = other.decoded;
}

EcdhEsJwe::OnDemand& EcdhEsJwe::OnDemand::operator=(const OnDemand& other) {
  if (this == &other) return *this;
  std::lock_guard<std::mutex> lock(onDemandLock());
  bytes = other.bytes;
  decoded = other.decoded;
  return *this;
}

EcdhEsJwe::EcdhEsJwe(EcdhEsJweHeader header, Bytes encryptedKey, Bytes iv, Bytes ciphertext, Bytes tag, Bytes aad)
    : header_(std::move(header)),
      encryptedKey_(std::move(encryptedKey)),
      iv_(std::move(iv)),
      ciphertext_(std::move(ciphertext)),
      tag_(std::move(tag)),
      aad_(std::move(aad)) {}

EcdhEsJwe::EcdhEsJwe(JWEEncryptionResult sealed, std::string compact, Bytes aad)
    : header_(std::move(sealed.header)),
      encryptedKey_(std::move(sealed.encryptedKey)),
      iv_(std::move(sealed.iv)),
      tag_(std::move(sealed.tag)),
      aad_(std::move(aad)),
      compact_(std::move(compact)) {}

// For a large content the compact text is the one buffer of its size: the ciphertext is encoded into it as it is
// made, and decoded again only if someone asks for it.
EcdhEsJwe EcdhEsJwe::encryptWith(const Bytes& plaintext, const EcPublicJwk& pubKey,
                                 const JSONWebEncryptionHeader& header, const JWEEncryptionOptions& options) {
  std::string compact;
  JWEEncryptionResult r = EcdhEsEncryptor::shared().encryptToCompact(plaintext, pubKey, header, options, compact);
  return EcdhEsJwe(std::move(r), std::move(compact), options.aad.value_or(Bytes{}));
}

const Bytes& EcdhEsJwe::ciphertext() const {
  if (compact_.empty()) return ciphertext_.bytes;
  std::lock_guard<std::mutex> lock(onDemandLock());
  if (!ciphertext_.decoded) {
    // The fourth part of the text this object wrote itself.
    std::size_t start = 0;
    for (int dots = 0; dots < 3; ++dots) start = compact_.find('.', start) + 1;
    const std::size_t end = compact_.find('.', start);
    ciphertext_.bytes = Base64Url::decode(std::string_view(compact_).substr(start, end - start)).value_or(Bytes{});
    ciphertext_.decoded = true;
  }
  return ciphertext_.bytes;
}

void EcdhEsJwe::dropCompact() {
  if (compact_.empty()) return;
  ciphertext();
  compact_.clear();
}

void EcdhEsJwe::setCiphertext(Bytes ciphertext) {
  compact_.clear();
  ciphertext_ = OnDemand(std::move(ciphertext));
}

void EcdhEsJwe::setAuthenticationTag(Bytes tag) {
  dropCompact();
  tag_ = std::move(tag);
}

EcdhEsJwe::EcdhEsJwe(const Bytes& plaintext, const EcPublicJwk& pubKey, const JSONWebEncryptionHeader& header,
                     const JWEEncryptionOptions& options)
    : EcdhEsJwe(encryptWith(plaintext, pubKey, header, options)) {}

EcdhEsJwe::EcdhEsJwe(const Bytes& plaintext, const EcPublicJwk& pubKey, const nlohmann::json& headerDic,
                     const JWEEncryptionOptions& options)
    : EcdhEsJwe(encryptWith(plaintext, pubKey, headerFromDictionary(headerDic), options)) {}

EcdhEsJwe::EcdhEsJwe(const Bytes& plaintext, const Bytes& pubKeyJwkJson, const JSONWebEncryptionHeader& header,
                     const JWEEncryptionOptions& options)
    : EcdhEsJwe(plaintext, EcPublicJwk::fromJson(pubKeyJwkJson), header, options) {}

EcdhEsJwe::EcdhEsJwe(const Bytes& plaintext, const std::string& pubKeyJwkJson, const JSONWebEncryptionHeader& header,
                     const JWEEncryptionOptions& options)
    : EcdhEsJwe(plaintext, utf8Of(pubKeyJwkJson), header, options) {}

EcdhEsJwe::EcdhEsJwe(const Bytes& plaintext, const Bytes& pubKeyJwkJson, const nlohmann::json& headerDic,
                     const JWEEncryptionOptions& options)
    : EcdhEsJwe(plaintext, EcPublicJwk::fromJson(pubKeyJwkJson), headerDic, options) {}

EcdhEsJwe::EcdhEsJwe(const Bytes& plaintext, const std::string& pubKeyJwkJson, const nlohmann::json& headerDic,
                     const JWEEncryptionOptions& options)
    : EcdhEsJwe(plaintext, utf8Of(pubKeyJwkJson), headerDic, options) {}

EcdhEsJwe EcdhEsJwe::fromCompactText(std::string_view text) {
  // Each part is decoded straight from the text it came in, with no whole copy first. A byte outside ASCII can't
  // be base64url, so the decoder refuses it like any other foreign character.
  Bytes parts[5];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 5) throw ECDHEESError(ECDHEESError::Code::invalidCompactSerializedData);
    auto decoded = Base64Url::decode(piece);
    if (!decoded) throw ECDHEESError(ECDHEESError::Code::invalidCompactSerializedData);
    parts[count++] = std::move(*decoded);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != 5) throw ECDHEESError(ECDHEESError::Code::invalidCompactSerializedData);
  EcdhEsJweHeader header = EcdhEsJweHeader::fromJsonData(parts[0]);
  return EcdhEsJwe(std::move(header), std::move(parts[1]), std::move(parts[2]), std::move(parts[3]),
                   std::move(parts[4]), Bytes{});
}

EcdhEsJwe EcdhEsJwe::fromCompactSerializedData(const Bytes& data) { return fromCompactText(textView(data)); }

EcdhEsJwe EcdhEsJwe::fromCompactSerializedString(const std::string& text) { return fromCompactText(text); }

Bytes EcdhEsJwe::compactSerializedData() const { return bytesOf(compactSerializedString()); }

std::string EcdhEsJwe::compactSerializedString() && {
  if (compact_.empty()) return static_cast<const EcdhEsJwe&>(*this).compactSerializedString();
  std::string text = std::move(compact_);
  compact_.clear();
  return text;
}

std::string EcdhEsJwe::compactSerializedString() const& {
  if (!compact_.empty()) return compact_;
  // Sized once and encoded in place: for a large content the text is the biggest buffer of an encryption, and
  // growing it (or joining encoded copies) would touch several times its size in fresh memory.
  const Bytes header = header_.jsonSerializedData();
  const Bytes* parts[] = {&encryptedKey_, &iv_, &ciphertext_.bytes, &tag_};
  size_t size = Base64Url::encodedSize(header.size());
  for (const Bytes* part : parts) size += 1 + Base64Url::encodedSize(part->size());
  std::string out;
  out.reserve(size);
  Base64Url::appendEncoded(out, header);
  for (const Bytes* part : parts) {
    out += '.';
    Base64Url::appendEncoded(out, *part);
  }
  return out;
}

Bytes EcdhEsJwe::decrypt(const Jwk& key) const {
  return EcdhEsEncryptor::shared().decrypt(key, header_, encryptedKey_, iv_, ciphertext(), tag_, aad_);
}

Bytes EcdhEsJwe::decrypt(const Bytes& privKeyJwkJson) const { return decrypt(EcPrivateJwk::fromJson(privKeyJwkJson)); }

Bytes EcdhEsJwe::decrypt(const std::string& privKeyJwkJson) const {
  if (!jose_internal::isValidUtf8(privKeyJwkJson)) throw ECDHEESError::invalidJWK("unexpected jwk json data");
  return decrypt(EcPrivateJwk::fromJson(std::string_view(privKeyJwkJson)));
}

EcPrivateJwk generateECKeyPair(EcCurve curveType) {
  auto fresh = jose_internal::generateEphemeralEc(curveType);
  if (!fresh) throw EcKeyError();
  auto key = jose_internal::wrapKey(std::move(fresh->pkey), true, curveType, std::move(fresh->point), fresh->ecKey);
  if (!key) throw EcKeyError();
  return EcPrivateJwk::fromSecKey(*key, {{"kid", jose_internal::randomUuid()}});
}

}  // namespace pelora
