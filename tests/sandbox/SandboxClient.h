// Test-side helpers: an HTTPS client that trusts only the sandbox CA, and an "SDK side" that runs a native
// challenge against the sandbox ACS with the sandbox's own crypto (the kit's JOSE layer is cross-checked elsewhere).
#pragma once

#include <httplib.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sandbox/Sandbox.h"
#include "sandbox/SandboxCrypto.h"
#include "sandbox/TestCards.h"

namespace pelora::sandbox::testing {

using nlohmann::json;
namespace c = pelora::sandbox::crypto;

// Talks to a running sandbox over HTTPS and plays the SDK's half of a native challenge.
// SandboxClient turns each request into a Reply, and SdkSide builds on it: open() must succeed
// first, because it fills in the transaction ids and the key that later messages need. After that
// creq() builds a message, send() encrypts and posts it, and decrypt() opens the answer;
// exchange() chains the three. SdkSide keeps references, so the sandbox and the client must
// outlive it.
struct Reply {
  int status = 0;
  std::string contentType;
  std::string body;
  // Parsing without exceptions makes a non-JSON body a discarded value, which tests can check for.
  json asJson() const { return json::parse(body, nullptr, false); }
};

class SandboxClient {
 public:
  explicit SandboxClient(const Sandbox& sandbox) : settings_(sandbox.settings()) {}

  // Opens a new connection for each call and accepts only a server certificate that leads to the
  // sandbox's anchor. A transport failure, including the 20 second read timeout, comes back as an
  // empty Reply with status 0.
  Reply post(const std::string& path, const std::string& body, const std::string& contentType) const {
    httplib::SSLClient cli("127.0.0.1", settings_.port);
    cli.set_ca_cert_path(settings_.trustAnchorPemPath.c_str());
    cli.enable_server_certificate_verification(true);
    cli.set_read_timeout(20, 0);
    auto res = cli.Post(path.c_str(), body, contentType.c_str());
    if (!res) return {};
    return {res->status, res->get_header_value("Content-Type"), res->body};
  }

  // The HTTP status is dropped here, so callers judge the outcome from the JSON alone.
  json gateway(const std::string& operationPath, const json& body) const {
    Reply r = post("/zqv/api/v1/" + operationPath, body.dump(), "application/json");
    return r.asJson();
  }

 private:
  // A copy, so port and anchor path stay as they were when the client was constructed.
  SandboxSettings settings_;
};

inline std::string formEncode(const std::string& s) {
  std::string out;
  // Unsigned bytes keep isalnum within its allowed range and stop %02X from printing a
  // sign-extended value. A space becomes %20, not a plus sign, and a two-byte letter such as é
  // becomes %C3%A9.
  for (unsigned char ch : s) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      out += buf;
    }
  }
  return out;
}

inline json paymentInput(const std::string& card, const std::string& session = "session-1") {
  return {{"sessionToken", session},
          {"merchantId", "m-1"},
          {"merchantSiteId", "ms-1"},
          {"currency", "EUR"},
          {"amount", "10.00"},
          {"userTokenId", "user-1"},
          {"paymentOption",
           {{"card",
             {{"cardNumber", card},
              {"cardHolderName", "Sandbox Tester"},
              {"CVV", "123"},
              {"expirationMonth", "12"},
              {"expirationYear", "2030"}}}}},
          {"sourceApplication", "IOS_MOBILE_SDK_DIRECT"}};
}

// In nlohmann/json a braced list becomes an object only if each element is a pair starting with a
// string. The font list holds plain strings, so it stays an array.
inline json sampleDeviceData() {
  return {{"DV", "1.5"},
          {"DD", {{"C001", "iOS"}, {"C003", "Linux"}, {"I003", {"Helvetica", "Courier"}}}},
          {"DPNA", {{"C011", "RE03"}, {"C012", "RE03"}}}};
}

inline c::PKey dsPublicKey(const DirectoryServerInfo& ds) {
  // Drops a prefix up to the first colon. Without a colon, find returns npos, adding 1 wraps to 0,
  // and the whole text is kept.
  std::string text = ds.publicKeyText.substr(ds.publicKeyText.find(':') + 1);
  std::string der = *c::base64Decode(text);
  return ds.keyType == "ec" ? c::publicKeyFromSpkiDer(der) : c::rsaPublicKeyFromPkcs1Der(der);
}

// One native challenge as an SDK runs it: payment request with the sdk block, signed-content check, key
// derivation, CReqs with counters.
class SdkSide {
 public:
  SdkSide(const Sandbox& sandbox, const SandboxClient& client) : sandbox_(sandbox), client_(client) {}

  c::PKey ephemeral = c::generateEcKey();
  // Sent in the sdk block and used again in the key derivation, so it must not change between the
  // payment and verifySignedContent().
  std::string referenceNumber = "3DS_LOA_SDK_PELO_020100_00042";
  std::string sdkTransID = c::randomUuid(true);
  std::string acsTransID, dsTransID, acsUrl, cek, transactionId;
  // Number of the next CReq; a test may set it beforehand to force a gap.
  int counter = 0;
  json paymentAnswer;
  bool deriveKey = true;  // false when another party (the kit) holds the private half of `ephemeral`

  // Runs init + payment for `card`; true when the answer asks for a native challenge and the signed content
  // verified against the DS root.
  bool open(const std::string& card, bool authenticate = false) {
    json init = client_.gateway("vremlo/initPaymentWithCardTokenization.do", paymentInput(card));
    const json& threeD = init["paymentOption"]["card"]["threeD"];
    std::string dsId = threeD.value("directoryServerId", "");
    const DirectoryServerInfo* ds = nullptr;
    for (const auto& d : sandbox_.settings().directoryServers)
      if (d.id == dsId) ds = &d;
    if (ds == nullptr) return false;
    json request = paymentInput(card);
    request["relatedTransactionId"] = init["transactionId"];
    // The device data is encrypted with the directory server's key, by ECDH-ES or RSA-OAEP-256
    // according to its type. Only the public half of the ephemeral key is sent.
    request["paymentOption"]["card"]["threeD"] = {
        {"platformType", "01"},
        {"methodCompletionInd", "U"},
        {"sdk",
         {{"transID", sdkTransID},
          {"encData", ds->keyType == "ec" ? c::encryptEcdhEs(dsPublicKey(*ds), ds->id, sampleDeviceData().dump())
                                          : c::encryptRsaOaep256(dsPublicKey(*ds), sampleDeviceData().dump())},
          {"ephemPubKey", c::ecPublicJwk(ephemeral).dump()},
          {"referenceNumber", referenceNumber},
          {"appID", c::randomUuid()},
          {"messageVersion", "2.1.0"},
          {"maxTimeout", "5"},
          {"appSdkInterface", "01"},
          {"appSdkUIType", "05"}}}};
    paymentAnswer = client_.gateway(authenticate ? "clientAuthorize3d.do" : "clientPayment.do", request);
    // Stored before the checks below, so it can be read even when open() returns false.
    transactionId = paymentAnswer.value("transactionId", "");
    // Non-const access inserts missing members as null, so an answer without a threeD block fails
    // the contains() test instead of throwing.
    const json& t = paymentAnswer["paymentOption"]["card"]["threeD"];
    if (paymentAnswer.value("transactionStatus", "") != "REDIRECT" || !t.contains("sdk")) return false;
    acsTransID = t.value("acsTransID", "");
    dsTransID = t.value("dsTransID", "");
    return verifySignedContent(t["sdk"].value("acsSignedContent", ""), *ds);
  }

  bool verifySignedContent(const std::string& jws, const DirectoryServerInfo& ds) {
    auto headerB64 = jws.substr(0, jws.find('.'));
    json header = json::parse(*c::base64UrlDecode(headerB64));
    std::vector<c::Cert> chain;
    for (const auto& der : header["x5c"]) chain.push_back(c::certificateFromDer(*c::base64Decode(der.get<std::string>())));
    // The chain is checked before its first certificate is used; otherwise content signed with an
    // arbitrary key, shipped in its own header, would pass.
    if (!c::verifyChain(chain, {c::certificateFromDer(ds.rootCertificateDer)})) return false;
    auto payload = c::verifyJws(jws, c::certificatePublicKey(chain.front()));
    if (!payload) return false;
    json p = json::parse(*payload);
    acsUrl = p["acsURL"];
    // Ties the signed content to this run: content made for another ephemeral key is refused.
    if (p["sdkEphemPubKey"] != c::ecPublicJwk(ephemeral)) return false;
    if (!deriveKey) return true;
    // Yields 256 bits, the key length A128CBC-HS256 needs for its MAC and AES halves together.
    cek = c::concatKdfSha256(c::ecdhSharedSecret(ephemeral, c::ecPublicKeyFromJwk(p["acsEphemPubKey"])), 256, "",
                             referenceNumber);
    return true;
  }

  json creq(json answer = json::object()) {
    json m = {{"threeDSServerTransID", dsTransID}, {"acsTransID", acsTransID},  {"messageVersion", "2.1.0"},
              {"sdkTransID", sdkTransID},          {"messageType", "CReq"},     {"challengeWindowSize", "05"},
              {"sdkCounterStoA", counterText(counter++)}, {"threeDSRequestorAppURL", "-"}};
    // Merged last, so an answer can also replace standard members such as sdkTransID, which is how
    // tests send wrong values. The counter has already advanced by then, whether or not the
    // message is ever sent.
    m.update(answer);
    return m;
  }

  static std::string counterText(int v) {
    char buf[16];
    // Pads to at least three digits: 7 gives "007".
    std::snprintf(buf, sizeof buf, "%03d", v);
    return buf;
  }

  // The kid travels in the readable header, so the ACS can find the transaction's key before
  // decrypting.
  Reply send(const json& message) {
    return sendRaw(
        c::encryptDirect({{"alg", "dir"}, {"enc", "A128CBC-HS256"}, {"kid", acsTransID}}, cek, message.dump()));
  }

  // Posts the body untouched, which lets tests supply their own header or key.
  Reply sendRaw(const std::string& body) {
    return client_.post("/acs/challenge", body, "application/jose; charset=utf-8");
  }

  // Decrypts a CRes answer; null when it is not a decryptable JWE.
  json decrypt(const Reply& r) const {
    // JSON error messages and empty bodies end here as null. Decrypted text that is not JSON gives
    // a discarded value instead, so is_object() is the test that covers both.
    auto jwe = c::parseCompactJwe(r.body);
    if (!jwe) return nullptr;
    auto plain = c::decryptDirect(*jwe, cek);
    if (!plain) return nullptr;
    return json::parse(*plain, nullptr, false);
  }

  json exchange(json answer = json::object()) { return decrypt(send(creq(std::move(answer)))); }

 private:
  const Sandbox& sandbox_;
  const SandboxClient& client_;
};

}  // namespace pelora::sandbox::testing
