#include "PeloraLinquoSDK/jose/EcdhEsEncryptor.h"

#include <zlib.h>

#include <algorithm>

#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/ContentEncryption.h"
#include "PeloraLinquoSDK/jose/ECDHEESError.h"
#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"
#include "PeloraLinquoSDK/jose/KeyAgreement.h"

namespace pelora {

using json = nlohmann::json;

namespace {

std::atomic<std::size_t> gMaxDecompressedSize{1024 * 1024};

// The "zip" member: none (absent), or "DEF"; anything else is refused with the member's text or "non String".
bool usesDeflate(const JSONWebEncryptionHeader& header) {
  auto zip = header["zip"];
  if (!zip) return false;
  if (!zip->is_string()) throw ECDHEESError::unknownOrUnsupportedCompressionAlgorithm("non String");
  const auto& text = zip->get_ref<const std::string&>();
  if (text != "DEF") throw ECDHEESError::unknownOrUnsupportedCompressionAlgorithm(text);
  return true;
}

Bytes apuOf(const JSONWebEncryptionHeader& header) { return bytesOf(header.apu().value_or("")); }
Bytes apvOf(const JSONWebEncryptionHeader& header) { return bytesOf(header.apv().value_or("")); }

// zlib's counters are 32-bit: inputs are handed over in pieces of at most this size.
constexpr std::size_t kZlibPiece = 1u << 30;

// Raw inflate into wiping memory, capped at maxDecompressedSize(); decompressionFailed on any failure.
SecretBytes inflateRaw(ByteView data) {
  if (data.empty()) return {};
  const std::size_t limit = gMaxDecompressedSize.load();
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) throw ECDHEESError(ECDHEESError::Code::decompressionFailed);
  SecretBytes out;
  SecretBytes buffer(std::min<std::size_t>(std::max<std::size_t>(data.size(), 512), 64 * 1024));
  std::size_t consumed = 0;
  int status = Z_OK;
  bool failed = false;
  while (status != Z_STREAM_END) {
    if (s.avail_in == 0 && consumed < data.size()) {
      const std::size_t piece = std::min<std::size_t>(data.size() - consumed, kZlibPiece);
      s.next_in = const_cast<Bytef*>(data.data() + consumed);
      s.avail_in = static_cast<uInt>(piece);
      consumed += piece;
    }
    s.next_out = buffer.data();
    s.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&s, Z_NO_FLUSH);
    const std::size_t produced = buffer.size() - s.avail_out;
    if ((status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) ||
        (status == Z_BUF_ERROR && produced == 0)) {
      failed = true;
      break;
    }
    // Inflated output is capped: a small JWE must not be able to expand into unbounded memory.
    if (out.size() + produced > limit) {
      failed = true;
      break;
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(produced));
  }
  inflateEnd(&s);
  if (failed) throw ECDHEESError(ECDHEESError::Code::decompressionFailed);
  return out;
}

Bytes aadOf(const JSONWebEncryptionHeader& header, const Bytes& extra) {
  Bytes aad = bytesOf(Base64Url::encode(header.jsonSerializedData()));
  if (!extra.empty()) {
    aad.push_back('.');
    aad.insert(aad.end(), extra.begin(), extra.end());
  }
  return aad;
}

}  // namespace

EcdhEsEncryptor::EcdhEsEncryptor()
    : keyAgreementCompute(computeECDHESKey),
      getRandomBytes(secureRandomBytes),
      getRandomIv(publicRandomBytes),
      createECKeyPair(generateECKeyPair) {}

const EcdhEsEncryptor& EcdhEsEncryptor::shared() {
  static const EcdhEsEncryptor instance;
  return instance;
}

void EcdhEsEncryptor::setMaxDecompressedSize(std::size_t bytes) { gMaxDecompressedSize.store(bytes); }
std::size_t EcdhEsEncryptor::maxDecompressedSize() { return gMaxDecompressedSize.load(); }

std::pair<EcdhEsAlgorithm, EncryptionAlgorithm> EcdhEsEncryptor::parseAlgorithms(
    const JSONWebEncryptionHeader& header) {
  const std::string algText = header.alg();
  auto alg = ecdhEsAlgorithmFromRawValue(algText);
  if (!alg) throw ECDHEESError::unknownOrUnsupportedAlgorithm("alg: " + algText);
  const std::string encText = header.enc();
  auto enc = encryptionAlgorithmFromRawValue(encText);
  if (!enc) throw ECDHEESError::unknownOrUnsupportedAlgorithm("enc: " + encText);
  return {*alg, *enc};
}

JWEEncryptionResult EcdhEsEncryptor::encrypt(const Bytes& plaintext, const Jwk& key,
                                             const JSONWebEncryptionHeader& header,
                                             const JWEEncryptionOptions& options) const {
  return encrypt(ByteView(plaintext), key, header, options);
}

JWEEncryptionResult EcdhEsEncryptor::encrypt(ByteView plaintext, const Jwk& key, const JSONWebEncryptionHeader& header,
                                             const JWEEncryptionOptions& options) const {
  auto [alg, enc] = parseAlgorithms(header);
  const auto* recipient = dynamic_cast<const EcPublicJwk*>(&key);
  if (!recipient) throw ECDHEESError::invalidJWK("key must be an ECPublicKey");

  const EcPrivateJwk ephemeral =
      options.ephemeralKeyPair ? *options.ephemeralKeyPair : createECKeyPair(recipient->crv());

  SecretBytes derived = keyAgreementCompute(alg, enc, ephemeral, *recipient, apuOf(header), apvOf(header));

  SecretBytes wrappedCek;
  Bytes encryptedKey;
  if (alg != EcdhEsAlgorithm::ECDH_ES) {
    wrappedCek = options.key ? *options.key : getRandomBytes(keySize(enc) / 8);
    checkKekSize(derived, alg);
    encryptedKey = aesKeyWrap(derived, wrappedCek);
  }
  const SecretBytes& cek = alg == EcdhEsAlgorithm::ECDH_ES ? derived : wrappedCek;

  Bytes iv = options.iv ? *options.iv : getRandomIv(defaultIvSize(enc));

  Bytes compressed;
  const bool deflate = usesDeflate(header);
  if (deflate) compressed = deflateCompress(plaintext);

  // Our own header type already holds its members read from its bytes: a copy, not a second parse.
  const auto* own = dynamic_cast<const EcdhEsJweHeader*>(&header);
  EcdhEsJweHeader output = own ? *own : EcdhEsJweHeader::fromJsonData(header.jsonSerializedData());
  auto epk = header.epk();
  if (!epk || !ephemeral.isCorrespondWith(*epk)) output.setEpk(ephemeral.getPublic());

  const Bytes aad = aadOf(output, options.aad.value_or(Bytes{}));
  ContentEncryptionResult sealed = encryptContent(deflate ? compressed : plaintext, cek, iv, aad, enc);
  return JWEEncryptionResult{std::move(output), std::move(encryptedKey), std::move(iv), std::move(sealed.ciphertext),
                             std::move(sealed.tag)};
}

Bytes EcdhEsEncryptor::decrypt(const Jwk& key, const JSONWebEncryptionHeader& header, const Bytes& encryptedKey,
                               const Bytes& iv, const Bytes& ciphertext, const Bytes& tag, const Bytes& aad) const {
  auto [alg, enc] = parseAlgorithms(header);
  const auto* privateKey = dynamic_cast<const EcPrivateJwk*>(&key);
  if (!privateKey) throw ECDHEESError::invalidJWK("key must be an ECPrivateKey");
  // The reader refuses points that are not on their curve, so such an "epk" counts as missing.
  auto epk = header.epk();
  if (!epk) throw ECDHEESError::invalidJWK("missing ephemeral public key in header");

  SecretBytes derived = keyAgreementCompute(alg, enc, *privateKey, *epk, apuOf(header), apvOf(header));
  SecretBytes unwrappedCek;
  if (alg != EcdhEsAlgorithm::ECDH_ES) {
    checkKekSize(derived, alg);
    unwrappedCek = aesKeyUnwrap(derived, encryptedKey);
  }
  const SecretBytes& cek = alg == EcdhEsAlgorithm::ECDH_ES ? derived : unwrappedCek;

  const Bytes fullAad = aadOf(header, aad);
  if (!usesDeflate(header)) {
    // Decrypted straight into the bytes handed out: a wiping copy in between would be one more buffer as large as
    // the content, for a plaintext that leaves the kit anyway.
    Bytes plaintext;
    decryptContentInto(ciphertext, cek, iv, tag, fullAad, enc, plaintext);
    return plaintext;
  }
  // The compressed plaintext stays in wiping memory until it is inflated.
  return inflateRaw(decryptContent(ciphertext, cek, iv, tag, fullAad, enc)).toBytes();
}

Bytes EcdhEsEncryptor::deflateCompress(ByteView data) {
  if (data.empty()) return {};
  z_stream s{};
  if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw ECDHEESError(ECDHEESError::Code::compressionFailed);
  }
  Bytes out;
  Bytes buffer(std::min<std::size_t>(data.size(), 64 * 1024));
  std::size_t consumed = 0;
  int status = Z_OK;
  // zlib counts in 32 bits: the input is fed in pieces it can take, and the stream is finished only once all of it
  // is in, so no part of a large input is ever dropped.
  while (status != Z_STREAM_END) {
    if (s.avail_in == 0 && consumed < data.size()) {
      const std::size_t piece = std::min<std::size_t>(data.size() - consumed, kZlibPiece);
      s.next_in = const_cast<Bytef*>(data.data() + consumed);
      s.avail_in = static_cast<uInt>(piece);
      consumed += piece;
    }
    const bool last = consumed == data.size();
    s.next_out = buffer.data();
    s.avail_out = static_cast<uInt>(buffer.size());
    status = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
    const std::size_t produced = buffer.size() - s.avail_out;
    if ((status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) ||
        (status == Z_BUF_ERROR && produced == 0)) {
      break;
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(produced));
  }
  deflateEnd(&s);
  if (status != Z_STREAM_END || consumed != data.size()) throw ECDHEESError(ECDHEESError::Code::compressionFailed);
  return out;
}

Bytes EcdhEsEncryptor::deflateDecompress(ByteView data) { return inflateRaw(data).toBytes(); }

}  // namespace pelora
