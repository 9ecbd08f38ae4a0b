/*
 * Builds and opens the JOSE messages of a 3-D Secure exchange on top of the key agreement code and
 * the jose_internal helpers. The challenge key derived here has the 32 bytes that the two
 * symmetric message methods take as their key. Device data goes another way, encrypted straight to
 * a recipient's public EC or RSA key. Signed content is checked in a fixed order (header,
 * certificate chain, algorithm, signature, text encoding), and its payload is returned only after
 * the last check. No method keeps state between calls.
 */
#include "PeloraLinquoSDK/jose/JWEHelper.h"

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"
#include "PeloraLinquoSDK/jose/JoseError.h"
#include "PeloraLinquoSDK/jose/KeyAgreement.h"
#include "PeloraLinquoSDK/jose/X509.h"
#include "PeloraLinquoSDK/jose/internal/CompactJose.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora {

using json = nlohmann::json;

// The texts are string literals, so the pointer stays valid after the exception object is gone.
// The return after the switch serves a value outside the enumerators.
const char* JWEHelperError::what() const noexcept {
  switch (code_) {
    case Code::missingX5CHeaderError:
      return "JWEHelperError.missingX5CHeaderError";
    case Code::unsupportedCryptographicAlgorithmError:
      return "JWEHelperError.unsupportedCryptographicAlgorithmError";
    case Code::unsupportedSdkReferenceNumber:
      return "JWEHelperError.unsupportedSdkReferenceNumber";
    case Code::unknownError:
      return "JWEHelperError.unknownError";
  }
  return "JWEHelperError";
}

SecretBytes JWEHelper::deriveChallengeKey(const SecKey& sdkPrivateKey, const SecKey& acsPublicKey,
                                          const std::string& sdkReferenceNumber) const {
  // Checked before either key is read, so a bad reference number gives this error even when the
  // keys are unusable as well.
  if (!jose_internal::isValidUtf8(sdkReferenceNumber)) {
    throw JWEHelperError(JWEHelperError::Code::unsupportedSdkReferenceNumber);
  }
  const EcPrivateJwk privateKey = EcPrivateJwk::fromSecKey(sdkPrivateKey);
  const EcPublicJwk publicKey = EcPublicJwk::fromSecKey(acsPublicKey);
  // The empty apu still adds a field to the KDF input: four zero length bytes.
  return computeECDHESKey(EcdhEsAlgorithm::ECDH_ES, EncryptionAlgorithm::A128CBC_HS256, privateKey, publicKey, Bytes{},
                          bytesOf(sdkReferenceNumber));
}

std::string JWEHelper::encryptCReq(std::string_view creq, ByteView key, const std::string& kid) const {
  // With "dir" the given key is the content key itself; the kid only names it for the receiver.
  const json header = {{"alg", "dir"}, {"enc", "A128CBC-HS256"}, {"kid", kid}};
  return jose_internal::encryptDirA128CbcHs256(header, byteView(creq), key);
}

std::optional<std::string> JWEHelper::decryptCRes(const std::string& cres, ByteView key) const {
  try {
    const SecretBytes plaintext = jose_internal::decryptDirA128CbcHs256(cres, key);
    // Bytes that decrypt correctly but are not UTF-8 count as a failure too, so a returned value
    // is text.
    if (!jose_internal::isValidUtf8(textView(plaintext))) return std::nullopt;
    return std::string(textView(plaintext));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string JWEHelper::encryptDeviceDataEC(const std::string& deviceData, const EcPrivateJwk& ephemeralKeyPair,
                                           const SecKey& dsPublicKey, const std::string& apv) const {
  const EcPublicJwk recipient = EcPublicJwk::fromSecKey(dsPublicKey);
  // The apv text goes into the header just as the caller gave it; no base64url encoding is applied
  // here.
  const json header = {{"alg", "ECDH-ES"}, {"enc", "A128CBC-HS256"}, {"apv", apv}};
  JWEEncryptionOptions options;
  options.ephemeralKeyPair = ephemeralKeyPair;
  // Encrypted from the caller's text where it is: a plain copy would outlive the call unwiped.
  return EcdhEsJwe(byteView(deviceData), recipient, header, options).compactSerializedString();
}

std::string JWEHelper::encryptDeviceDataRSA(const std::string& deviceData, const SecKey& dsPublicKey) const {
  return jose_internal::encryptRsaOaep256A128CbcHs256(byteView(deviceData), dsPublicKey);
}

std::string JWEHelper::verifyAcsSignedContent(const std::string& acsSignedContent,
                                              const std::vector<Bytes>& trustedRoots) const {
  // Nothing in this token is proven yet. Its header only serves to find the signer's key and
  // algorithm, and its payload stays unused until the signature has been checked.
  jose_internal::CompactJws jws = jose_internal::parseCompactJws(acsSignedContent);

  auto x5c = jws.header.find("x5c");
  // After this check the loop below runs at least once, which is what guarantees that signerKey is
  // set when it is dereferenced later.
  if (x5c == jws.header.end() || !x5c->is_array() || x5c->empty()) {
    throw JWEHelperError(JWEHelperError::Code::missingX5CHeaderError);
  }
  // Each entry is decoded and parsed once: the signer's key and the chain check use the same objects.
  std::vector<jose_internal::X509Ptr> chain;
  std::optional<SecKey> signerKey;
  for (const json& entry : *x5c) {
    if (!entry.is_string()) throw X509Error(X509Error::Code::certificateError);
    chain.push_back(jose_internal::certificateFromBase64(entry.get_ref<const std::string&>()));
    if (!chain.back()) throw X509Error(X509Error::Code::certificateError);
    // In an x5c list the signer's certificate comes first, so only that entry yields the key. In a
    // list of three, the second and third serve the chain check alone.
    if (chain.size() == 1) {
      signerKey = jose_internal::publicKeyOfCertificate(chain.front().get());
      if (!signerKey) throw X509Error(X509Error::Code::publicKeyError);
    }
  }
  // Only the directory server's own roots anchor the chain; with none configured nothing is trusted.
  if (trustedRoots.empty() || !jose_internal::verifyChain(chain, jose_internal::rootStoreFor(trustedRoots).get())) {
    throw X509Error(X509Error::Code::certificateError);
  }

  // The algorithm comes from an allow-list and must fit the signer's key; "none" and HMAC never verify.
  auto algIt = jws.header.find("alg");
  const std::string alg = algIt != jws.header.end() && algIt->is_string() ? algIt->get<std::string>() : "";
  const SecKey& key = *signerKey;
  // Both halves must fit: PS256 with a 1024-bit RSA key is refused, as is ES256 with a P-384 key,
  // even when the chain is good. An RSA key of exactly 2048 bits passes.
  const bool usable = (alg == "PS256" && key.type() == SecKey::Type::rsa && key.bitLength() >= 2048) ||
                      (alg == "ES256" && key.type() == SecKey::Type::ec && key.curve() == EcCurve::P256);
  if (!usable) throw JWEHelperError(JWEHelperError::Code::unsupportedCryptographicAlgorithmError);

  // The key belongs to a certificate already anchored above, so a match ties the payload to one of
  // the given roots.
  if (!jose_internal::verifyJwsSignature(alg, key, jws.signingInput, jws.signature)) {
    throw JoseError("ACS signed content signature does not verify");
  }
  std::string payload = textOf(jws.payload);
  if (!jose_internal::isValidUtf8(payload)) throw JWEHelperError(JWEHelperError::Code::unknownError);
  return payload;
}

}  // namespace pelora
