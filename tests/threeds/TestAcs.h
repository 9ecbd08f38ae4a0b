// A small in-test ACS: a directory-server root and an ACS signing certificate, the ACS signed content, the challenge
// key, CReq decryption and CRes encryption, with scripted answers. Built on OpenSSL and the kit's JOSE helpers.
// Header-only so the unit and end-to-end test programs can both use it.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/jose/ECKeys.h"
#include "PeloraLinquoSDK/jose/JWEHelper.h"
#include "PeloraLinquoSDK/jose/Jwk.h"
#include "platform/net/HttpClient.h"

namespace pelora::testing {

// Plays the server half of a challenge inside the test process, with real keys, certificates and
// encryption. TestPki makes a root and a leaf and signs the ACS content with the leaf key.
// TestAcs::start answers the SDK's ephemeral key with that signed content and stores the derived
// challenge key, which encrypt, decrypt and handle then depend on. handle records what arrives and
// lets the script build the reply, usually through cresFor and jose. A test therefore calls start
// and setScript before it routes challenge requests to handle.
inline std::string b64(const std::string& bytes, bool url) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte: 4 input bytes give 4 * 2
  // + 1 = 9, and the resize to n drops it to 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  if (url) {
    // The URL form swaps the two characters that are special in URLs and drops the padding, as
    // JOSE parts require; x5c entries and key texts need the standard form.
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

using PKeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using X509Ptr = std::unique_ptr<::X509, decltype(&X509_free)>;

// The unique_ptr owns the key and frees it with EVP_PKEY_free.
inline PKeyPtr newEcKey() { return PKeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free); }

// Builds a certificate valid from an hour ago for 30 days. With a null issuer the certificate
// names itself as issuer, so the caller must pass its own key as issuerKey to get a proper
// self-signed root.
inline X509Ptr makeCert(EVP_PKEY* subjectKey, EVP_PKEY* issuerKey, ::X509* issuer, const char* cn, bool ca) {
  X509Ptr cert(X509_new(), X509_free);
  // The field counts from zero, so 2 means X.509 v3, which the extensions below need.
  X509_set_version(cert.get(), 2);
  // The mask keeps the serial non-negative and within 31 bits; the same cn gives the same serial
  // within a run.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::hash<std::string>{}(cn)&0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 30);
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  X509_add_ext(cert.get(), bc, -1);
  // X509_add_ext stores its own copy, so the extension made here still has to be freed.
  X509_EXTENSION_free(bc);
  X509_EXTENSION* ku = X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage,
                                           ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  X509_add_ext(cert.get(), ku, -1);
  X509_EXTENSION_free(ku);
  // Signing comes last because the signature covers every field and extension set above.
  X509_sign(cert.get(), issuerKey, EVP_sha256());
  return cert;
}

inline std::string der(::X509* cert) {
  // A null output only asks for the length. The second call advances the pointer it is given,
  // which is why p is a separate variable.
  int len = i2d_X509(cert, nullptr);
  std::string out(static_cast<size_t>(len), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  i2d_X509(cert, &p);
  return out;
}

// ES256 signature as the JWS R||S form.
inline std::string es256(EVP_PKEY* key, const std::string& input) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  size_t len = 0;
  EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key);
  // The call without a buffer returns the largest possible size; the second one sets len to the
  // real size of the DER signature, which varies, so sig is cut to it.
  EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  std::string sig(len, '\0');
  EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len,
                 reinterpret_cast<const unsigned char*>(input.data()), input.size());
  EVP_MD_CTX_free(md);
  sig.resize(len);
  const auto* p = reinterpret_cast<const unsigned char*>(sig.data());
  ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
  std::string rs(64, '\0');
  // Padding to 32 bytes keeps R and S at fixed offsets: an R that fits in 31 bytes gets a leading
  // zero instead of shifting S. Both numbers belong to s, so they are copied out before it is
  // freed.
  BN_bn2binpad(ECDSA_SIG_get0_r(s), reinterpret_cast<unsigned char*>(rs.data()), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(s), reinterpret_cast<unsigned char*>(rs.data()) + 32, 32);
  ECDSA_SIG_free(s);
  return rs;
}

// One directory server's root and the ACS signing chain anchored in it.
struct TestPki {
  // Members are initialised in declaration order, and each certificate uses the keys and root
  // declared above it, so the order must stay.
  PKeyPtr rootKey = newEcKey();
  X509Ptr root = makeCert(rootKey.get(), rootKey.get(), nullptr, "Test DS Root", true);
  PKeyPtr leafKey = newEcKey();
  X509Ptr leaf = makeCert(leafKey.get(), rootKey.get(), root.get(), "Test ACS Signer", false);

  std::string rootDer() const { return der(root.get()); }

  std::string signedContent(const nlohmann::json& payload) const {
    // x5c holds the leaf alone, in standard base64 as JWS demands; the root has to reach the
    // verifier separately through rootDer.
    nlohmann::json header = {{"alg", "ES256"}, {"x5c", nlohmann::json::array({b64(der(leaf.get()), false)})}};
    std::string input = b64(header.dump(), true) + "." + b64(payload.dump(), true);
    // The signature covers the encoded "header.payload" text, not the raw JSON.
    return input + "." + b64(es256(leafKey.get(), input), true);
  }
};

// The ACS side of one challenge: its ephemeral key, the challenge key derived from the SDK's key, and the scripted
// answers. Every CReq it receives is kept (decrypted) for the test to look at.
class TestAcs {
 public:
  TestAcs(std::string acsUrl, std::string acsTransID)
      : acsUrl_(std::move(acsUrl)), acsTransID_(std::move(acsTransID)), keys_(generateKeyPair(KeyType::ec)) {}

  const std::string& acsTransID() const { return acsTransID_; }

  // The ACS signed content for an SDK ephemeral key (JWK JSON text), and the challenge key for it.
  std::string start(const TestPki& pki, const std::string& sdkEphemeralPublicKey, const std::string& referenceNumber,
                    std::string acsUrlOverride = "") {
    nlohmann::json sdkJwk = nlohmann::json::parse(sdkEphemeralPublicKey);
    SecKey sdkKey = EcPublicJwk::fromDictionary(sdkJwk).toSecKey();
    // Both sides must feed the same referenceNumber into the derivation to reach the same key.
    // cek_ is written without the mutex, so start has to finish before requests come in.
    cek_ = JWEHelper().deriveChallengeKey(keys_.privateKey, sdkKey, referenceNumber);
    nlohmann::json acsJwk = nlohmann::json::parse(EcPublicJwk::fromSecKey(keys_.publicKey).jsonString());
    nlohmann::json payload = {{"acsEphemPubKey", acsJwk},
                              {"sdkEphemPubKey", sdkJwk},
                              {"acsURL", acsUrlOverride.empty() ? acsUrl_ : acsUrlOverride}};
    return pki.signedContent(payload);
  }

  // A CRes JWE with the challenge key.
  std::string encrypt(const nlohmann::json& cres) const {
    // The helper's method names describe the opposite direction: encryptCReq here seals a CRes,
    // and decryptCRes below opens a CReq.
    return JWEHelper().encryptCReq(cres.dump(), cek_, acsTransID_);
  }
  std::optional<nlohmann::json> decrypt(const std::string& body) const {
    auto plain = JWEHelper().decryptCRes(body, cek_);
    if (!plain) return std::nullopt;
    // With exceptions off, text that is not JSON yields a discarded value, while a failed
    // decryption gives nullopt above.
    return nlohmann::json::parse(*plain, nullptr, false);
  }

  // What the ACS answers to one request. Default: `answer` decides from the decrypted CReq.
  using Script = std::function<platform::HttpResponse(TestAcs& acs, const nlohmann::json& creq)>;
  // Must be set before the first challenge request, since calling an empty std::function throws.
  void setScript(Script script) { script_ = std::move(script); }

  // Routes by content type: JSON bodies are kept as error messages and answered with an empty 200,
  // and anything else is treated as an encrypted CReq and handed to the script.
  platform::HttpResponse handle(const platform::HttpRequest& request) {
    std::string contentType;
    for (const auto& [k, v] : request.headers) {
      if (k == "Content-Type") contentType = v;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A prefix match, so "application/json; charset=utf-8" is accepted as well.
    if (contentType.rfind("application/json", 0) == 0) {
      errorMessages_.push_back(nlohmann::json::parse(request.body.view(), nullptr, false));
      platform::HttpResponse r;
      r.status = 200;
      return r;
    }
    auto creq = decrypt(request.body.copyOut());
    // A body that cannot be decrypted is recorded as null JSON, so creqs still has one entry per
    // challenge request.
    creqs_.push_back(creq ? *creq : nlohmann::json());
    // The script runs with mutex_ held, so it must not call creqs or errorMessages, which lock the
    // same non-recursive mutex; cresFor, jose and encrypt take no lock.
    return script_(*this, creq ? *creq : nlohmann::json());
  }

  std::vector<nlohmann::json> creqs() const {
    // The copy is made under the lock, so a test can look at it while another thread is inside
    // handle.
    std::lock_guard<std::mutex> lock(mutex_);
    return creqs_;
  }
  std::vector<nlohmann::json> errorMessages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorMessages_;
  }

  // A CRes answering `creq` with the identifiers echoed and the ACS counter = the SDK counter.
  nlohmann::json cresFor(const nlohmann::json& creq, const std::string& uiType, bool final) const {
    // value() throws unless creq is an object, so a script must not pass on the null it gets for
    // an undecryptable request. A missing counter falls back to "000".
    nlohmann::json c = {{"threeDSServerTransID", creq.value("threeDSServerTransID", "")},
                        {"acsTransID", acsTransID_},
                        {"sdkTransID", creq.value("sdkTransID", "")},
                        {"acsCounterAtoS", creq.value("sdkCounterStoA", "000")},
                        {"messageType", "CRes"},
                        {"messageVersion", "2.1.0"},
                        {"challengeCompletionInd", final ? "Y" : "N"}};
    // A final answer carries the result and no screen, so uiType is ignored.
    if (final) {
      c["transStatus"] = "Y";
      return c;
    }
    c["acsUiType"] = uiType;
    c["challengeInfoHeader"] = "Verify it is you";
    c["challengeInfoText"] = "Enter the code we sent.";
    c["challengeInfoLabel"] = "Code";
    c["submitAuthenticationLabel"] = "Submit";
    c["resendInformationLabel"] = "Send again";
    // Only these two types get a choice list, one single-pair object per option, which keeps the
    // options in order.
    if (uiType == "02" || uiType == "03") {
      c["challengeSelectInfo"] = nlohmann::json::array({{{"a", "Phone"}}, {{"b", "Mail"}}});
    }
    if (uiType == "04") c["oobContinueLabel"] = "Continue";
    if (uiType == "05") c["acsHTML"] = b64("<html><form action=\"HTTPS://EMV3DS/challenge\"></form></html>", true);
    return c;
  }

  platform::HttpResponse jose(const nlohmann::json& cres) const {
    platform::HttpResponse r;
    r.status = 200;
    r.headers = {{"Content-Type", "application/jose"}};
    r.body = encrypt(cres);
    return r;
  }

 private:
  std::string acsUrl_;
  std::string acsTransID_;
  ECKeys keys_;
  SecretBytes cek_;
  Script script_;
  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> creqs_;
  std::vector<nlohmann::json> errorMessages_;
};

}  // namespace pelora::testing
