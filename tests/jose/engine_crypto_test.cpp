// The 3-D Secure engine's cryptography: challenge key, CReq/CRes, device data, ACS signed content.

#include <openssl/pem.h>

#include "JoseTestUtil.h"
#include "PeloraLinquoSDK/jose/AcsSignedContent.h"
#include "PeloraLinquoSDK/jose/CReqEncryptor.h"
#include "PeloraLinquoSDK/jose/CResDecryptor.h"
#include "PeloraLinquoSDK/jose/ContentEncryption.h"
#include "PeloraLinquoSDK/jose/DirectoryServerRootCertificates.h"
#include "PeloraLinquoSDK/jose/ECKeys.h"
#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"
#include "PeloraLinquoSDK/jose/JWEHelper.h"
#include "PeloraLinquoSDK/jose/JoseError.h"
#include "PeloraLinquoSDK/jose/KeyAgreement.h"
#include "PeloraLinquoSDK/jose/PL3DSError.h"
#include "PeloraLinquoSDK/jose/X509.h"
#include "PeloraLinquoSDK/jose/internal/CompactJose.h"

namespace pelora {
namespace {

using namespace jose_test;
using json = nlohmann::json;

// Cuts the text at each dot and keeps empty pieces, so "a..b" gives "a", "" and "b", and a text
// without a dot comes back whole as one piece. Direct encryption leaves the second piece of a
// compact JWE empty, and the counts of five checked below depend on that piece being kept.
std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    // The last piece has no dot after it and takes the rest of the text. After a trailing dot
    // start equals the text's size, which substr accepts and answers with an empty piece.
    out.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

// --- challenge key ---

TEST(ChallengeKeyTest, BothSidesDeriveTheSpecifiedKey) {
  ECKeys sdk = generateKeyPair(KeyType::ec);
  ECKeys acs = generateKeyPair(KeyType::ec);
  const std::string ref = "3DS_LOA_SDK_PELO_020100_00001";
  JWEHelper helper;
  const SecretBytes key = helper.deriveChallengeKey(sdk.privateKey, acs.publicKey, ref);
  ASSERT_EQ(key.size(), 32u);
  // Each side combines its own private key with the other's public key and reaches the same shared
  // secret, so swapping the roles must not change the derived key.
  EXPECT_EQ(helper.deriveChallengeKey(acs.privateKey, sdk.publicKey, ref), key);
  EXPECT_NE(helper.deriveChallengeKey(sdk.privateKey, acs.publicKey, ref + "X"), key);

  // What an ACS computes: SHA-256(1 || Z || 0 || 0 || len(ref) || ref || 256).
  SecretBytes z = ecdhSharedSecret(EcPrivateJwk::fromSecKey(acs.privateKey), EcPublicJwk::fromSecKey(sdk.publicKey), 0);
  // The four-byte big-endian round counter. One round is enough, because a single SHA-256 output
  // is exactly the 256 bits asked for.
  Bytes input = {0, 0, 0, 1};
  input.insert(input.end(), z.begin(), z.end());
  // Three four-byte lengths: two empty fields, then the length of the reference, 29 here, so the
  // last byte is 0x1D. Only the low byte is filled in, so this layout holds for references shorter
  // than 256 characters.
  input.insert(input.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(ref.size())});
  input.insert(input.end(), ref.begin(), ref.end());
  // The wanted key length in bits as a four-byte big-endian number: 256 is 00 00 01 00.
  input.insert(input.end(), {0, 0, 1, 0});
  EXPECT_EQ(digest(input, DigestAlgorithm::sha256), key);

  // The reference has to be UTF-8. 0xFF can't occur in UTF-8 at all, so the helper refuses the
  // text with its own error type instead of hashing the raw bytes.
  EXPECT_THROW(helper.deriveChallengeKey(sdk.privateKey, acs.publicKey, "\xff\xfe"), JWEHelperError);
  // The public key where the private one belongs.
  EXPECT_THROW(helper.deriveChallengeKey(sdk.publicKey, acs.publicKey, ref), JoseError);
}

// --- CReq / CRes ---

TEST(ChallengeMessagesTest, CReqIsDirectA128CbcHs256WithKid) {
  // A128CBC-HS256 takes 32 bytes: the first 16 key the HMAC and the last 16 key AES. The checks
  // below split the key at that offset.
  const SecretBytes cek = secureRandomBytes(32);
  const std::string creq = R"({"messageType":"CReq","sdkCounterStoA":"000"})";
  CReqEncryptor encryptor(cek, "8a880dc0-d2d2-4067-bcb1-b08d1690b26e");
  const std::string body = encryptor.encrypt(SecretBytes(byteView(creq)));
  auto p = pieces(body);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(json::parse(textOf(b64u(p[0]))),
            (json{{"alg", "dir"}, {"enc", "A128CBC-HS256"}, {"kid", "8a880dc0-d2d2-4067-bcb1-b08d1690b26e"}}));
  // With "dir" the shared key encrypts the content itself, so no encrypted key is sent and its
  // piece stays empty, though both dots around it remain.
  EXPECT_TRUE(p[1].empty());
  EXPECT_EQ(b64u(p[2]).size(), 16u);

  // What the ACS does: HMAC-SHA-256 with the first half over AAD || IV || E || AL, AES-128-CBC with the second half.
  Bytes macInput = bytesOf(p[0]);
  // The IV has to go in before the ciphertext, and the header goes in as the base64url text that
  // was sent, not as the decoded JSON. Any other order or form gives a different tag.
  for (const auto& part : {b64u(p[2]), b64u(p[3])}) macInput.insert(macInput.end(), part.begin(), part.end());
  // AL counts the bits of the header text, not its bytes, and the next line writes it as eight
  // big-endian bytes. A header of 100 characters would give 800, which ends in 03 20.
  const uint64_t al = p[0].size() * 8;
  for (int s = 56; s >= 0; s -= 8) macInput.push_back(static_cast<uint8_t>(al >> s));
  Bytes tag = hmac(Bytes(cek.begin(), cek.begin() + 16), macInput, DigestAlgorithm::sha256);
  // HMAC-SHA-256 yields 32 bytes, of which this algorithm sends the first 16 as the tag.
  tag.resize(16);
  EXPECT_EQ(b64u(p[4]), tag);
  // The output has one block more than the ciphertext, because EVP_DecryptUpdate may write up to a
  // block beyond the input length.
  Bytes ct = b64u(p[3]), iv = b64u(p[2]), plain(ct.size() + 16);
  int l1 = 0, l2 = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(c, EVP_aes_128_cbc(), nullptr, cek.data() + 16, iv.data());
  EVP_DecryptUpdate(c, plain.data(), &l1, ct.data(), static_cast<int>(ct.size()));
  // The final call checks and strips the padding, and what it writes goes after the l1 bytes
  // already there. The 45-byte message was padded with three bytes to 48, so l1 and l2 add up to
  // 45.
  ASSERT_EQ(EVP_DecryptFinal_ex(c, plain.data() + l1, &l2), 1);
  EVP_CIPHER_CTX_free(c);
  plain.resize(static_cast<size_t>(l1 + l2));
  EXPECT_EQ(textOf(plain), creq);

  // Round trip through the CRes side.
  CResDecryptor decryptor(cek);
  EXPECT_EQ(textOf(decryptor.decrypt(bytesOf(body))), creq);

  // A key of the wrong length is an error, never an empty body.
  CReqEncryptor shortKey(Bytes(16, 1), "id");
  // The constructor accepts the 16-byte key; the length is checked when something is encrypted, so
  // the error appears here.
  EXPECT_THROW(shortKey.encrypt(SecretBytes(byteView(creq))), JoseError);
  JWEHelper helper;
  // The helper reports a failed decryption as an empty optional, where CResDecryptor throws.
  // Callers of the helper have to test the result.
  EXPECT_EQ(helper.decryptCRes(body, Bytes(16, 1)), std::nullopt);
  std::string altered = body;
  // A 16-byte tag takes 22 characters, and the last one carries only two data bits, so it is A, Q,
  // g or w. Q, g and w become A, which is another tag; A becomes B, whose leftover bits are not
  // zero. Either way the body must be refused.
  altered.back() = altered.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(helper.decryptCRes(altered, cek), std::nullopt);
}

// One good message is made first and each case damages one aspect of it, so the code and reason
// name the check that caught it. Codes 1 to 5 belong to the shape of the pieces and are internal
// errors; damage found only on decryption gives Code 6 as a parsing error.
TEST(ChallengeMessagesTest, CResShapeAndDecryptionErrors) {
  const SecretBytes cek = secureRandomBytes(32);
  const std::string cres = R"({"messageType":"CRes","acsCounterAtoS":"000"})";
  const std::string good = JWEHelper().encryptCReq(cres, cek, "k");
  auto p = pieces(good);
  auto join = [](const std::vector<std::string>& v) {
    std::string out = v[0];
    for (size_t i = 1; i < v.size(); ++i) out += "." + v[i];
    return out;
  };
  // Works on a copy of the pieces, so the cases don't build on each other's changes.
  auto with = [&](size_t i, const std::string& value) {
    auto v = p;
    v[i] = value;
    return join(v);
  };
  using C = PL3DSError::Code;
  struct Case {
    const char* name;
    Bytes body;
    C code;
    const char* reason;
  } cases[] = {
      {"not UTF-8", Bytes{0xC3, 0x28, '.', '.', '.', '.'}, C::parsingError, "CRes is invalid (Code 0)"},
      {"four pieces", bytesOf(join({p[0], p[1], p[2], p[3]})), C::internalError, "CRes is invalid (Code 1)"},
      {"six pieces", bytesOf(good + ".x"), C::internalError, "CRes is invalid (Code 1)"},
      {"header with slash", bytesOf(with(0, p[0] + "/")), C::internalError, "CRes is invalid (Code 2)"},
      {"IV ends with =", bytesOf(with(2, p[2] + "=")), C::internalError, "CRes is invalid (Code 3)"},
      {"ciphertext with blank", bytesOf(with(3, " " + p[3])), C::internalError, "CRes is invalid (Code 4)"},
      {"tag with plus", bytesOf(with(4, p[4] + "+")), C::internalError, "CRes is invalid (Code 5)"},
      {"line feed in tag", bytesOf(with(4, p[4] + "\n")), C::internalError, "CRes is invalid (Code 5)"},
      {"other key", bytesOf(JWEHelper().encryptCReq(cres, secureRandomBytes(32), "k")), C::parsingError,
       "CRes is invalid (Code 6)"},
      {"empty tag", bytesOf(with(4, "")), C::parsingError, "CRes is invalid (Code 6)"},
      {"non-empty key piece", bytesOf(with(1, "AAAA")), C::parsingError, "CRes is invalid (Code 6)"},
      {"first bad piece wins", bytesOf(join({p[0] + "=", p[1], p[2] + "=", p[3], p[4]})), C::internalError,
       "CRes is invalid (Code 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CResDecryptor(cek).decrypt(c.body);
      // Without this an accepted body would pass unnoticed. It records the failure and lets the
      // remaining cases run.
      ADD_FAILURE() << "accepted";
    } catch (const PL3DSError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.reason(), c.reason);
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
  // The encrypted-key piece is not part of the shape check.
  EXPECT_NO_THROW(CResDecryptor::checkCompactShape(with(1, "a+b/c=")));
  // The undamaged message still decrypts under the same key, so the refusals above come from the
  // damage and not from the way the message was made.
  EXPECT_EQ(textOf(CResDecryptor(cek).decrypt(bytesOf(good))), cres);
}

// --- device data ---

TEST(DeviceDataTest, EcDirectoryServerKey) {
  EcPrivateJwk ds = generateECKeyPair(EcCurve::P256);
  EcPrivateJwk ephemeral = generateECKeyPair(EcCurve::P256);
  const std::string deviceData = R"({"DV":"1.5","DD":{"C001":"Linux"},"DPNA":{},"SW":[]})";
  const std::string jwe =
      JWEHelper().encryptDeviceDataEC(deviceData, ephemeral, ds.getPublic().toSecKey(), "A000000004");
  auto p = pieces(jwe);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_TRUE(p[1].empty());
  EXPECT_EQ(b64u(p[2]).size(), 16u);
  EXPECT_EQ(b64u(p[4]).size(), 16u);
  json header = json::parse(textOf(b64u(p[0])));
  EXPECT_EQ(header["alg"], "ECDH-ES");
  EXPECT_EQ(header["enc"], "A128CBC-HS256");
  EXPECT_EQ(header["apv"], "A000000004");
  // The "epk" in the header has to belong to the key pair handed in. The directory server derives
  // the content key from it, so another key there would make the message unreadable.
  EXPECT_TRUE(ephemeral.isCorrespondWith(EcPublicJwk::fromDictionary(header["epk"])));
  EXPECT_EQ(textOf(EcdhEsJwe::fromCompactSerializedString(jwe).decrypt(ds)), deviceData);

  // The directory server's side, from primitives: PartyVInfo is the raw identifier text.
  SecretBytes z = ecdhSharedSecret(ds, ephemeral.getPublic(), 0);
  Bytes apv = bytesOf("A000000004");
  // PartyVInfo is the identifier with a four-byte length before it: ten characters give 00 00 00
  // 0A and then the text.
  Bytes lv = {0, 0, 0, static_cast<uint8_t>(apv.size())};
  lv.insert(lv.end(), apv.begin(), apv.end());
  // The two fields of four zero bytes are the empty AlgorithmID and PartyUInfo, each a length of
  // zero, and 00 00 01 00 repeats the 256 bits asked for. Leaving out an empty field's length
  // would shift the hash input and change the key.
  SecretBytes cek = concatKDF(DigestAlgorithm::sha256, z, 256, Bytes(4, 0), Bytes(4, 0), lv, Bytes{0, 0, 1, 0}, {});
  EXPECT_EQ(textOf(decryptContent(b64u(p[3]), cek, b64u(p[2]), b64u(p[4]), bytesOf(p[0]),
                                  EncryptionAlgorithm::A128CBC_HS256)),
            deviceData);

  EXPECT_THROW(JWEHelper().encryptDeviceDataEC(deviceData, ephemeral, generateKeyPair(KeyType::rsa).publicKey, "x"),
               JoseError);
}

// Here the content key is random and travels encrypted under the RSA key, so the second piece is
// filled, unlike in the EC form. The header is compared as a whole, which also shows that it has
// no "epk" or "kid".
TEST(DeviceDataTest, RsaDirectoryServerKey) {
  ECKeys ds = generateKeyPair(KeyType::rsa);
  const std::string deviceData = R"({"DV":"1.5"})";
  const std::string jwe = JWEHelper().encryptDeviceDataRSA(deviceData, ds.publicKey);
  auto p = pieces(jwe);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(json::parse(textOf(b64u(p[0]))), (json{{"alg", "RSA-OAEP-256"}, {"enc", "A128CBC-HS256"}}));
  // An RSA ciphertext is as long as the modulus: 256 bytes for a 2048-bit key.
  EXPECT_EQ(b64u(p[1]).size(), 256u);
  EXPECT_EQ(textOf(jose_internal::decryptRsaOaep256A128CbcHs256(jwe, ds.privateKey)), deviceData);
  // A failed encryption is an error, not an empty text.
  EXPECT_THROW(JWEHelper().encryptDeviceDataRSA(deviceData, generateKeyPair(KeyType::ec).publicKey), JoseError);
}

// --- ACS signed content ---

struct Pki {
  // The root has to be declared before the intermediate, because members are initialised in
  // declaration order and the intermediate is signed with the root.
  Cert root = makeCert("DS root", makeEcKey(), nullptr, true, -86400, 86400 * 30);
  Cert intermediate = makeCert("DS intermediate", makeRsaKey(), &root, true);
};

// The checks compare the verified payload with this text exactly. The tampering test also relies
// on "8443" being in it. The coordinates are placeholders, since verification reads the payload as
// text and not as keys.
const std::string kPayload =
    R"({"acsEphemPubKey":{"kty":"EC","crv":"P-256","x":"a","y":"b"},"sdkEphemPubKey":{"kty":"EC"},"acsURL":"https://127.0.0.1:8443/acs"})";

// Passes only if f throws an X509Error with the given code. An exception of another type is not
// caught here and fails the calling test.
template <class F>
void expectX509(F&& f, X509Error::Code code) {
  try {
    f();
    ADD_FAILURE() << "accepted";
  } catch (const X509Error& e) {
    EXPECT_EQ(e.code(), code);
  }
}
// The counterpart for JWEHelperError, which reports header and algorithm problems, while X509Error
// reports a chain that doesn't hold.
template <class F>
void expectHelper(F&& f, JWEHelperError::Code code) {
  try {
    f();
    ADD_FAILURE() << "accepted";
  } catch (const JWEHelperError& e) {
    EXPECT_EQ(e.code(), code);
  }
}

TEST(AcsSignedContentTest, ChainAndSignatureChecks) {
  Pki pki;
  Cert ecLeaf = makeCert("ACS signer", makeEcKey(), &pki.intermediate, false);
  Cert rsaLeaf = makeCert("ACS signer RSA", makeRsaKey(), &pki.intermediate, false);
  Cert expired = makeCert("ACS expired", makeEcKey(), &pki.intermediate, false, -86400 * 10, -86400);
  // The same certificate names as in pki but other keys, so trusting this root must fail on the
  // signature and not merely on a name that can't be found.
  Pki other;
  const std::vector<Bytes> roots = {pki.root.der()};
  JWEHelper helper;
  // Keeps the order given. The signer has to come first, because its key is the one the signature
  // is checked with.
  auto x5c = [](std::initializer_list<const Cert*> certs) {
    json a = json::array();
    for (const Cert* c : certs) a.push_back(c->base64());
    return a;
  };

  // Valid: ES256 with an EC signer, PS256 with an RSA signer, intermediates in any order.
  const std::string es256 =
      makeJws(json{{"alg", "ES256"}, {"x5c", x5c({&ecLeaf, &pki.intermediate})}}, kPayload, "ES256", ecLeaf.key.get());
  EXPECT_EQ(helper.verifyAcsSignedContent(es256, roots), kPayload);
  const std::string ps256 = makeJws(json{{"alg", "PS256"}, {"x5c", x5c({&rsaLeaf, &pki.intermediate, &pki.root})}},
                                    kPayload, "PS256", rsaLeaf.key.get());
  EXPECT_EQ(helper.verifyAcsSignedContent(ps256, roots), kPayload);
  AcsSignedContent content(helper.verifyAcsSignedContent(es256, roots));
  EXPECT_EQ(content.acsURL, "https://127.0.0.1:8443/acs");
  EXPECT_EQ(content.acsEphemPubKey["crv"], "P-256");

  // Chain failures.
  expectX509([&] { helper.verifyAcsSignedContent(es256, {other.root.der()}); }, X509Error::Code::certificateError);
  // Without roots nothing can be an anchor, so the check fails instead of being skipped.
  expectX509([&] { helper.verifyAcsSignedContent(es256, {}); }, X509Error::Code::certificateError);
  expectX509([&] { helper.verifyAcsSignedContent(es256, {pki.intermediate.der()}); },
             X509Error::Code::certificateError);  // an intermediate is not an anchor
  expectX509(
      [&] {
        helper.verifyAcsSignedContent(
            makeJws(json{{"alg", "ES256"}, {"x5c", x5c({&ecLeaf})}}, kPayload, "ES256", ecLeaf.key.get()), roots);
      },
      X509Error::Code::certificateError);  // intermediate missing
  expectX509(
      [&] {
        helper.verifyAcsSignedContent(makeJws(json{{"alg", "ES256"}, {"x5c", x5c({&expired, &pki.intermediate})}},
                                              kPayload, "ES256", expired.key.get()),
                                      roots);
      },
      X509Error::Code::certificateError);
  // The same certificate with a line feed inside its base64 text. Entries of "x5c" are decoded
  // strictly, so the text is refused although the certificate would be good.
  std::string wrapped = ecLeaf.base64();
  wrapped.insert(10, "\n");
  expectX509(
      [&] {
        helper.verifyAcsSignedContent(makeJws(json{{"alg", "ES256"}, {"x5c", {wrapped, pki.intermediate.base64()}}},
                                              kPayload, "ES256", ecLeaf.key.get()),
                                      roots);
      },
      X509Error::Code::certificateError);

  // Algorithm allow-list bound to the signer's key.
  for (const char* alg : {"none", "HS256", "RS256", "PS256", "ES384", ""}) {
    SCOPED_TRACE(alg);
    std::string input = Base64Url::encode(json{{"alg", alg}, {"x5c", x5c({&ecLeaf, &pki.intermediate})}}.dump()) + "." +
                        Base64Url::encode(kPayload);
    // Apart from "none", each case carries a real ES256 signature by the right key over this very
    // input, so only the name in "alg" can cause the refusal. PS256 is on the list because the
    // signer's key is an EC key.
    Bytes sig = std::string(alg) == "none" ? Bytes{} : signJws("ES256", ecLeaf.key.get(), input);
    expectHelper([&] { helper.verifyAcsSignedContent(input + "." + Base64Url::encode(sig), roots); },
                 JWEHelperError::Code::unsupportedCryptographicAlgorithmError);
  }
  expectHelper(
      [&] {
        helper.verifyAcsSignedContent(makeJws(json{{"alg", "ES256"}, {"x5c", x5c({&rsaLeaf, &pki.intermediate})}},
                                              kPayload, "PS256", rsaLeaf.key.get()),
                                      roots);
      },
      JWEHelperError::Code::unsupportedCryptographicAlgorithmError);

  // Tampered payload, signature by another key, signer not first.
  auto p = pieces(es256);
  // Header and signature are kept and only the port in the payload changes from 8443 to 9443, so
  // the chain still holds and the signature no longer matches.
  const std::string tampered =
      p[0] + "." + Base64Url::encode(std::string(kPayload).replace(kPayload.find("8443"), 4, "9443")) + "." + p[2];
  EXPECT_THROW(helper.verifyAcsSignedContent(tampered, roots), JoseError);
  // The same intermediate issues this certificate, but "x5c" names ecLeaf. A signature by any
  // other key must fail, even one from the same issuer.
  Cert stranger = makeCert("stranger", makeEcKey(), &pki.intermediate, false);
  EXPECT_THROW(helper.verifyAcsSignedContent(makeJws(json{{"alg", "ES256"}, {"x5c", x5c({&ecLeaf, &pki.intermediate})}},
                                                     kPayload, "ES256", stranger.key.get()),
                                             roots),
               JoseError);
  EXPECT_ANY_THROW(
      helper.verifyAcsSignedContent(makeJws(json{{"alg", "PS256"}, {"x5c", x5c({&pki.intermediate, &rsaLeaf})}},
                                            kPayload, "PS256", rsaLeaf.key.get()),
                                    roots));

  // No "x5c", before any certificate work; unreadable JWS.
  expectHelper(
      [&] {
        // With no roots, certificate work would end in certificateError as above, so getting
        // missingX5CHeaderError shows that the header is checked first.
        helper.verifyAcsSignedContent(makeJws(json{{"alg", "ES256"}}, kPayload, "ES256", ecLeaf.key.get()), {});
      },
      JWEHelperError::Code::missingX5CHeaderError);
  expectHelper(
      [&] {
        helper.verifyAcsSignedContent(
            makeJws(json{{"alg", "ES256"}, {"x5c", json::array()}}, kPayload, "ES256", ecLeaf.key.get()), roots);
      },
      JWEHelperError::Code::missingX5CHeaderError);
  EXPECT_THROW(helper.verifyAcsSignedContent("abc.def", roots), JoseError);
  // "crit" lists members a reader must understand and process. "exp" is not supported there, so
  // the content is refused although its signature and chain are good.
  EXPECT_THROW(
      helper.verifyAcsSignedContent(
          makeJws(json{{"alg", "ES256"}, {"crit", {"exp"}}, {"exp", 1}, {"x5c", x5c({&ecLeaf, &pki.intermediate})}},
                  kPayload, "ES256", ecLeaf.key.get()),
          roots),
      JoseError);
  // A payload that is not UTF-8.
  expectHelper(
      [&] {
        helper.verifyAcsSignedContent(makeJws(json{{"alg", "ES256"}, {"x5c", x5c({&ecLeaf, &pki.intermediate})}},
                                              "\xff\xfe", "ES256", ecLeaf.key.get()),
                                      roots);
      },
      JWEHelperError::Code::unknownError);
}

// The roots of a directory server become one store, made once and kept: a chain of another root still fails once
// the store is kept, and other roots take effect at once.
TEST(AcsSignedContentTest, RootStoreIsKeptPerRootsAndStaysStrict) {
  Pki first;
  Pki second;
  Cert firstLeaf = makeCert("ACS signer", makeEcKey(), &first.intermediate, false);
  Cert secondLeaf = makeCert("ACS signer", makeEcKey(), &second.intermediate, false);
  auto signedBy = [](const Cert& leaf, const Cert& intermediate) {
    return makeJws(json{{"alg", "ES256"}, {"x5c", {leaf.base64(), intermediate.base64()}}}, kPayload, "ES256",
                   leaf.key.get());
  };
  const std::string firstContent = signedBy(firstLeaf, first.intermediate);
  const std::string secondContent = signedBy(secondLeaf, second.intermediate);
  const std::vector<Bytes> firstRoots = {first.root.der()};
  const std::vector<Bytes> secondRoots = {second.root.der()};
  JWEHelper helper;

  auto store = jose_internal::rootStoreFor(firstRoots);
  ASSERT_TRUE(store);
  // The same roots must give the same store object, and other roots another one. The pointers are
  // compared here, not the contents.
  EXPECT_EQ(jose_internal::rootStoreFor(firstRoots), store);
  EXPECT_NE(jose_internal::rootStoreFor(secondRoots), store);
  // Good and bad chains alternate, so a refused chain can't leave its certificates behind in the
  // kept store and be accepted in a later round.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(helper.verifyAcsSignedContent(firstContent, firstRoots), kPayload);
    expectX509([&] { helper.verifyAcsSignedContent(secondContent, firstRoots); }, X509Error::Code::certificateError);
  }
  EXPECT_EQ(jose_internal::rootStoreFor(firstRoots), store);

  EXPECT_EQ(helper.verifyAcsSignedContent(secondContent, secondRoots), kPayload);
  expectX509([&] { helper.verifyAcsSignedContent(firstContent, secondRoots); }, X509Error::Code::certificateError);

  // Through the setting the transaction reads.
  DirectoryServerRootCertificates::set("A000000999", firstRoots);
  EXPECT_EQ(helper.verifyAcsSignedContent(firstContent, DirectoryServerRootCertificates::get("A000000999")), kPayload);
  // Replaces the roots under the same identifier. The content accepted just before must now fail,
  // so no earlier result or store may be reused for it.
  DirectoryServerRootCertificates::set("A000000999", secondRoots);
  expectX509([&] { helper.verifyAcsSignedContent(firstContent, DirectoryServerRootCertificates::get("A000000999")); },
             X509Error::Code::certificateError);
  // The setting is static and outlives the test, so it is cleared for the tests that follow.
  DirectoryServerRootCertificates::reset();
}

TEST(AcsSignedContentTest, PayloadRecord) {
  using C = PL3DSError::Code;
  // Valid JSON that is not an object gets its own reason, while a missing, empty or wrongly typed
  // member shares one, so the reason doesn't tell which member was at fault.
  struct Case {
    std::string payload;
    const char* reason;
  } cases[] = {
      {"[]", "acsSignedContent is not valid JSON"},
      {"{}", "acsSignedContent misses required values"},
      {R"({"acsEphemPubKey":{"a":1},"sdkEphemPubKey":{"b":1},"acsURL":""})", "acsSignedContent misses required values"},
      {R"({"acsEphemPubKey":{},"sdkEphemPubKey":{"b":1},"acsURL":"https://a"})",
       "acsSignedContent misses required values"},
      {R"({"acsEphemPubKey":"x","sdkEphemPubKey":{"b":1},"acsURL":"https://a"})",
       "acsSignedContent misses required values"},
      {R"({"acsEphemPubKey":{"a":1},"acsURL":"https://a"})", "acsSignedContent misses required values"},
      {"\xff", "acsSignedContent is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    try {
      AcsSignedContent content(c.payload);
      ADD_FAILURE() << "accepted";
    } catch (const PL3DSError& e) {
      EXPECT_EQ(e.code(), C::parsingError);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  // Text that isn't JSON leaves as the parser's own exception and not as a PL3DSError, so a caller
  // has to expect both types.
  EXPECT_THROW(AcsSignedContent("not json"), json::parse_error);
  AcsSignedContent ok(R"({"acsEphemPubKey":{"a":1},"sdkEphemPubKey":{"b":1},"acsURL":"https://a","extra":2})");
  EXPECT_EQ(ok.acsURL, "https://a");
  EXPECT_EQ(ok.sdkEphemPubKey, (json{{"b", 1}}));
}

TEST(DirectoryServerRootCertificatesTest, PerDirectoryServerSetting) {
  DirectoryServerRootCertificates::reset();
  Cert a = makeCert("root A", makeEcKey(), nullptr, true);
  Cert b = makeCert("root B", makeEcKey(), nullptr, true);
  EXPECT_TRUE(DirectoryServerRootCertificates::get("A000000003").empty());
  EXPECT_TRUE(DirectoryServerRootCertificates::add("A000000003", a.der()));
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, a.cert.get());
  PEM_write_bio_X509(bio, b.cert.get());
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied before the BIO is
  // freed.
  Bytes pem(data, data + len);
  BIO_free(bio);
  EXPECT_TRUE(DirectoryServerRootCertificates::add("A000000004", pem));
  // A failed add returns false and must leave the roots already stored for this server untouched;
  // the lookup below still finds both, in the order of the PEM text.
  EXPECT_FALSE(DirectoryServerRootCertificates::add("A000000004", bytesOf("garbage")));
  EXPECT_EQ(DirectoryServerRootCertificates::get("A000000003"), std::vector<Bytes>{a.der()});
  EXPECT_EQ(DirectoryServerRootCertificates::get("A000000004"), (std::vector<Bytes>{a.der(), b.der()}));
  // set replaces the list where add extends it, so only the second root is left.
  DirectoryServerRootCertificates::set("A000000003", {b.der()});
  EXPECT_EQ(DirectoryServerRootCertificates::get("A000000003"), std::vector<Bytes>{b.der()});
  DirectoryServerRootCertificates::reset();
  EXPECT_TRUE(DirectoryServerRootCertificates::get("A000000004").empty());
}

}  // namespace
}  // namespace pelora
