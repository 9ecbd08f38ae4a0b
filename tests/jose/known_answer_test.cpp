// Known-answer tests: Wycheproof files, RFC 7518 appendices B and C, RFC 3394 section 4, and the JOSE cookbook.

#include <openssl/x509.h>

#include "JoseTestUtil.h"
#include "PeloraLinquoSDK/jose/ContentEncryption.h"
#include "PeloraLinquoSDK/jose/ECDHEESError.h"
#include "PeloraLinquoSDK/jose/EcdhEsEncryptor.h"
#include "PeloraLinquoSDK/jose/JoseError.h"
#include "PeloraLinquoSDK/jose/KeyAgreement.h"
#include "PeloraLinquoSDK/jose/PublicKeyImport.h"
#include "PeloraLinquoSDK/jose/internal/CompactJose.h"
#include "PeloraLinquoSDK/jose/internal/Spki.h"

namespace pelora {
namespace {

using namespace jose_test;
using json = nlohmann::json;

// Runs the JOSE primitives against published vectors, both for the output they must give and for
// the input they must refuse. The Wycheproof tests walk a JSON file group by group and count what
// they checked in a local Tally, so a file that loads empty or short fails instead of passing
// without a check. The RFC and cookbook tests fix single steps first, then chain them: the ECDH
// secret feeds the Concat KDF, the derived key is the content key or unwraps it, and the content
// key opens the ciphertext. No test leaves state behind for another, so they can run in any order.
struct Tally {
  int valid = 0, invalid = 0, longIv = 0;
};

// --- Wycheproof ---

TEST(WycheproofTest, A128CbcHs256) {
  json doc = loadVectors("wycheproof/a128cbc_hs256_test.json");
  Tally tally;
  for (const auto& group : doc["testGroups"]) {
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
      Bytes key = hex(t["key"]), iv = hex(t["iv"]), aad = hex(t["aad"]), msg = hex(t["msg"]), ct = hex(t["ct"]),
            tag = hex(t["tag"]);
      // The IV comes from the vector, which makes encryption repeatable, so ciphertext and tag can
      // be compared byte for byte as well as decrypted. Every result other than "valid" lands in
      // the else branch and must be refused.
      if (t["result"] == "valid") {
        ++tally.valid;
        auto sealed = encryptContent(msg, key, iv, aad, EncryptionAlgorithm::A128CBC_HS256);
        EXPECT_EQ(toHex(sealed.ciphertext), toHex(ct));
        EXPECT_EQ(toHex(sealed.tag), toHex(tag));
        EXPECT_EQ(decryptContent(ct, key, iv, tag, aad, EncryptionAlgorithm::A128CBC_HS256), msg);
      } else {
        ++tally.invalid;
        // Padding, IV and tag failures all look alike.
        try {
          decryptContent(ct, key, iv, tag, aad, EncryptionAlgorithm::A128CBC_HS256);
          // ADD_FAILURE records the failure without throwing, so the loop goes on to the next
          // case. An exception of another type is not caught here and fails the test as well.
          ADD_FAILURE() << "accepted an invalid case";
        } catch (const ECDHEESError& e) {
          EXPECT_EQ(e.code(), ECDHEESError::Code::decryptFail);
          EXPECT_EQ(e.reason(), "Authentication tag validation fail");
        }
      }
    }
  }
  // Exact counts tie the test to this edition of the vectors: when the JSON file is replaced, both
  // numbers have to be taken from the new one.
  EXPECT_EQ(tally.valid, 67);
  EXPECT_EQ(tally.invalid, 27);
}

TEST(WycheproofTest, AesGcm) {
  json doc = loadVectors("wycheproof/aes_gcm_test.json");
  Tally tally;
  for (const auto& group : doc["testGroups"]) {
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
      Bytes key = hex(t["key"]), iv = hex(t["iv"]), aad = hex(t["aad"]), msg = hex(t["msg"]), ct = hex(t["ct"]),
            tag = hex(t["tag"]);
      // The file mixes key sizes, so the algorithm is chosen per case: 16 bytes give A128GCM, 24
      // give A192GCM, and any other size is tried as A256GCM.
      EncryptionAlgorithm enc = key.size() == 16   ? EncryptionAlgorithm::A128GCM
                                : key.size() == 24 ? EncryptionAlgorithm::A192GCM
                                                   : EncryptionAlgorithm::A256GCM;
      // This test must come before the plain "valid" branch, or long IVs would be expected to
      // encrypt. An IV of exactly 128 bytes still takes the normal path; 129 bytes is the first
      // length that must be refused. Invalid cases fall to the last branch whatever their IV
      // length.
      if (t["result"] == "valid" && iv.size() > 128) {
        // OpenSSL's GCM takes IVs of at most 128 bytes (JWE uses 12); longer ones are refused, never mis-used.
        ++tally.longIv;
        EXPECT_THROW(encryptContent(msg, key, iv, aad, enc), JoseError);
        EXPECT_THROW(decryptContent(ct, key, iv, tag, aad, enc), JoseError);
      } else if (t["result"] == "valid") {
        ++tally.valid;
        ContentEncryptionResult sealed;
        // A throw here is reported as a failure and leaves `sealed` empty, so the comparisons
        // below fail too but the remaining cases still run.
        EXPECT_NO_THROW(sealed = encryptContent(msg, key, iv, aad, enc));
        EXPECT_EQ(toHex(sealed.ciphertext), toHex(ct));
        EXPECT_EQ(toHex(sealed.tag), toHex(tag));
        EXPECT_EQ(decryptContent(ct, key, iv, tag, aad, enc), msg);
      } else {
        ++tally.invalid;
        EXPECT_THROW(decryptContent(ct, key, iv, tag, aad, enc), JoseError);
      }
    }
  }
  // Only bounds are checked here, not exact counts. The upper limit on longIv keeps the refusal
  // branch from quietly swallowing cases that should encrypt.
  EXPECT_GT(tally.valid, 200);
  EXPECT_GT(tally.invalid, 80);
  EXPECT_LE(tally.longIv, 6);
}

TEST(WycheproofTest, AesKeyWrap) {
  json doc = loadVectors("wycheproof/aes_wrap_test.json");
  Tally tally;
  for (const auto& group : doc["testGroups"]) {
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
      Bytes key = hex(t["key"]), msg = hex(t["msg"]), ct = hex(t["ct"]);
      // Key wrap has no random input, so wrapping can be compared with the listed ciphertext
      // directly. Cases marked neither "valid" nor "invalid" are skipped and counted nowhere.
      if (t["result"] == "valid") {
        ++tally.valid;
        EXPECT_EQ(toHex(aesKeyWrap(key, msg)), toHex(ct));
        EXPECT_EQ(toHex(aesKeyUnwrap(key, ct)), toHex(msg));
      } else if (t["result"] == "invalid") {
        ++tally.invalid;
        try {
          aesKeyUnwrap(key, ct);
          ADD_FAILURE() << "accepted an invalid case";
        } catch (const ECDHEESError& e) {
          EXPECT_EQ(e.code(), ECDHEESError::Code::unwrapKeyFail);
        }
      }
    }
  }
  EXPECT_EQ(tally.valid, 36);
  EXPECT_EQ(tally.invalid, 126);
}

// ECDH through the kit's key readers: a public key that is not a point on the named curve is refused before any
// agreement; a valid one gives the expected shared secret.
void runEcdh(const std::string& file, bool derForm) {
  json doc = loadVectors("wycheproof/" + file);
  Tally tally;
  for (const auto& group : doc["testGroups"]) {
    const EcCurve curve = curveOfWycheproof(group["curve"]);
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE(file + " tcId " + std::to_string(t["tcId"].get<int>()) + " " + t["comment"].get<std::string>());
      const std::string result = t["result"];
      SecretBytes shared;
      // Set only after the agreement has returned. A throw while reading either key or while
      // agreeing leaves it false and `shared` empty, so all refusals look the same to the checks
      // below.
      bool accepted = false;
      try {
        Bytes pub = hex(t["public"]);
        // Turns the vector's public key into a JWK by one of three routes: a bare point directly,
        // a P-256 DER key through importPublicKey, and a DER key on another curve by taking the
        // point out of it. The last route compares the curve named inside the key with the group's
        // curve first, because the point bits alone no longer say which curve they were meant for.
        EcPublicJwk peer = [&] {
          if (!derForm) return publicJwkFromPoint(curve, pub);
          if (curve == EcCurve::P256) return EcPublicJwk::fromSecKey(importPublicKey(Base64::encode(pub), true));
          if (jose_internal::namedCurveOfSpki(pub) != curve) throw std::invalid_argument("not a named-curve key");
          return publicJwkFromPoint(curve, publicKeyBits(pub));
        }();
        shared = ecdhSharedSecret(privateJwkFromScalar(curve, hex(t["private"])), peer, 0);
        accepted = true;
      } catch (const std::exception&) {
      }
      // A case with any other result is still run, but either outcome passes.
      if (result == "valid") {
        ++tally.valid;
        EXPECT_TRUE(accepted);
        // Compared as text, so toHex has to write the same letter case as the file. If a valid key
        // was refused, `shared` is empty and this reports a second failure.
        EXPECT_EQ(toHex(shared), t["shared"].get<std::string>());
      } else if (result == "invalid") {
        ++tally.invalid;
        EXPECT_FALSE(accepted);
      }
    }
  }
  EXPECT_GT(tally.valid, 300);
  EXPECT_GT(tally.invalid, 20);
}

// The flag says how the file stores public keys: true for DER, false for a bare curve point. Of
// the four runs, only this one goes through importPublicKey.
TEST(WycheproofTest, EcdhP256Der) { runEcdh("ecdh_secp256r1_test.json", true); }
TEST(WycheproofTest, EcdhP256EcPoint) { runEcdh("ecdh_secp256r1_ecpoint_test.json", false); }
TEST(WycheproofTest, EcdhP384) { runEcdh("ecdh_secp384r1_test.json", true); }
TEST(WycheproofTest, EcdhP521) { runEcdh("ecdh_secp521r1_test.json", true); }

TEST(WycheproofTest, RsaOaep2048Sha256) {
  json doc = loadVectors("wycheproof/rsa_oaep_2048_sha256_mgf1sha256_test.json");
  Tally tally;
  for (const auto& group : doc["testGroups"]) {
    Bytes pkcs8 = hex(group["privateKeyPkcs8"]);
    // d2i_AutoPrivateKey moves the pointer it is given past the bytes it reads, so it gets a
    // separate variable rather than the vector's own pointer.
    const unsigned char* p = pkcs8.data();
    auto key = jose_internal::wrapKey(PkeyPtr(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(pkcs8.size()))), true);
    // ASSERT rather than EXPECT, because the key is dereferenced in every case below and the test
    // must stop if it did not load.
    ASSERT_TRUE(key);
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
      // A valid case with a label passes if decryption throws or yields something other than the
      // message, and `continue` keeps it out of the tally. Labelled cases that are not valid fall
      // through to the ordinary checks.
      if (!t["label"].get<std::string>().empty()) {
        // JWE's RSA-OAEP-256 uses no label, so a labelled ciphertext must not decrypt to its message.
        if (t["result"] == "valid") {
          try {
            EXPECT_NE(jose_internal::rsaOaep256Decrypt(*key, hex(t["ct"])), hex(t["msg"]));
          } catch (const JoseError&) {
          }
          continue;
        }
      }
      if (t["result"] == "valid") {
        ++tally.valid;
        EXPECT_EQ(toHex(jose_internal::rsaOaep256Decrypt(*key, hex(t["ct"]))), t["msg"].get<std::string>());
      } else if (t["result"] == "invalid") {
        ++tally.invalid;
        EXPECT_THROW(jose_internal::rsaOaep256Decrypt(*key, hex(t["ct"])), JoseError);
      }
    }
    // Our encryption is read back by the same parameters.
    SecretBytes secret = secureRandomBytes(32);
    // OAEP encryption is randomised, so its output cannot be compared with a vector. One round
    // trip per group key stands in for that.
    EXPECT_EQ(jose_internal::rsaOaep256Decrypt(*key, jose_internal::rsaOaep256Encrypt(key->publicKey(), secret)),
              secret);
  }
  EXPECT_GT(tally.valid, 5);
  EXPECT_GT(tally.invalid, 10);
}

// Every vector of a signature file against the JWS verifier under `alg`; the tallies pin that the file was read.
void runSignature(const char* file, const char* alg, bool isEc, int valid, int invalid) {
  json doc = loadVectors(std::string("wycheproof/") + file);
  Tally tally;
  for (const auto& group : doc["testGroups"]) {
    SecKey key = importPublicKey(Base64::encode(hex(group["publicKeyDer"])), isEc);
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
      // Nothing catches an exception here, so the verifier has to answer false for a malformed
      // signature, such as one of the wrong length, rather than throw.
      const bool ok = jose_internal::verifyJwsSignature(alg, key, hex(t["msg"]), hex(t["sig"]));
      if (t["result"] == "valid") {
        ++tally.valid;
        EXPECT_TRUE(ok);
      } else if (t["result"] == "invalid") {
        ++tally.invalid;
        EXPECT_FALSE(ok);
      }
    }
  }
  EXPECT_EQ(tally.valid, valid);
  EXPECT_EQ(tally.invalid, invalid);
}

TEST(WycheproofTest, EcdsaP256Sha256P1363AsEs256) {
  // JWS carries an ES256 signature as r and s side by side, 32 bytes each, not as DER. That is why
  // the P1363 form of the vectors is used.
  runSignature("ecdsa_secp256r1_sha256_p1363_test.json", "ES256", true, 173, 89);
}
TEST(WycheproofTest, RsaPss2048Sha256AsPs256) {
  // PS256 requires a salt as long as the SHA-256 digest, 32 bytes, which is the salt length of
  // this file.
  runSignature("rsa_pss_2048_sha256_mgf1_32_test.json", "PS256", false, 63, 45);
}

// --- RFC 7518 Appendix B: AES_CBC_HMAC_SHA2 ---

const char* kB_P =
    "41206369706865722073797374656d206d757374206e6f7420626520726571756972656420746f2062652073656372"
    "65742c20616e64206974206d7573742062652061626c6520746f2066616c6c20696e746f207468652068616e647320"
    "6f662074686520656e656d7920776974686f757420696e636f6e76656e69656e6365";
const char* kB_IV = "1af38c2dc2b96ffdd86694092341bc04";
const char* kB_A = "546865207365636f6e64207072696e6369706c65206f662041756775737465204b6572636b686f666673";

// Builds the appendix's test keys, whose bytes count up from zero: counting(4) is 00 01 02 03, and
// counting(64) ends in 3f.
Bytes counting(size_t n) {
  Bytes k(n);
  for (size_t i = 0; i < n; ++i) k[i] = static_cast<uint8_t>(i);
  return k;
}

TEST(Rfc7518AppendixBTest, CbcHmacCases) {
  // Each key is a MAC key followed by an AES key of equal length, so 32 bytes split into 16 and
  // 16, and 64 into 32 and 32. The tag is as long as one half: 16, 24 and 32 bytes for the three
  // cases.
  struct Case {
    EncryptionAlgorithm enc;
    size_t keyBytes;
    const char* e;  // empty: only the tag is listed here
    const char* t;
  } cases[] = {
      {EncryptionAlgorithm::A128CBC_HS256, 32,
       "c80edfa32ddf39d5ef00c0b468834279a2e46a1b8049f792f76bfe54b903a9c9a94ac9b47ad2655c5f10f9aef71427e2fc6f9b3f399a221"
       "4"
       "89f16362c703233609d45ac69864e3321cf82935ac4096c86e133314c54019e8ca7980dfa4b9cf1b384c486f3a54c51078158ee5d79de59"
       "f"
       "bd34d848b3d69550a67646344427ade54b8851ffb598f7f80074b9473c82e2db",
       "652c3fa36b0a7c5b3219fab3a30bc1c4"},
      {EncryptionAlgorithm::A192CBC_HS384, 48, "", "8490ac0e58949bfe51875d733f93ac2075168039ccc733d7"},
      {EncryptionAlgorithm::A256CBC_HS512, 64, "", "4dd3b4c088a7f45c216839645b2012bf2e6269a8c56a816dbc1b267761955bc5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rawValue(c.enc));
    Bytes key = counting(c.keyBytes);
    auto sealed = encryptContent(hex(kB_P), key, hex(kB_IV), hex(kB_A), c.enc);
    // Where no ciphertext is listed, the tag still covers it, because the MAC is computed over the
    // additional data, the IV and the ciphertext.
    if (*c.e) {
      EXPECT_EQ(toHex(sealed.ciphertext), c.e);
    }
    EXPECT_EQ(toHex(sealed.tag), c.t);
    EXPECT_EQ(decryptContent(sealed.ciphertext, key, hex(kB_IV), sealed.tag, hex(kB_A), c.enc), hex(kB_P));
  }
}

// --- RFC 7518 Appendix C: the Concat KDF fed directly (with the standard AlgorithmID) ---

TEST(Rfc7518AppendixCTest, SharedSecretAndConcatKdf) {
  EcPrivateJwk alice = EcPrivateJwk::fromJson(std::string(
      R"({"kty":"EC","crv":"P-256","x":"gI0GAILBdu7T53akrFmMyGcsF3n5dO7MmwNBHKW5SV0",)"
      R"("y":"SLW_xSffzlPWrHEVI30DHM_4egVwt3NQqeUD7nMFpps","d":"0_NxaRPUMQoAJt50Gz8YiTr8gRTwyEaCumd-MToTmIo"})"));
  EcPrivateJwk bob = EcPrivateJwk::fromJson(std::string(
      R"({"kty":"EC","crv":"P-256","x":"weNJy2HscCSM6AEDTDg04biOvhFhyyWvOHQfeF_PxMQ",)"
      R"("y":"e8lnCO-AlStT-NJVX-crhB7QRYhiix03illJOVAOyck","d":"VEmDZpDXXK8p8N0Cndsxs924q6nS1RXFASRl6BfUqdw"})"));
  const Bytes z = {158, 86, 217, 29,  129, 113, 53,  211, 114, 131, 66,  131, 191, 132, 38,  156,
                   251, 49, 110, 163, 218, 128, 106, 72,  246, 218, 167, 121, 140, 254, 144, 196};
  // Each side combines its own private key with the other's public key, and both must reach the
  // same 32 bytes.
  EXPECT_EQ(ecdhSharedSecret(alice, bob.getPublic(), 0), z);
  EXPECT_EQ(ecdhSharedSecret(bob, alice.getPublic(), 0), z);

  // Puts a 32-bit big-endian length before the text, as the KDF's fields require: "Bob" becomes 00
  // 00 00 03 42 6f 62. Only the lowest length byte is filled in, so the text must be shorter than
  // 256 bytes.
  auto prefixed = [](const std::string& s) {
    Bytes out = {0, 0, 0, static_cast<uint8_t>(s.size())};
    out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  // The key length is given in bits, both as the argument and in the four-byte public info field.
  // 128 bits is half a SHA-256 digest, so the result is the first 16 bytes of a single round.
  SecretBytes derived = concatKDF(DigestAlgorithm::sha256, z, 128, prefixed("A128GCM"), prefixed("Alice"),
                                  prefixed("Bob"), Bytes{0, 0, 0, 128}, Bytes{});
  EXPECT_EQ(Base64Url::encode(derived), "VqqN6vgjbSBcIijNcacQGg");
}

// --- RFC 3394 section 4 ---

TEST(Rfc3394Test, WrapAndUnwrap) {
  const std::string k16 = "000102030405060708090A0B0C0D0E0F", k24 = k16 + "1011121314151617",
                    k32 = k24 + "18191A1B1C1D1E1F";
  const std::string d16 = "00112233445566778899AABBCCDDEEFF", d24 = d16 + "0001020304050607",
                    d32 = d16 + "000102030405060708090A0B0C0D0E0F";
  struct Case {
    std::string kek, key, wrapped;
  } cases[] = {
      {k16, d16, "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
      {k24, d16, "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"},
      {k32, d16, "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"},
      {k24, d24, "031D33264E15D33268F24EC260743EDCE1C6C7DDEE725A936BA814915C6762D2"},
      {k32, d24, "A8F9BC1612C68B3FF6E6F4FBE30E71E4769C8B80A32CB8958CD5D17D6B254DA1"},
      {k32, d32, "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wrapped);
    // Both sides are compared as bytes, since the constants are in upper-case hex. A wrapped key
    // is 8 bytes longer than its input: 16 bytes become 24.
    EXPECT_EQ(aesKeyWrap(hex(c.kek), hex(c.key)), hex(c.wrapped));
    EXPECT_EQ(aesKeyUnwrap(hex(c.kek), hex(c.wrapped)), hex(c.key));
    Bytes tampered = hex(c.wrapped);
    // One flipped bit is enough: unwrapping spreads it, and the recovered check value no longer
    // matches the fixed one.
    tampered[5] ^= 1;
    EXPECT_THROW(aesKeyUnwrap(hex(c.kek), tampered), ECDHEESError);
  }
}

// --- JOSE cookbook (RFC 7520) ---

TEST(CookbookTest, EcJwkParsing) {
  json pub = loadVectors("jose-cookbook/jwk/3_1.ec_public_key.json");
  json priv = loadVectors("jose-cookbook/jwk/3_2.ec_private_key.json");
  EcPublicJwk p = EcPublicJwk::fromJson(pub.dump());
  EXPECT_EQ(p.crv(), EcCurve::P521);
  EXPECT_EQ(p.x(), pub["x"]);
  EXPECT_EQ(p.parameters().at("kid"), "bilbo.baggins@hobbiton.example");
  // The size is that of the field, 521 bits, not of the 66-byte encoded coordinates, which would
  // give 528.
  EXPECT_EQ(p.toSecKey().bitLength(), 521);
  EcPrivateJwk d = EcPrivateJwk::fromJson(priv.dump());
  EXPECT_TRUE(d.isCorrespondWith(p));
  // The JSON texts must be identical, so getPublic has to drop the private member and write the
  // rest exactly as the parsed public key does.
  EXPECT_EQ(d.getPublic().jsonString(), p.jsonString());
  EXPECT_EQ(d.d(), priv["d"]);
  // Swapping a coordinate of the public key must be refused (the point leaves the curve).
  json broken = pub;
  broken["y"] = pub["x"];
  EXPECT_THROW(EcPublicJwk::fromJson(broken.dump()), JoseError);
}

// RFC 7520 5.5 and 5.4: the recipient's key and the "epk" of the header give the listed CEK through the standard KDF
// (AlgorithmID = "enc" or "alg"), and the listed CEK decrypts the content.
TEST(CookbookTest, EcdhEsDirectAndKeyWrap) {
  struct Case {
    const char* file;
    bool keyWrap;
  } cases[] = {{"5_5.key_agreement_using_ecdh-es_with_aes-cbc-hmac-sha2.json", false},
               {"5_4.key_agreement_with_key_wrapping_using_ecdh-es_and_aes-keywrap_with_aes-gcm.json", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    json doc = loadVectors(std::string("jose-cookbook/jwe/") + c.file);
    EcPrivateJwk recipient = EcPrivateJwk::fromJson(doc["input"]["key"].dump());
    const json& protectedHeader = doc["encrypting_content"]["protected"];
    EcPublicJwk epk = EcPublicJwk::fromJson(protectedHeader["epk"].dump());
    const std::string alg = doc["input"]["alg"], enc = doc["input"]["enc"];
    SecretBytes z = ecdhSharedSecret(recipient, epk, 0);
    // The sender side agrees.
    EXPECT_EQ(ecdhSharedSecret(EcPrivateJwk::fromJson(doc["encrypting_key"]["epk"].dump()), recipient.getPublic(), 0),
              z);
    const std::string algorithmId = c.keyWrap ? alg : enc;
    const auto encAlg = *encryptionAlgorithmFromRawValue(enc);
    // The KDF's output length depends on what the derived key is for. With key wrap it is the
    // wrapping key, 128 bits for A128KW; with direct agreement it is the whole content key, 256
    // bits for A128CBC-HS256.
    const size_t bits = c.keyWrap ? keyDataLength(*ecdhEsAlgorithmFromRawValue(alg), encAlg) : keySize(encAlg);
    Bytes algId = {0, 0, 0, static_cast<uint8_t>(algorithmId.size())};
    algId.insert(algId.end(), algorithmId.begin(), algorithmId.end());
    // The same bit count goes into the hash as a big-endian 32-bit number: 256 gives 00 00 01 00
    // and 128 gives 00 00 00 80. If it differed from the length asked of the KDF, the derived key
    // would not match.
    Bytes suppPub = {0, 0, static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
    // The four zero bytes for each party are a length of zero, meaning no apu or apv. The fields
    // still have to be present, because leaving them out would change the hashed input.
    SecretBytes derived =
        concatKDF(DigestAlgorithm::sha256, z, bits, algId, Bytes(4, 0), Bytes(4, 0), suppPub, Bytes{});
    // With key wrap the content key was generated at random, while in direct agreement it is the
    // KDF's own output, so the two files list it in different places.
    const Bytes cek = b64u(c.keyWrap ? doc["generated"]["cek"] : doc["encrypting_key"]["cek"]);
    if (c.keyWrap) {
      EXPECT_EQ(aesKeyUnwrap(derived, b64u(doc["encrypting_key"]["encrypted_key"])), cek);
    } else {
      EXPECT_EQ(derived, cek);
    }
    const json& content = doc["encrypting_content"];
    // The additional data is the protected header in its base64url text form, exactly as sent.
    // Decoding it and writing the JSON again could change bytes and break the tag.
    SecretBytes plaintext =
        decryptContent(b64u(content["ciphertext"]), cek, b64u(doc["generated"]["iv"]), b64u(content["tag"]),
                       bytesOf(content["protected_b64u"].get<std::string>()), encAlg);
    EXPECT_EQ(textOf(plaintext), doc["input"]["plaintext"].get<std::string>());
  }
}

// RFC 7520 5.6, 5.8, 5.9: content decryption with the given CEK; 5.9 adds raw DEFLATE.
TEST(CookbookTest, ContentDecryptionWithGivenCek) {
  for (const char* file : {"5_6.direct_encryption_using_aes-gcm.json",
                           "5_8.key_wrap_using_aes-keywrap_with_aes-gcm.json", "5_9.compressed_content.json"}) {
    SCOPED_TRACE(file);
    json doc = loadVectors(std::string("jose-cookbook/jwe/") + file);
    Bytes kek = b64u(doc["input"]["key"]["k"]);
    // In direct encryption no separate content key is generated, so the recipient's key is itself
    // the content key, and the unwrapping step below is skipped.
    Bytes cek = doc["generated"].contains("cek") ? b64u(doc["generated"]["cek"]) : kek;
    if (doc.contains("encrypting_key")) {
      EXPECT_EQ(aesKeyUnwrap(kek, b64u(doc["encrypting_key"]["encrypted_key"])), cek);
      // AES key wrap uses a fixed initial value, so wrapping the same key again must give exactly
      // the listed text.
      EXPECT_EQ(Base64Url::encode(aesKeyWrap(kek, cek)), doc["encrypting_key"]["encrypted_key"]);
    }
    const json& content = doc["encrypting_content"];
    SecretBytes plaintext =
        decryptContent(b64u(content["ciphertext"]), cek, b64u(doc["generated"]["iv"]), b64u(content["tag"]),
                       bytesOf(content["protected_b64u"].get<std::string>()), EncryptionAlgorithm::A128GCM);
    // JWE compresses before it encrypts, so decryption yields the compressed bytes. They are
    // checked against the listed form first and only then inflated, which separates a decryption
    // failure from a DEFLATE one.
    if (doc["input"].contains("zip")) {
      EXPECT_EQ(Base64Url::encode(plaintext), doc["generated"]["plaintext_c"]);
      plaintext = EcdhEsEncryptor::deflateDecompress(plaintext);
    }
    EXPECT_EQ(textOf(plaintext), doc["input"]["plaintext"].get<std::string>());
  }
}

}  // namespace
}  // namespace pelora
