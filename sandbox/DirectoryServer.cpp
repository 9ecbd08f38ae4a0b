/*
 * Simulates a card scheme's directory server for the sandbox. The constructor generates the
 * device-data key and a three-level certificate chain, and nothing here changes them afterwards.
 * check() takes an encrypted device-data JWE through header, content key, decryption and JSON
 * parsing, then hands the document to documentProblems(). Findings gather in the result's problem
 * list: one that blocks the next stage ends the check early, while the others are noted and the
 * work goes on, so a single call can report several.
 */
#include "sandbox/DirectoryServer.h"

#include <regex>
#include <set>

namespace pelora::sandbox {

using namespace crypto;

// Builds the chain from the top down, because each certificate is signed with the key of the one
// above it. The root has no issuer and is signed with its own key. The root and intermediate keys
// are locals, so only the leaf key outlives the constructor and no further certificate can be
// issued under this root.
DirectoryServer::DirectoryServer(std::string id, bool rsaKey, bool rsaAcsChain)
    : id_(std::move(id)), rsaKey_(rsaKey), key_(rsaKey ? generateRsaKey() : generateEcKey()) {
  PKey rootKey = generateEcKey();
  root_ = makeCertificate({"Sandbox DS " + id_ + " Root", true, false, 365}, rootKey, nullptr, rootKey);
  PKey midKey = generateEcKey();
  Cert mid = makeCertificate({"Sandbox ACS CA " + id_, true, false, 180}, midKey, root_, rootKey);
  acsKey_ = rsaAcsChain ? generateRsaKey() : generateEcKey();
  Cert leaf = makeCertificate({"Sandbox ACS Signer " + id_, false, false, 90}, acsKey_, mid, midKey);
  acsChain_ = {leaf, mid};
}

std::string DirectoryServer::publicKeyText() const {
  return keyType() + ":" + base64Encode(rsaKey_ ? rsaPublicKeyPkcs1Der(key_) : publicKeySpkiDer(key_));
}

DeviceDataCheck DirectoryServer::check(const std::string& encData) const {
  DeviceDataCheck result;
  result.directoryServerId = id_;
  auto jwe = parseCompactJwe(encData);
  if (!jwe) {
    result.problems.push_back("encData is not a compact JWE of five base64url parts");
    return result;
  }
  result.header = jwe->header;
  // A header member that is absent or not a text reads as empty, so a numeric "alg" ends up as an
  // unsupported algorithm instead of a type error.
  auto text = [&](const char* name) -> std::string {
    auto it = jwe->header.find(name);
    return it != jwe->header.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  result.algorithm = text("alg");
  std::string enc = text("enc");
  // Content key length in bytes, with 0 marking an unsupported method. A128CBC-HS256 needs 32
  // because its key is a 16-byte MAC key followed by a 16-byte AES key. The KDF below takes bits,
  // hence 32 * 8 = 256.
  std::size_t keyBytes = enc == "A128CBC-HS256" ? 32 : enc == "A128GCM" ? 16 : enc == "A256GCM" ? 32 : 0;
  if (keyBytes == 0) {
    result.problems.push_back("unsupported enc \"" + enc + "\"");
    return result;
  }
  std::string cek;
  try {
    if (result.algorithm == "ECDH-ES") {
      if (rsaKey_) {
        result.problems.push_back("ECDH-ES used with the RSA directory server");
        return result;
      }
      // ECDH-ES here agrees the content key directly, so the JWE's encrypted key part has to be
      // empty. A filled one is only noted, as the derivation does not use it.
      if (!jwe->encryptedKey.empty()) result.problems.push_back("ECDH-ES JWE carries an encrypted key");
      auto epk = jwe->header.find("epk");
      if (epk == jwe->header.end()) {
        result.problems.push_back("header has no epk");
        return result;
      }
      if (epk->contains("d")) result.problems.push_back("epk carries a private value");
      // A mismatch does not stop the check: the derivation uses the header's own apv, so the
      // content may still decrypt and its document be checked too.
      if (text("apv") != id_) result.problems.push_back("apv is \"" + text("apv") + "\", not the DS identifier");
      // The KDF takes the raw "apu"/"apv" texts, not their base64url decoding.
      cek = concatKdfSha256(ecdhSharedSecret(key_, ecPublicKeyFromJwk(*epk)), keyBytes * 8, text("apu"), text("apv"));
    } else if (result.algorithm == "RSA-OAEP-256") {
      if (!rsaKey_) {
        result.problems.push_back("RSA-OAEP-256 used with the EC directory server");
        return result;
      }
      auto unwrapped = rsaOaep256Decrypt(key_, jwe->encryptedKey);
      // The unwrapped key must have exactly the length that "enc" calls for, for example 16 bytes
      // for A128GCM. A failed unwrap and a wrong length give the same problem text.
      if (!unwrapped || unwrapped->size() != keyBytes) {
        result.problems.push_back("the content key does not decrypt with RSA-OAEP-256");
        return result;
      }
      cek = *unwrapped;
    } else {
      result.problems.push_back("unsupported alg \"" + result.algorithm + "\"");
      return result;
    }
  } catch (const CryptoError& e) {
    result.problems.push_back(std::string("key agreement failed: ") + e.what());
    return result;
  }
  // Nothing here inflates the content, so compressed data is noted before decryption and then goes
  // to the JSON parser as it is.
  if (jwe->header.contains("zip")) result.problems.push_back("device data is compressed");
  // The protected header is authenticated in its encoded form, so the received base64url text must
  // be passed on and not a header serialised again.
  std::optional<std::string> plain =
      enc == "A128CBC-HS256" ? aesCbcHmacDecrypt(cek, jwe->iv, jwe->protectedB64, jwe->ciphertext, jwe->tag)
                             : aesGcmDecrypt(cek, jwe->iv, jwe->protectedB64, jwe->ciphertext, jwe->tag);
  if (!plain) {
    result.problems.push_back("content does not decrypt (authentication tag)");
    return result;
  }
  // With exceptions off, a parse failure yields a discarded value. It is replaced by null so that
  // the result holds an ordinary JSON value.
  result.document = nlohmann::json::parse(*plain, nullptr, false);
  if (result.document.is_discarded()) {
    result.document = nullptr;
    result.problems.push_back("device data is not JSON");
    return result;
  }
  for (auto& p : documentProblems(result.document)) result.problems.push_back(p);
  return result;
}

// Collects every deviation instead of stopping at the first, except when the document is not an
// object and has no members to look at.
std::vector<std::string> DirectoryServer::documentProblems(const nlohmann::json& doc) {
  std::vector<std::string> problems;
  if (!doc.is_object()) return {"device data is not a JSON object"};
  // Accepts C001 to C006, C008 to C016 and I001 to I015. C007, for example, is reported as an
  // unknown item.
  static const std::regex code("C0(0[1-689]|1[0-6])|I0(0[1-9]|1[0-5])");
  static const std::set<std::string> listItems = {"I003", "I004", "I011", "I012"};
  for (auto& [key, value] : doc.items()) {
    if (key != "DV" && key != "DD" && key != "DPNA" && key != "SW") problems.push_back("unexpected member " + key);
  }
  if (!doc.contains("DV") || doc["DV"] != "1.5") problems.push_back("DV is not \"1.5\"");
  if (!doc.contains("DD") && !doc.contains("DPNA")) problems.push_back("neither DD nor DPNA");
  // The item codes found in DD, kept so that the DPNA pass can report a code that appears in both.
  std::set<std::string> seen;
  if (doc.contains("DD")) {
    const auto& dd = doc["DD"];
    if (!dd.is_object() || dd.empty()) {
      problems.push_back("DD is not a non-empty object");
    } else {
      for (auto& [key, value] : dd.items()) {
        seen.insert(key);
        if (!std::regex_match(key, code)) problems.push_back("DD has an unknown item " + key);
        bool isList = listItems.count(key) > 0;
        if (isList) {
          // The emptiness test is needed because the loop alone would accept an empty array.
          bool good = value.is_array() && !value.empty();
          for (auto& v : value) good = good && v.is_string();
          if (!good) problems.push_back("DD " + key + " is not a non-empty list of texts");
        } else if (!value.is_string() || value.get<std::string>().empty()) {
          problems.push_back("DD " + key + " is not a non-empty text");
        }
      }
      if (!dd.contains("C001")) problems.push_back("DD lacks C001");
    }
  }
  if (doc.contains("DPNA")) {
    const auto& dpna = doc["DPNA"];
    if (!dpna.is_object() || dpna.empty()) {
      problems.push_back("DPNA is not a non-empty object");
    } else {
      for (auto& [key, value] : dpna.items()) {
        if (!std::regex_match(key, code)) problems.push_back("DPNA has an unknown item " + key);
        if (seen.count(key)) problems.push_back(key + " is in both DD and DPNA");
        if (value != "RE03" && value != "RE04") problems.push_back("DPNA " + key + " has an unknown reason");
      }
    }
  }
  if (doc.contains("SW") && (!doc["SW"].is_array() || doc["SW"].empty())) problems.push_back("SW is not a list");
  return problems;
}

}  // namespace pelora::sandbox
