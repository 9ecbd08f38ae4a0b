// ECDH-ES JWE: identifiers, protected header, key derivation, content encryption, the encryptor and the public
// JWE object.

#include <openssl/core_names.h>
#include <openssl/kdf.h>

#include <cmath>
#include <optional>

#include "JoseTestUtil.h"
#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/ContentEncryption.h"
#include "PeloraLinquoSDK/jose/ECDHEESError.h"
#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"
#include "PeloraLinquoSDK/jose/JoseError.h"
#include "PeloraLinquoSDK/jose/KeyAgreement.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora {
namespace {

using namespace jose_test;
using json = nlohmann::json;
using Code = ECDHEESError::Code;

// Runs `f` and returns the ECDHEESError it throws (fails the test when it throws nothing or something else).
template <class F>
ECDHEESError jweError(F&& f) {
  try {
    f();
  } catch (const ECDHEESError& e) {
    // Returned instead of thrown on, so that one call lets a test look at both the code and the
    // reason.
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception: " << e.what();
    return ECDHEESError(Code::invalidKeyDerivationSize, "unexpected exception");
  }
  ADD_FAILURE() << "no exception";
  return ECDHEESError(Code::invalidKeyDerivationSize, "no exception");
}

// --- identifiers ---

TEST(JweAlgorithmsTest, RawValuesAreExactAndOrdered) {
  EXPECT_EQ(ecdhEsAlgorithmFromRawValue("ECDH-ES+A256KW"), EcdhEsAlgorithm::ECDH_ES_A256KW);
  // Names are matched exactly: case counts, and a trailing blank as in the next line is not
  // trimmed.
  EXPECT_EQ(ecdhEsAlgorithmFromRawValue("ecdh-es"), std::nullopt);
  EXPECT_EQ(encryptionAlgorithmFromRawValue("A128CBC-HS256 "), std::nullopt);
  EXPECT_EQ(rawValue(defaultEcdhEsAlgorithm), "ECDH-ES+A256KW");
  EXPECT_EQ(rawValue(defaultEncryptionAlgorithm), "A256GCM");
  // These sizes follow the order of allEncryptionAlgorithms: three GCM algorithms, then three CBC
  // ones, whose keys are twice as long because half is for the HMAC. Reordering that list breaks
  // this table and the i < 3 check.
  const size_t sizes[] = {128, 192, 256, 256, 384, 512};
  for (size_t i = 0; i < allEncryptionAlgorithms.size(); ++i) {
    EncryptionAlgorithm enc = allEncryptionAlgorithms[i];
    EXPECT_EQ(isGcm(enc), i < 3);
    EXPECT_EQ(keySize(enc), sizes[i]);
    EXPECT_EQ(encryptionAlgorithmFromRawValue(rawValue(enc)), enc);
  }
  for (EcdhEsAlgorithm alg : allEcdhEsAlgorithms) EXPECT_EQ(ecdhEsAlgorithmFromRawValue(rawValue(alg)), alg);
}

// --- protected header ---

TEST(JweHeaderTest, BuildingAndReading) {
  // Building a header from two texts doesn't check the names, so an unknown algorithm only shows
  // up when the header is used.
  EcdhEsJweHeader any("foo", "bar");
  EXPECT_EQ(any.alg(), "foo");
  EXPECT_EQ(textOf(any.jsonSerializedData()), R"({"alg":"foo","enc":"bar"})");

  EXPECT_EQ(jweError([] {
              EcdhEsJweHeader::fromParameters(json{{"alg", 1}, {"enc", "A256GCM"}});
            }).reason(),
            "alg, enc");
  // Parameters must hold both names as texts. Whichever is missing or of another type, the reason
  // lists both.
  EXPECT_EQ(jweError([] { EcdhEsJweHeader::fromParameters(json{{"alg", "ECDH-ES"}}); }).reason(), "alg, enc");
  EXPECT_EQ(jweError([] {
              EcdhEsJweHeader::fromParameters(json{{"alg", "ECDH-ES"}, {"enc", "A256GCM"}, {"x", NAN}});
            }).reason(),
            "parameters dictionary contains unencodable data");

  // Reading received JSON is more lenient than fromParameters: a missing "alg" reads as an empty
  // text, so the refusal is left to decryption.
  EXPECT_EQ(EcdhEsJweHeader::fromJsonData(bytesOf(R"({"enc":"A256GCM"})")).alg(), "");
  // JSON that is not an object gives the kit's own error, while broken JSON in the next line
  // leaves as the parser's exception. Callers meet both.
  EXPECT_EQ(jweError([] { EcdhEsJweHeader::fromJsonData(bytesOf("[1,2]")); }).code(), Code::invalidJsonData);
  EXPECT_THROW(EcdhEsJweHeader::fromJsonData(bytesOf(R"({"alg":)")), json::parse_error);
  // "e30" alone would decode to "{}". The plus sign is not in the base64url alphabet, so the text
  // is refused before any JSON is read.
  EXPECT_EQ(jweError([] { EcdhEsJweHeader::fromB64uData(bytesOf("e30+")); }).code(), Code::invalidBase64URLEncoded);

  const Bytes spaced = bytesOf(R"({ "enc" : "A128GCM",   "alg":"ECDH-ES" })");
  EcdhEsJweHeader kept = EcdhEsJweHeader::fromJsonData(spaced);
  // The bytes are kept as received, with spacing and member order. The authentication tag covers
  // the base64url text of these bytes, so writing the JSON anew would make a good message fail.
  EXPECT_EQ(kept.jsonSerializedData(), spaced);
  EXPECT_EQ(EcdhEsJweHeader::cloneFrom(kept).jsonSerializedData(), spaced);
  EXPECT_EQ(EcdhEsJweHeader::fromB64uData(bytesOf(Base64Url::encode(spaced))).jsonSerializedData(), spaced);
}

TEST(JweHeaderTest, SettingMembers) {
  EcdhEsJweHeader h("ECDH-ES", "A128GCM");
  EcPublicJwk key = generateECKeyPair(EcCurve::P256).getPublic();
  h.setEpk(key);
  // The key is stored as a JSON object and not as a text that contains JSON, which is the form
  // other readers of the header expect.
  ASSERT_TRUE(h.allParameters()["epk"].is_object());
  EXPECT_EQ(h.allParameters()["epk"]["x"], key.x());
  EXPECT_EQ(h.epk()->y(), key.y());

  // set with no value removes a member, as setApu does below, but "alg" is exempt: a header
  // without it could not be processed.
  h.set("alg", std::nullopt);  // "alg" is never removed
  EXPECT_EQ(h.alg(), "ECDH-ES");
  h.set("alg", json(5));  // and only takes a text
  EXPECT_EQ(h.alg(), "ECDH-ES");
  h.setApu("Alice");
  EXPECT_EQ(h.apu(), "Alice");
  h.setApu(std::nullopt);
  EXPECT_EQ(h.apu(), std::nullopt);
  EXPECT_FALSE(h.allParameters().contains("apu"));

  // A value JSON can't hold leaves both forms exactly as they were.
  const Bytes before = h.jsonSerializedData();
  const json params = h.allParameters();
  // 0xFF 0xFE is not UTF-8 and NaN has no JSON form. The change is dropped without an error, so
  // the parameters and their bytes can't drift apart.
  h.set("bad", json(std::string("\xff\xfe")));
  h.set("nan", json(NAN));
  EXPECT_EQ(h.jsonSerializedData(), before);
  EXPECT_EQ(h.allParameters(), params);

  // The bytes follow every change that takes effect.
  h.set("kid", json("k1"));
  // The header holds its parameters and its serialised bytes side by side. Any setter must renew
  // both, or the tag would be computed over members that differ from those read back.
  EXPECT_EQ(json::parse(textOf(h.jsonSerializedData())), h.allParameters());

  // A private key never puts its private value into the header.
  EcPrivateJwk priv = generateECKeyPair(EcCurve::P256);
  h.set("epk", priv);
  // The header travels in the clear, so "d" has to be dropped even when a private key is handed
  // in. The public half must still arrive intact, as the next line checks.
  EXPECT_FALSE(h.allParameters()["epk"].contains("d"));
  EXPECT_TRUE(priv.isCorrespondWith(*h.epk()));

  // An "epk" that is not a key on its curve reads as absent.
  h.set("epk", json{{"kty", "EC"}, {"crv", "P-256"}, {"x", key.x()}, {"y", key.x()}});
  // Using x as y gives a point off the curve. Both epk() and the index operator hide it, so no
  // caller can pick up a key that wasn't checked.
  EXPECT_FALSE(h.epk());
  EXPECT_FALSE(h["epk"]);
}

// The "epk" member is read from the parsed header in place. Every way it can fail to be a key on its named curve
// reads as absent, and a good one comes back with its extra members, as the same key read from text would.
TEST(JweHeaderTest, EpkIsReadInPlaceAndCheckedOnItsCurve) {
  const EcPublicJwk key = generateECKeyPair(EcCurve::P256).getPublic();
  const EcPublicJwk p384 = generateECKeyPair(EcCurve::P384).getPublic();
  const json good = {{"kty", "EC"}, {"crv", "P-256"}, {"x", key.x()}, {"y", key.y()}, {"kid", "e1"}};
  // The field prime of P-256: a coordinate equal to it lies outside the field.
  const std::string p256 = Base64Url::encode(hex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff"));
  // Returns a changed copy of the good key, so each case differs from it in a single member.
  auto with = [&](const char* name, json value) {
    json e = good;
    e[name] = std::move(value);
    return e;
  };
  json noY = good;
  noY.erase("y");
  struct Case {
    const char* name;
    json epk;
  } refused[] = {
      {"off the curve", with("y", key.x())},
      {"x outside the field", with("x", p256)},
      {"unknown curve name", with("crv", "P-257")},
      {"another curve's name", with("crv", "P-384")},
      {"another curve's point", with("x", p384.x())},
      {"not EC", with("kty", "RSA")},
      {"no y", noY},
      {"x not a text", with("x", 5)},
      {"x not base64url", with("x", "+" + key.x().substr(1))},
      {"x one byte short", with("x", Base64Url::encode(Bytes(31, 1)))},
      {"d not a text", with("d", 1)},
      {"not an object", json(key.x())},
  };
  // Each bad key goes in by both header readers and both key readers. The headers read it as
  // absent without an error, while the key readers throw, so decryption has to test for a missing
  // "epk" itself.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const json params = {{"alg", "ECDH-ES"}, {"enc", "A128GCM"}, {"epk", c.epk}};
    const EcdhEsJweHeader read = EcdhEsJweHeader::fromJsonData(bytesOf(params.dump()));
    EXPECT_FALSE(read.epk());
    EXPECT_FALSE(read["epk"]);
    EXPECT_FALSE(EcdhEsJweHeader::fromParameters(params).epk());
    EXPECT_THROW(EcPublicJwk::fromDictionary(c.epk), JoseError);
    EXPECT_THROW(EcPublicJwk::fromJson(c.epk.dump()), JoseError);
  }

  const EcdhEsJweHeader read =
      EcdhEsJweHeader::fromJsonData(bytesOf(json{{"alg", "ECDH-ES"}, {"enc", "A128GCM"}, {"epk", good}}.dump()));
  ASSERT_TRUE(read.epk());
  EXPECT_EQ(read.epk()->x(), key.x());
  EXPECT_EQ(read.epk()->y(), key.y());
  // parameters() holds only the members beyond the key itself, so kty, crv, x and y don't appear
  // in it.
  EXPECT_EQ(read.epk()->parameters(), (std::map<std::string, std::string>{{"kid", "e1"}}));
  EXPECT_EQ(read["epk"], good);
  EXPECT_EQ(EcPublicJwk::fromDictionary(good).jsonString(), EcPublicJwk::fromJson(good.dump()).jsonString());
  // A dictionary is held to the same text rules as JSON text.
  EXPECT_THROW(EcPublicJwk::fromDictionary(with("kid", std::string("\xff"))), JoseError);
}

// --- key agreement and derivation ---

// The Concat KDF checked against OpenSSL's SSKDF for every alg/enc pair, with the kit's empty AlgorithmID.
TEST(KeyAgreementTest, ConcatKdfMatchesSskdf) {
  EcPrivateJwk a = generateECKeyPair(EcCurve::P256);
  EcPrivateJwk b = generateECKeyPair(EcCurve::P256);
  const Bytes apu = bytesOf("Alice"), apv = bytesOf("8a3d1dd1-8bda-46a4-8e48-7ba3b0c7c2f1");
  // The 0 asks for the whole shared secret without truncation: 32 bytes on P-256.
  const SecretBytes z = ecdhSharedSecret(a, b.getPublic(), 0);
  for (EcdhEsAlgorithm alg : allEcdhEsAlgorithms) {
    for (EncryptionAlgorithm enc : allEncryptionAlgorithms) {
      SCOPED_TRACE(rawValue(alg) + " " + rawValue(enc));
      // The length depends on both names: with plain ECDH-ES the derived key is the content key,
      // with a key wrap it is the key that wraps it.
      const size_t bits = keyDataLength(alg, enc);
      // SSKDF puts the counter and Z before this itself, so info begins with AlgorithmID, here
      // only its zero length. Then come the length of apu, 00 00 00 05 for "Alice", and its text.
      Bytes info = {0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(apu.size())};
      info.insert(info.end(), apu.begin(), apu.end());
      info.insert(info.end(), {0, 0, 0, static_cast<uint8_t>(apv.size())});
      info.insert(info.end(), apv.begin(), apv.end());
      // The key length in bits, in four big-endian bytes: 384 gives 00 00 01 80 and 512 gives 00
      // 00 02 00.
      info.insert(info.end(), {0, 0, static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)});
      Bytes expected(bits / 8);
      EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "SSKDF", nullptr);
      EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
      // A length of 0 lets OpenSSL measure the digest name itself. The casts are needed because
      // the constructors take non-const pointers; the derivation only reads these inputs.
      OSSL_PARAM params[] = {
          OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
          OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(z.data()), z.size()),
          OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()), OSSL_PARAM_construct_end()};
      ASSERT_EQ(EVP_KDF_derive(ctx, expected.data(), expected.size(), params), 1);
      EVP_KDF_CTX_free(ctx);
      EVP_KDF_free(kdf);
      const SecretBytes derived = computeECDHESKey(alg, enc, a, b.getPublic(), apu, apv);
      EXPECT_EQ(toHex(derived), toHex(expected));
      // The same key from the other side. apu and apv keep their places, because they name the
      // parties of the message and not the owner of the private key.
      EXPECT_EQ(computeECDHESKey(alg, enc, b, a.getPublic(), apu, apv), derived);
    }
  }
}

TEST(KeyAgreementTest, EdgeCases) {
  // Twelve bits keep the first byte and the upper half of the second; the bits beyond the limit
  // become zero.
  EXPECT_EQ(truncateBits(Bytes{0xFF, 0xFF}, 12), (Bytes{0xFF, 0xF0}));
  EXPECT_EQ(truncateBits(Bytes{0xFF, 0xFF}, 16), (Bytes{0xFF, 0xFF}));
  // A limit beyond the input leaves it as it is; nothing is padded.
  EXPECT_EQ(truncateBits(Bytes{0xFF, 0xFF}, 40), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(truncateBits(Bytes{0xAB, 0xCD}, 8), (Bytes{0xAB}));

  EcPrivateJwk p256 = generateECKeyPair(EcCurve::P256);
  EcPrivateJwk p384 = generateECKeyPair(EcCurve::P384);
  // The curves are compared before the agreement, so the caller gets this reason and not a bare
  // OpenSSL failure.
  EXPECT_EQ(jweError([&] { ecdhSharedSecret(p256, p384.getPublic(), 0); }).reason(),
            "Private Key curve and Public Key curve are different");
  EXPECT_EQ(ecdhSharedSecret(p384, generateECKeyPair(EcCurve::P384).getPublic(), 0).size(), 48u);
  // 100 bits need 12.5 bytes, so 13 are returned.
  EXPECT_EQ(ecdhSharedSecret(p256, generateECKeyPair(EcCurve::P256).getPublic(), 100).size(), 13u);
  // apu is part of the hash input, so an oversized one has to be refused, not cut short: a
  // shortened value would give a key the other side can't derive.
  EXPECT_EQ(jweError([&] {
              computeECDHESKey(EcdhEsAlgorithm::ECDH_ES, EncryptionAlgorithm::A128GCM, p256,
                               generateECKeyPair(EcCurve::P256).getPublic(), Bytes(70000, 'a'), Bytes{});
            }).reason(),
            "Derivation parameter (couter + Z + otherInfor) is more than max HASH input length");
  // Zero bits need no hash round, so the result is empty and not an error.
  EXPECT_TRUE(concatKDF(DigestAlgorithm::sha256, Bytes(32, 1), 0, {}, {}, {}, {}, {}).empty());
  // Two SHA-256 blocks, the second cut in half: 384 bits.
  EXPECT_EQ(computeECDHESKey(EcdhEsAlgorithm::ECDH_ES, EncryptionAlgorithm::A192CBC_HS384, p256,
                             generateECKeyPair(EcCurve::P256).getPublic(), {}, {})
                .size(),
            48u);
}

// --- content encryption ---

TEST(ContentEncryptionTest, KeySizesAndTagFailures) {
  const Bytes iv16(16, 7), iv12(12, 7), aad = bytesOf("header");
  EXPECT_EQ(
      jweError([&] { encryptContent(bytesOf("x"), Bytes(16, 1), iv12, aad, EncryptionAlgorithm::A256GCM); }).code(),
      Code::invalidKeySize);
  // A192CBC-HS384 needs 48 bytes, 24 for each half, and gets 32.
  EXPECT_EQ(jweError([&] {
              encryptContent(bytesOf("x"), Bytes(32, 1), iv16, aad, EncryptionAlgorithm::A192CBC_HS384);
            }).code(),
            Code::invalidKeySize);
  EXPECT_EQ(jweError([&] { checkKekSize(Bytes(24, 0), EcdhEsAlgorithm::ECDH_ES_A128KW); }).code(),
            Code::invalidKeySize);
  // AES key wrap works on blocks of eight bytes, so seven can't be a wrapped key. It adds one
  // block for its integrity check, which is why 16 bytes become 24 below.
  EXPECT_EQ(jweError([&] { aesKeyUnwrap(Bytes(16, 0), Bytes(7, 0)); }).code(), Code::unwrapKeyFail);
  EXPECT_EQ(aesKeyWrap(Bytes(16, 0), Bytes(16, 1)).size(), 24u);

  // CBC-HMAC: bytes 0-15 key the HMAC over IV || E || AL, bytes 16-31 key AES.
  SecretBytes cek = secureRandomBytes(32);
  auto sealed = encryptContent(bytesOf("secret"), cek, iv16, Bytes{}, EncryptionAlgorithm::A128CBC_HS256);
  Bytes macInput = iv16;
  macInput.insert(macInput.end(), sealed.ciphertext.begin(), sealed.ciphertext.end());
  macInput.insert(macInput.end(), 8, 0);  // empty AAD: AL is eight zero bytes
  Bytes expectedTag = hmac(Bytes(cek.begin(), cek.begin() + 16), macInput, DigestAlgorithm::sha256);
  expectedTag.resize(16);
  EXPECT_EQ(sealed.tag, expectedTag);
  Bytes aesOnly(16);
  int outLen = 0, finLen = 0;
  // Room for the six bytes, their padding and a spare block. The padded text fills one block, so
  // 16 bytes are left after the resize.
  Bytes direct(32);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  // The content is encrypted again with OpenSSL alone. Equal ciphertexts show that the second half
  // of the key is used for AES and that the padding is PKCS#7.
  EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, cek.data() + 16, iv16.data());
  EVP_EncryptUpdate(c, direct.data(), &outLen, reinterpret_cast<const unsigned char*>("secret"), 6);
  EVP_EncryptFinal_ex(c, direct.data() + outLen, &finLen);
  EVP_CIPHER_CTX_free(c);
  direct.resize(static_cast<size_t>(outLen + finLen));
  EXPECT_EQ(sealed.ciphertext, direct);

  // A changed last byte, a cut tag and bad padding under a valid tag all fail the same way.
  Bytes changed = sealed.tag;
  changed.back() ^= 1;
  Bytes cut(sealed.tag.begin(), sealed.tag.end() - 1);
  const Bytes garbage = secureRandomBytes(32).toBytes();
  // The same MAC input rebuilt over the garbage. The tag made from it is genuine, so decryption
  // gets past the tag check and reaches the content itself.
  macInput = iv16;
  macInput.insert(macInput.end(), garbage.begin(), garbage.end());
  macInput.insert(macInput.end(), 8, 0);
  Bytes forgedTag = hmac(Bytes(cek.begin(), cek.begin() + 16), macInput, DigestAlgorithm::sha256);
  forgedTag.resize(16);
  struct {
    Bytes ciphertext, tag;
  } bad[] = {{sealed.ciphertext, changed}, {sealed.ciphertext, cut}, {garbage, forgedTag}};
  // All three must give the same code and the same reason. An error that told bad padding from a
  // bad tag would leak something about the plaintext.
  for (const auto& b : bad) {
    auto e =
        jweError([&] { decryptContent(b.ciphertext, cek, iv16, b.tag, Bytes{}, EncryptionAlgorithm::A128CBC_HS256); });
    EXPECT_EQ(e.code(), Code::decryptFail);
    EXPECT_EQ(e.reason(), "Authentication tag validation fail");
  }

  // GCM: exactly 16-byte tags and a non-empty IV.
  SecretBytes gcmKey = secureRandomBytes(16);
  auto gcm = encryptContent(bytesOf("secret"), gcmKey, iv12, aad, EncryptionAlgorithm::A128GCM);
  EXPECT_EQ(decryptContent(gcm.ciphertext, gcmKey, iv12, gcm.tag, aad, EncryptionAlgorithm::A128GCM),
            bytesOf("secret"));
  // GCM itself is defined for shorter tags too. The kit insists on 16 bytes, so a tag cut to its
  // first 12 is refused even though those bytes are right.
  Bytes shortTag(gcm.tag.begin(), gcm.tag.begin() + 12);
  EXPECT_THROW(decryptContent(gcm.ciphertext, gcmKey, iv12, shortTag, aad, EncryptionAlgorithm::A128GCM), JoseError);
  EXPECT_THROW(encryptContent(bytesOf("x"), gcmKey, Bytes{}, aad, EncryptionAlgorithm::A128GCM), JoseError);
  EXPECT_THROW(decryptContent(gcm.ciphertext, gcmKey, Bytes{}, gcm.tag, aad, EncryptionAlgorithm::A128GCM), JoseError);

  // Decrypting straight into a plaintext handed out: a failure found once decryption has started (bad padding
  // under a valid tag, a GCM tag checked at the end) leaves the output empty, not partly decrypted.
  Bytes plaintext;
  decryptContentInto(gcm.ciphertext, gcmKey, iv12, gcm.tag, aad, EncryptionAlgorithm::A128GCM, plaintext);
  EXPECT_EQ(plaintext, bytesOf("secret"));
  // The changed tag comes from the CBC part above and has 16 bytes, so it passes the length check
  // and fails only at the end, after bytes have been decrypted. The output still holds "secret"
  // from the call before, and must lose that too.
  EXPECT_THROW(decryptContentInto(gcm.ciphertext, gcmKey, iv12, changed, aad, EncryptionAlgorithm::A128GCM, plaintext),
               JoseError);
  EXPECT_TRUE(plaintext.empty());
  // Filled beforehand, so that an empty output afterwards is the function's doing.
  plaintext = bytesOf("left over");
  EXPECT_EQ(jweError([&] {
              decryptContentInto(garbage, cek, iv16, forgedTag, Bytes{}, EncryptionAlgorithm::A128CBC_HS256, plaintext);
            }).code(),
            Code::decryptFail);
  EXPECT_TRUE(plaintext.empty());
}

// --- the encryptor and the public JWE object ---

const Bytes kPlaintext = bytesOf(std::string(1000, 'p') + "end");

// Every key agreement is paired with every content encryption, with and without compression. Each
// message is serialised and parsed before it is decrypted, so nothing kept only in memory can help
// it along.
TEST(EcdhEsJweTest, RoundTripsEveryAlgorithmWithAndWithoutDeflate) {
  EcPrivateJwk recipient = generateECKeyPair(EcCurve::P256);
  for (EcdhEsAlgorithm alg : allEcdhEsAlgorithms) {
    for (EncryptionAlgorithm enc : allEncryptionAlgorithms) {
      for (bool zip : {false, true}) {
        SCOPED_TRACE(rawValue(alg) + " " + rawValue(enc) + (zip ? " DEF" : ""));
        json header = {{"alg", rawValue(alg)}, {"enc", rawValue(enc)}, {"apu", "kit"}, {"apv", "peer"}};
        if (zip) header["zip"] = "DEF";
        EcdhEsJwe jwe(kPlaintext, recipient.getPublic(), header);
        const std::string compact = jwe.compactSerializedString();
        EcdhEsJwe parsed = EcdhEsJwe::fromCompactSerializedString(compact);
        // Parsing and writing out again must give the same text to the character, which needs the
        // header bytes to be kept as they were received.
        EXPECT_EQ(parsed.compactSerializedString(), compact);
        EXPECT_EQ(parsed.decrypt(recipient), kPlaintext);
        EXPECT_EQ(parsed.decrypt(recipient.jsonString()), kPlaintext);
        // Plain ECDH-ES sends no key. A key wrap adds eight bytes to the content key: the 32 bytes
        // of A128CBC-HS256 become 40.
        EXPECT_EQ(parsed.encryptedKey().size(), alg == EcdhEsAlgorithm::ECDH_ES ? 0u : keySize(enc) / 8 + 8);
        EXPECT_EQ(parsed.initializationVector().size(), defaultIvSize(enc));
        EXPECT_EQ(parsed.authenticationTag().size(), tagSize(enc));
        if (zip) {
          // The 1003 bytes are almost all the same letter, so they shrink to under 250. This shows
          // that "zip" compresses the content and isn't just written into the header.
          EXPECT_LT(parsed.ciphertext().size(), kPlaintext.size() / 4);
        }
        ASSERT_TRUE(parsed.header().epk());
        EXPECT_EQ(parsed.header().epk()->crv(), EcCurve::P256);
        EXPECT_FALSE(parsed.header()["epk"]->contains("d"));
        // Another recipient can't read it.
        EXPECT_ANY_THROW(parsed.decrypt(generateECKeyPair(EcCurve::P256)));
      }
    }
  }
  // The other curves.
  for (EcCurve curve : {EcCurve::P384, EcCurve::P521}) {
    EcPrivateJwk key = generateECKeyPair(curve);
    // An empty header object lets the constructor fill in the default algorithms, and the
    // ephemeral key has to be made on the recipient's curve.
    EcdhEsJwe jwe(kPlaintext, key.getPublic(), json::object());
    EXPECT_EQ(EcdhEsJwe::fromCompactSerializedString(jwe.compactSerializedString()).decrypt(key), kPlaintext);
  }
}

TEST(EcdhEsJweTest, ContentOfAnySizeRoundTripsWithExactSizes) {
  // Largest first, so that each large ciphertext after the first is made (and parsed) in the memory of a larger
  // one that went away; two large JWEs alive at once share nothing.
  const EcPrivateJwk recipient = generateECKeyPair(EcCurve::P256);
  const Bytes content = secureRandomBytes(300 * 1024 + 1).toBytes();
  // 17, 16 and 15 lie around the AES block size, where the padding changes, and 0 covers content
  // that is empty.
  const size_t sizes[] = {300 * 1024 + 1, 300 * 1024, 200 * 1024 - 1, 64 * 1024, 1000, 17, 16, 15, 1, 0};
  for (EncryptionAlgorithm enc : {EncryptionAlgorithm::A128CBC_HS256, EncryptionAlgorithm::A256GCM}) {
    std::optional<EcdhEsJwe> previous;
    Bytes previousCiphertext;
    for (size_t n : sizes) {
      SCOPED_TRACE(rawValue(enc) + " " + std::to_string(n));
      const Bytes plaintext(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(n));
      EcdhEsJwe jwe(plaintext, recipient.getPublic(), json{{"alg", "ECDH-ES"}, {"enc", rawValue(enc)}});
      // CBC always adds padding: 15 bytes give 16, 16 give 32, and 0 still give 16. GCM keeps the
      // length of the plaintext.
      const size_t ciphertextSize = isGcm(enc) ? n : (n / 16 + 1) * 16;
      EXPECT_EQ(jwe.ciphertext().size(), ciphertextSize);
      const std::string compact = jwe.compactSerializedString();
      // Four dots, an empty key piece and unpadded base64url: n bytes take (4n + 2) / 3
      // characters, rounded down, so 16 bytes take 22.
      EXPECT_EQ(compact.size(), Base64Url::encode(jwe.header().jsonSerializedData()).size() + 4 +
                                    Base64Url::encode(jwe.initializationVector()).size() +
                                    (ciphertextSize * 4 + 2) / 3 + Base64Url::encode(jwe.authenticationTag()).size());
      EXPECT_EQ(jwe.compactSerializedData(), bytesOf(compact));
      const EcdhEsJwe parsed = EcdhEsJwe::fromCompactSerializedString(compact);
      EXPECT_EQ(parsed.ciphertext(), jwe.ciphertext());
      EXPECT_EQ(parsed.decrypt(recipient), plaintext);
      // The JWE of the round before is still alive. Had the new one been written into its memory,
      // its ciphertext would differ from the copy taken then.
      if (previous) {
        EXPECT_EQ(previous->ciphertext(), previousCiphertext);
      }
      previousCiphertext = jwe.ciphertext();
      previous.emplace(std::move(jwe));
    }
  }
  // A JWE alive beside another of the same size keeps its own ciphertext, and a copy its own.
  EcdhEsJwe first(content, recipient.getPublic(), json{{"alg", "ECDH-ES"}, {"enc", "A128CBC-HS256"}});
  const Bytes firstCiphertext = first.ciphertext();
  EcdhEsJwe copy = first;
  EcdhEsJwe second(content, recipient.getPublic(), json{{"alg", "ECDH-ES"}, {"enc", "A128CBC-HS256"}});
  // Its memory is released at once, and the next line parses a JWE of the same size that may reuse
  // it. The checks below show that the JWEs still alive kept their own bytes.
  EcdhEsJwe::fromCompactSerializedString(second.compactSerializedString());  // made and gone
  const EcdhEsJwe third = EcdhEsJwe::fromCompactSerializedString(first.compactSerializedString());
  EXPECT_EQ(first.ciphertext(), firstCiphertext);
  EXPECT_EQ(copy.ciphertext(), firstCiphertext);
  EXPECT_NE(second.ciphertext(), firstCiphertext);
  EXPECT_EQ(third.decrypt(recipient), content);
  EXPECT_EQ(copy.decrypt(recipient), content);
}

TEST(EcdhEsJweTest, DefaultsAndDeviceDataForm) {
  EcPrivateJwk recipient = generateECKeyPair(EcCurve::P256);
  EcdhEsJwe defaults(kPlaintext, recipient.getPublic(), json::object());
  EXPECT_EQ(defaults.header().alg(), "ECDH-ES+A256KW");
  EXPECT_EQ(defaults.header().enc(), "A256GCM");
  EXPECT_TRUE(defaults.header().epk());
  // The default A256GCM key has 32 bytes, and the key wrap adds eight.
  EXPECT_EQ(defaults.encryptedKey().size(), 40u);
  EXPECT_EQ(defaults.initializationVector().size(), 12u);
  EXPECT_EQ(defaults.authenticationTag().size(), 16u);

  EcPrivateJwk ephemeral = generateECKeyPair(EcCurve::P256);
  JWEEncryptionOptions options;
  // The caller may supply the ephemeral pair. It then has to appear in the header, as checked
  // below, instead of a freshly generated one.
  options.ephemeralKeyPair = ephemeral;
  EcdhEsJwe device(kPlaintext, recipient.getPublic(),
                   json{{"alg", "ECDH-ES"}, {"enc", "A128CBC-HS256"}, {"apv", "A000000003"}}, options);
  const std::string compact = device.compactSerializedString();
  // Two dots in a row are the empty encrypted key of plain ECDH-ES.
  EXPECT_NE(compact.find(".."), std::string::npos);
  EXPECT_EQ(device.initializationVector().size(), 16u);
  EXPECT_EQ(device.authenticationTag().size(), 16u);
  EXPECT_TRUE(ephemeral.isCorrespondWith(*device.header().epk()));
  EXPECT_EQ(device.header().apv(), "A000000003");

  // A header whose "epk" already is the ephemeral key keeps its bytes; any other "epk" is replaced.
  EcdhEsJweHeader withEpk("ECDH-ES", "A128GCM");
  withEpk.setEpk(ephemeral.getPublic());
  EcdhEsJwe same(kPlaintext, recipient.getPublic(), withEpk, options);
  EXPECT_EQ(same.header().jsonSerializedData(), withEpk.jsonSerializedData());
  // This "epk" doesn't belong to the ephemeral key that is used. Left in place, the recipient
  // would derive another secret, so the successful decryption below depends on the replacement.
  withEpk.setEpk(generateECKeyPair(EcCurve::P256).getPublic());
  EcdhEsJwe replaced(kPlaintext, recipient.getPublic(), withEpk, options);
  EXPECT_TRUE(ephemeral.isCorrespondWith(*replaced.header().epk()));
  EXPECT_EQ(replaced.decrypt(recipient), kPlaintext);
}

TEST(EcdhEsJweTest, EncryptorOptionsAndFailures) {
  EcPrivateJwk recipient = generateECKeyPair(EcCurve::P256);
  const auto pub = recipient.getPublic();
  json direct = {{"alg", "ECDH-ES"}, {"enc", "A128GCM"}};

  // "ECDH-ES" ignores whatever encrypted key is handed to decryption.
  EcdhEsJwe jwe(kPlaintext, pub, direct);
  // The content key comes from the agreement alone here, so the junk in the encrypted-key position
  // can't disturb the result.
  EXPECT_EQ(EcdhEsEncryptor::shared().decrypt(recipient, jwe.header(), bytesOf("junk"), jwe.initializationVector(),
                                              jwe.ciphertext(), jwe.authenticationTag(), {}),
            kPlaintext);

  // Ephemeral key on another curve than the recipient.
  JWEEncryptionOptions wrongCurve;
  wrongCurve.ephemeralKeyPair = generateECKeyPair(EcCurve::P256);
  EXPECT_EQ(jweError([&] {
              // The agreement needs both keys on one curve, and a supplied ephemeral key is
              // refused and not quietly replaced by a fitting one.
              EcdhEsJwe(kPlaintext, generateECKeyPair(EcCurve::P384).getPublic(), direct, wrongCurve);
            }).reason(),
            "Private Key curve and Public Key curve are different");

  // "zip" checks.
  EXPECT_EQ(jweError([&] {
              EcdhEsJwe(kPlaintext, pub, json{{"alg", "ECDH-ES"}, {"enc", "A128GCM"}, {"zip", "def"}});
            }).reason(),
            "def");
  // A "zip" that isn't a text has no name to report, so the reason is a fixed text; otherwise it
  // is the refused value itself, as with "def" above.
  EXPECT_EQ(jweError([&] {
              EcdhEsJwe(kPlaintext, pub, json{{"alg", "ECDH-ES"}, {"enc", "A128GCM"}, {"zip", 1}});
            }).reason(),
            "non String");
  // Even empty content becomes a DEFLATE stream, so decompression has something to read and must
  // give back nothing.
  EcdhEsJwe empty(Bytes{}, pub, json{{"alg", "ECDH-ES"}, {"enc", "A128GCM"}, {"zip", "DEF"}});
  EXPECT_TRUE(EcdhEsJwe::fromCompactSerializedString(empty.compactSerializedString()).decrypt(recipient).empty());

  // Extra AAD: decrypts in memory, not once serialised (the compact form does not carry it).
  JWEEncryptionOptions withAad;
  withAad.aad = bytesOf("extra");
  EcdhEsJwe aad(kPlaintext, pub, direct, withAad);
  EXPECT_EQ(aad.decrypt(recipient), kPlaintext);
  // The tag covers the extra bytes as well as the header. After parsing only the header is known,
  // so the computed tag differs and decryption fails.
  EXPECT_THROW(EcdhEsJwe::fromCompactSerializedString(aad.compactSerializedString()).decrypt(recipient), JoseError);

  // A given CEK of the wrong size is wrapped, then refused by the content encryption.
  JWEEncryptionOptions shortKey;
  // A256GCM needs 32 bytes.
  shortKey.key = Bytes(16, 1);
  EXPECT_EQ(jweError([&] {
              EcdhEsJwe(kPlaintext, pub, json{{"alg", "ECDH-ES+A128KW"}, {"enc", "A256GCM"}}, shortKey);
            }).code(),
            Code::invalidKeySize);
  // A given IV is used as it is.
  JWEEncryptionOptions iv;
  // GCM accepts IVs of other lengths than the usual 12, so the 20 bytes are kept and neither cut
  // nor replaced.
  iv.iv = Bytes(20, 9);
  EXPECT_EQ(EcdhEsJwe(kPlaintext, pub, direct, iv).initializationVector(), Bytes(20, 9));

  // Unknown algorithms, "alg" first.
  EXPECT_EQ(jweError([&] { EcdhEsJwe(kPlaintext, pub, EcdhEsJweHeader("RSA-OAEP", "nope")); }).reason(),
            "alg: RSA-OAEP");
  EXPECT_EQ(jweError([&] { EcdhEsJwe(kPlaintext, pub, EcdhEsJweHeader("ECDH-ES", "A128CBC-HS256 ")); }).reason(),
            "enc: A128CBC-HS256 ");
  EXPECT_EQ(jweError([&] { EcdhEsJwe(kPlaintext, pub, json{{"alg", 1}}); }).reason(), "alg, enc");

  // Wrong key kinds.
  EXPECT_EQ(jweError([&] {
              EcdhEsEncryptor::shared().encrypt(kPlaintext, recipient, EcdhEsJweHeader("ECDH-ES", "A128GCM"), {});
            }).reason(),
            "key must be an ECPublicKey");
  EXPECT_EQ(jweError([&] { jwe.decrypt(pub); }).reason(), "key must be an ECPrivateKey");
  // A public JWK has no "d", so reading it as a private key fails before any decryption.
  EXPECT_THROW(jwe.decrypt(pub.jsonString()), JoseError);
  EXPECT_EQ(jweError([&] { jwe.decrypt(std::string("{\"kty\":\"EC\",\xff}")); }).reason(), "unexpected jwk json data");

  // The replaceable functions: a failing random source (for the IV, or for the key a key wrap sends) fails the
  // encryption, never yields zero bytes.
  EcdhEsEncryptor failingIv;
  failingIv.getRandomIv = [](size_t) -> Bytes { throw JoseError("no randomness"); };
  EXPECT_THROW(failingIv.encrypt(kPlaintext, pub, EcdhEsJweHeader("ECDH-ES", "A128GCM"), {}), JoseError);
  EcdhEsEncryptor failingKey;
  failingKey.getRandomBytes = [](size_t) -> SecretBytes { throw JoseError("no randomness"); };
  // Plain ECDH-ES derives its content key and draws no random one, so the failing source isn't
  // reached. The key wrap in the next line does need it.
  EXPECT_NO_THROW(failingKey.encrypt(kPlaintext, pub, EcdhEsJweHeader("ECDH-ES", "A128GCM"), {}));
  EXPECT_THROW(failingKey.encrypt(kPlaintext, pub, EcdhEsJweHeader("ECDH-ES+A128KW", "A128GCM"), {}), JoseError);
  EcdhEsEncryptor fixed;
  int calls = 0;
  // Replaces the agreement with a fixed key of the right length, so the result can be decrypted
  // below without any key pair. It also checks that apu and apv arrive as raw text bytes, not
  // base64url.
  fixed.keyAgreementCompute = [&](EcdhEsAlgorithm, EncryptionAlgorithm enc, const EcPrivateJwk&, const EcPublicJwk&,
                                  const Bytes& apu, const Bytes& apv) {
    ++calls;
    EXPECT_EQ(apu, bytesOf("U"));
    EXPECT_EQ(apv, bytesOf("V"));
    return Bytes(keySize(enc) / 8, 0x42);
  };
  EcdhEsJweHeader uv("ECDH-ES", "A128GCM");
  uv.setApu("U");
  uv.setApv("V");
  auto r = fixed.encrypt(kPlaintext, pub, uv, {});
  // The additional data has to come from the header in the result, not from uv: the encryptor adds
  // "epk", and the tag covers the header with it.
  EXPECT_EQ(decryptContent(r.ciphertext, Bytes(16, 0x42), r.iv, r.tag,
                           bytesOf(Base64Url::encode(r.header.jsonSerializedData())), EncryptionAlgorithm::A128GCM),
            kPlaintext);
  EXPECT_EQ(calls, 1);

  // Unwrapping with the wrong KEK.
  EcdhEsJwe wrapped(kPlaintext, pub, json{{"alg", "ECDH-ES+A256KW"}, {"enc", "A128GCM"}});
  // Another private key derives another wrapping key, and the wrap's own integrity check notices
  // it. The error is therefore unwrapKeyFail, before the content is touched.
  EXPECT_EQ(jweError([&] { wrapped.decrypt(generateECKeyPair(EcCurve::P256)); }).code(), Code::unwrapKeyFail);
}

// A JWE sealed by hand, so headers the encryptor would refuse can reach decryption.
std::string sealByHand(json header, const EcPublicJwk& recipient, const Bytes& content) {
  // An "epk" already in the header is kept, but the sealing still uses this new key, so such a
  // message wouldn't decrypt. The callers below leave "epk" out.
  EcPrivateJwk ephemeral = generateECKeyPair(recipient.crv());
  if (!header.contains("epk")) header["epk"] = json::parse(ephemeral.getPublic().jsonString());
  // This text is both the first piece and the additional data of the tag, so it is made once and
  // used for both.
  const std::string h = Base64Url::encode(header.dump());
  // The derivation is fixed to ECDH-ES with A128GCM and empty party values. The header given has
  // to name these two and carry neither apu nor apv, or the recipient derives another key.
  SecretBytes cek =
      computeECDHESKey(EcdhEsAlgorithm::ECDH_ES, EncryptionAlgorithm::A128GCM, ephemeral, recipient, {}, {});
  SecretBytes iv = secureRandomBytes(12);
  auto sealed = encryptContent(content, cek, iv, bytesOf(h), EncryptionAlgorithm::A128GCM);
  return h + ".." + Base64Url::encode(iv) + "." + Base64Url::encode(sealed.ciphertext) + "." +
         Base64Url::encode(sealed.tag);
}

TEST(EcdhEsJweTest, MalformedCompactSerialisations) {
  EcPrivateJwk recipient = generateECKeyPair(EcCurve::P256);
  const std::string good =
      EcdhEsJwe(kPlaintext, recipient.getPublic(), json{{"alg", "ECDH-ES+A128KW"}, {"enc", "A128CBC-HS256"}})
          .compactSerializedString();
  std::vector<std::string> parts;
  // Splits at the dots and keeps empty pieces. The break has to come before the step, because for
  // the last piece d is npos and d + 1 would wrap round to 0 and start over.
  for (size_t s = 0, d; (d = good.find('.', s)) != std::string::npos || s <= good.size(); s = d + 1) {
    parts.push_back(good.substr(s, d == std::string::npos ? std::string::npos : d - s));
    if (d == std::string::npos) break;
  }
  ASSERT_EQ(parts.size(), 5u);
  auto join = [](std::vector<std::string> p) {
    std::string out = p[0];
    for (size_t i = 1; i < p.size(); ++i) out += "." + p[i];
    return out;
  };
  auto with = [&](size_t i, const std::string& value) {
    auto p = parts;
    p[i] = value;
    return join(p);
  };
  // Changes a character in the middle, where all six bits carry data. The text stays valid
  // base64url and only the decoded bytes differ, so the damage is found by decryption and not by
  // the parser.
  auto flip = [](std::string s) {
    s[s.size() / 2] = s[s.size() / 2] == 'A' ? 'B' : 'A';
    return s;
  };
  const json epk = json::parse(recipient.getPublic().jsonString());
  // The coordinates are each within the field, but together they aren't a point on the curve.
  json offCurve = epk;
  offCurve["y"] = epk["x"];
  const std::string h0 = R"({"alg":"ECDH-ES","enc":"A128GCM"})";

  // Where the failure has to happen: while the text is read, or only once decryption starts.
  enum Stage { parse, decrypt };
  struct Case {
    const char* name;
    std::string text;
    Stage stage;
    Code code;
    // Left empty, the reason is not compared and the code alone decides.
    std::optional<std::string> reason;
  } cases[] = {
      {"four parts", join({parts[0], parts[1], parts[2], parts[3]}), parse, Code::invalidCompactSerializedData, {}},
      {"six parts", good + ".AA", parse, Code::invalidCompactSerializedData, {}},
      {"plus sign", with(3, parts[3] + "+"), parse, Code::invalidCompactSerializedData, {}},
      {"padding", with(2, parts[2] + "=="), parse, Code::invalidCompactSerializedData, {}},
      {"blank", with(4, " " + parts[4]), parse, Code::invalidCompactSerializedData, {}},
      {"non-ASCII", with(1, "\xc3\xa9"), parse, Code::invalidCompactSerializedData, {}},
      {"header array", with(0, Base64Url::encode(std::string("[1]"))), parse, Code::invalidJsonData, {}},
      {"unknown alg", with(0, Base64Url::encode(std::string(R"({"alg":"dir","enc":"A128GCM"})"))), decrypt,
       Code::unknownOrUnsupportedAlgorithm, "alg: dir"},
      {"unknown enc", with(0, Base64Url::encode(std::string(R"({"alg":"ECDH-ES","enc":"A128CTR"})"))), decrypt,
       Code::unknownOrUnsupportedAlgorithm, "enc: A128CTR"},
      {"no epk", with(0, Base64Url::encode(h0)), decrypt, Code::invalidJWK, "missing ephemeral public key in header"},
      {"epk off the curve",
       with(0, Base64Url::encode(json{{"alg", "ECDH-ES"}, {"enc", "A128GCM"}, {"epk", offCurve}}.dump())), decrypt,
       Code::invalidJWK, "missing ephemeral public key in header"},
      {"epk on another curve",
       with(0, Base64Url::encode(json{{"alg", "ECDH-ES"},
                                      {"enc", "A128GCM"},
                                      {"epk", json::parse(generateECKeyPair(EcCurve::P384).getPublic().jsonString())}}
                                     .dump())),
       decrypt, Code::deriveKeyFail, "Private Key curve and Public Key curve are different"},
      {"header changed",
       with(0, Base64Url::encode(std::string(R"({"alg":"ECDH-ES+A128KW","enc":"A128CBC-HS256","epk":)") +
                                 json::parse(textOf(*Base64Url::decode(parts[0])))["epk"].dump() + R"(,"kid":"x"})")),
       decrypt, Code::decryptFail, "Authentication tag validation fail"},
      {"ciphertext changed", with(3, flip(parts[3])), decrypt, Code::decryptFail, "Authentication tag validation fail"},
      {"tag changed", with(4, flip(parts[4])), decrypt, Code::decryptFail, "Authentication tag validation fail"},
      {"empty tag", with(4, ""), decrypt, Code::decryptFail, "Authentication tag validation fail"},
      {"wrapped key changed", with(1, flip(parts[1])), decrypt, Code::unwrapKeyFail, {}},
      {"wrapped key too short", with(1, "AAAA"), decrypt, Code::unwrapKeyFail, {}},
      {"unknown zip, after authentication",
       sealByHand(json{{"alg", "ECDH-ES"}, {"enc", "A128GCM"}, {"zip", "LZW"}}, recipient.getPublic(), kPlaintext),
       decrypt, Code::unknownOrUnsupportedCompressionAlgorithm, "LZW"},
      {"broken DEFLATE stream",
       sealByHand(json{{"alg", "ECDH-ES"}, {"enc", "A128GCM"}, {"zip", "DEF"}}, recipient.getPublic(),
                  Bytes{0xFF, 0xFF, 0xFF, 0xFF}),
       decrypt,
       Code::decompressionFailed,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing and decrypting run in one call, so this alone can't tell which of them threw. For
    // the decrypt cases the check at the end of the loop parses the text again and expects no
    // error.
    auto e = jweError([&] { EcdhEsJwe::fromCompactSerializedString(c.text).decrypt(recipient); });
    EXPECT_EQ(e.code(), c.code) << e.what();
    if (c.reason) {
      EXPECT_EQ(e.reason(), c.reason);
    }
    if (c.stage == decrypt) {
      EXPECT_NO_THROW(EcdhEsJwe::fromCompactSerializedString(c.text));
    }
  }
  // Kept out of the table because a header with broken JSON gives the parser's exception, which
  // jweError would count as a failure.
  EXPECT_THROW(EcdhEsJwe::fromCompactSerializedString(with(0, Base64Url::encode(std::string("{\"alg\"")))),
               json::parse_error);
}

TEST(EcdhEsJweTest, DecompressionIsCapped) {
  EcPrivateJwk recipient = generateECKeyPair(EcCurve::P256);
  const Bytes big(2 * 1024 * 1024, 'a');  // compresses to about 2 KiB
  EcdhEsJwe bomb(big, recipient.getPublic(), json{{"alg", "ECDH-ES"}, {"enc", "A256GCM"}, {"zip", "DEF"}});
  // The small ciphertext shows that the size of the input gives no warning; only a limit on the
  // output can stop the expansion.
  EXPECT_LT(bomb.ciphertext().size(), 8192u);
  // The content expands to 2 MiB, beyond the limit in force, and is refused as a whole and not
  // returned cut off at the limit.
  EXPECT_EQ(jweError([&] { bomb.decrypt(recipient); }).code(), Code::decompressionFailed);
  const size_t previous = EcdhEsEncryptor::maxDecompressedSize();
  // The limit is static and shared by all encryptors, so it is saved before and put back
  // afterwards for the other tests.
  EcdhEsEncryptor::setMaxDecompressedSize(4 * 1024 * 1024);
  EXPECT_EQ(bomb.decrypt(recipient), big);
  EcdhEsEncryptor::setMaxDecompressedSize(previous);
}

TEST(EcKeysTest, GeneratedKeysAndJwkExtensions) {
  EcPrivateJwk a = generateECKeyPair(EcCurve::P521);
  EcPrivateJwk b = generateECKeyPair(EcCurve::P521);
  EXPECT_EQ(bitLength(a.crv()), 521);
  EXPECT_EQ(a.toSecKey().bitLength(), 521);
  const std::string kid = a.parameters().at("kid");
  // The length of a UUID in text form. The next line requires its hex digits to be in upper case.
  EXPECT_EQ(kid.size(), 36u);
  EXPECT_EQ(kid.find_first_of("abcdef"), std::string::npos);
  EXPECT_NE(kid, b.parameters().at("kid"));

  EcPublicJwk pub = a.getPublic();
  // The public half keeps the "kid" of the pair, so the two can be matched by it, but not "d".
  EXPECT_EQ(pub.parameters().at("kid"), kid);
  EXPECT_FALSE(pub.dictionarized().count("d"));
  EXPECT_TRUE(a.dictionarized().count("d"));
  EXPECT_TRUE(a.isCorrespondWith(pub));
  EXPECT_FALSE(a.isCorrespondWith(b.getPublic()));
  EXPECT_EQ(EcPublicJwk::fromDictionary(json(pub.dictionarized())).jsonString(), pub.jsonString());
  EXPECT_EQ(EcPrivateJwk::fromDictionary(json(a.dictionarized())).d(), a.d());
  // A private JWK whose "d" does not belong to its point is refused.
  json mismatched = json(a.dictionarized());
  // The "d" is valid by itself but belongs to another pair. Accepting it would leave a key whose
  // public and private halves disagree.
  mismatched["d"] = b.d();
  EXPECT_THROW(EcPrivateJwk::fromDictionary(mismatched), JoseError);
  // A public reader given a private JWK keeps no secret.
  EXPECT_EQ(EcPublicJwk::fromJson(a.jsonString()).jsonString().find(a.d()), std::string::npos);
  EXPECT_THROW(EcPublicJwk::fromJson(std::string(R"({"kty":"RSA","n":"AQAB","e":"AQAB"})")), JoseError);
  // "AA" decodes to a single byte, while a P-256 coordinate takes exactly 32.
  EXPECT_THROW(EcPublicJwk::fromJson(std::string(R"({"kty":"EC","crv":"P-256","x":"AA","y":"AA"})")), JoseError);
}

TEST(EcKeysTest, GeneratedKeysAgreeWithTheirImportedCopiesInEveryRole) {
  // Generated pairs take a shorter road through OpenSSL than keys read from a JWK; both must give the same values
  // and the same shared secrets, whichever side each key is on.
  for (EcCurve curve : {EcCurve::P256, EcCurve::P384, EcCurve::P521}) {
    SCOPED_TRACE(curveName(curve));
    const EcPrivateJwk made = generateECKeyPair(curve);
    const EcPrivateJwk peer = generateECKeyPair(curve);
    // Reading a private JWK checks that "d" belongs to "x" and "y".
    const EcPrivateJwk madeCopy = EcPrivateJwk::fromJson(made.jsonString());
    // The copies go through JSON, so they hold the same values as the generated keys but are built
    // by the import code.
    const EcPrivateJwk peerCopy = EcPrivateJwk::fromJson(peer.jsonString());

    const SecretBytes z = ecdhSharedSecret(made, peer.getPublic(), 0);
    // The secret is as long as a coordinate, leading zeros included: 32, 48 and 66 bytes on the
    // three curves.
    EXPECT_EQ(z.size(), coordinateSize(curve));
    // Both keys imported here, then a generated key on either side in turn. Any difference from z
    // would mean that the two ways of building a key don't agree.
    EXPECT_EQ(ecdhSharedSecret(madeCopy, peerCopy.getPublic(), 0), z);
    EXPECT_EQ(ecdhSharedSecret(peerCopy, made.getPublic(), 0), z);
    EXPECT_EQ(ecdhSharedSecret(peer, madeCopy.getPublic(), 0), z);
    // A peer key whose point the kit never saw (as from a certificate) goes through the general road.
    EXPECT_EQ(jose_internal::ecdh(jose_internal::pkeyOf(made.toSecKey()), jose_internal::pkeyOf(peerCopy.toSecKey())),
              z);

    // The key object answers like an imported one.
    const EcPrivateJwk again = EcPrivateJwk::fromSecKey(made.toSecKey());
    EXPECT_EQ(again.x(), made.x());
    EXPECT_EQ(again.y(), made.y());
    EXPECT_EQ(again.d(), made.d());
    // Taking the public half from the key object must give the same point as the JWK it was made
    // from.
    const EcPublicJwk half = EcPublicJwk::fromSecKey(made.toSecKey().publicKey());
    EXPECT_EQ(half.x(), made.x());
    EXPECT_EQ(half.y(), made.y());
    EXPECT_EQ(made.toSecKey().bitLength(), static_cast<int>(bitLength(curve)));

    // As a recipient's key too.
    const Bytes text = bytesOf("for the generated key");
    const EcdhEsJwe jwe(text, made.getPublic(), json{{"alg", "ECDH-ES+A128KW"}, {"enc", "A256GCM"}});
    EXPECT_EQ(jwe.decrypt(made), text);
    // Encrypted once to the generated key and opened with both forms, so a key that was stored as
    // JSON and read back still opens messages sent to the original.
    EXPECT_EQ(jwe.decrypt(madeCopy), text);
  }
}

}  // namespace
}  // namespace pelora
