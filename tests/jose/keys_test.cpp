// Directory-server key import, the DER reader, certificates' public keys and in-memory key pairs.

#include <openssl/pem.h>

#include "JoseTestUtil.h"
#include "PeloraLinquoSDK/jose/Asn1Parser.h"
#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/ECKeys.h"
#include "PeloraLinquoSDK/jose/PlatformError.h"
#include "PeloraLinquoSDK/jose/PublicKeyImport.h"
#include "PeloraLinquoSDK/jose/X509.h"
#include "PeloraLinquoSDK/jose/internal/Spki.h"

namespace pelora {
namespace {

using namespace jose_test;

// With a null output pointer, i2d_PUBKEY allocates the buffer itself and leaves p at its start, so
// p to p + len is the whole encoding. The buffer belongs to the caller and goes back through
// OPENSSL_free once the bytes are copied out.
Bytes spkiOf(EVP_PKEY* key) {
  unsigned char* p = nullptr;
  int len = i2d_PUBKEY(key, &p);
  Bytes out(p, p + len);
  OPENSSL_free(p);
  return out;
}

// The line ending is a parameter so that one key can be armoured with LF or CRLF. The Base64 text
// is cut every 64 characters and the last line takes the remainder: 150 characters give lines of
// 64, 64 and 22.
std::string pemOf(const Bytes& der, const std::string& eol) {
  std::string b64 = Base64::encode(der), out = "-----BEGIN PUBLIC KEY-----" + eol;
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + eol;
  return out + "-----END PUBLIC KEY-----" + eol;
}

// Hands the caught error back by value, so a test can check its domain and code in one expression.
// A wrong or missing exception is recorded as a non-fatal failure, and the placeholder with code 0
// lets the test run on.
template <class F>
PlatformError platformError(F&& f) {
  try {
    f();
  } catch (const PlatformError& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception: " << e.what();
    return PlatformError("unexpected", 0);
  }
  ADD_FAILURE() << "no exception";
  return PlatformError("none", 0);
}

TEST(PublicKeyImportTest, EcKeysFromPemAndBase64) {
  PkeyPtr key = makeEcKey();
  const Bytes spki = spkiOf(key.get());
  // The 65 bytes are the uncompressed point: the marker 0x04, then 32 bytes each for x and y.
  const Bytes point = publicKeyBits(spki);
  EXPECT_EQ(point.size(), 65u);
  EXPECT_EQ(point[0], 0x04);

  SecKey lf = importPublicKey(pemOf(spki, "\n"), true);
  SecKey crlf = importPublicKey(pemOf(spki, "\r\n"), true);
  SecKey bare = importPublicKey(Base64::encode(spki), true);
  EXPECT_EQ(lf.type(), SecKey::Type::ec);
  EXPECT_EQ(lf.bitLength(), 256);
  EXPECT_FALSE(lf.isPrivate());
  for (const SecKey* k : {&crlf, &bare}) EXPECT_EQ(EcPublicJwk::fromSecKey(*k).x(), EcPublicJwk::fromSecKey(lf).x());

  // A P-384 key, an RSA key and a bare point are not P-256 keys.
  PkeyPtr p384(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"));
  // The flag true asks for an EC key, yet the expected domain still speaks of RSA: the same text
  // is used in both modes.
  EXPECT_EQ(platformError([&] { importPublicKey(Base64::encode(spkiOf(p384.get())), true); }).domain(),
            "could not parse RSA Key");
  PkeyPtr rsa = makeRsaKey();
  EXPECT_EQ(platformError([&] { importPublicKey(Base64::encode(spkiOf(rsa.get())), true); }).code(), 15);
  EXPECT_EQ(platformError([&] { importPublicKey(Base64::encode(point), true); }).code(), 15);
}

TEST(PublicKeyImportTest, RsaKeys) {
  PkeyPtr rsa = makeRsaKey();
  SecKey fromSpki = importPublicKey(pemOf(spkiOf(rsa.get()), "\n"), false);
  EXPECT_EQ(fromSpki.type(), SecKey::Type::rsa);
  EXPECT_EQ(fromSpki.bitLength(), 2048);
  unsigned char* p = nullptr;
  // i2d_PublicKey writes the bare PKCS#1 form, a SEQUENCE of modulus and exponent with no
  // algorithm identifier, so the RSA import has to accept both this and the SPKI form above.
  int len = i2d_PublicKey(rsa.get(), &p);
  Bytes pkcs1(p, p + len);
  OPENSSL_free(p);
  EXPECT_EQ(importPublicKey(Base64::encode(pkcs1), false).bitLength(), 2048);

  // EVP_PKEY_Q_keygen is variadic and reads the RSA size as a size_t, so the cast is needed; a
  // plain int would be undefined behaviour.
  PkeyPtr small(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
  EXPECT_EQ(platformError([&] { importPublicKey(Base64::encode(spkiOf(small.get())), false); }).domain(),
            "could not parse RSA Key");
  PkeyPtr ec = makeEcKey();
  EXPECT_EQ(platformError([&] { importPublicKey(Base64::encode(spkiOf(ec.get())), false); }).code(), 15);
}

TEST(PublicKeyImportTest, ArmourAndBase64Failures) {
  auto armourOnly = platformError([] { stripPEMArmor("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----"); });
  EXPECT_EQ(armourOnly.domain(), "Couldn't get data from PEM key: no data available after stripping headers");
  EXPECT_EQ(armourOnly.code(), 14);
  // Lines are split at "\n" only, so the carriage return stays in the stripped text. CRLF keys
  // import correctly only because the later decoding step tolerates it.
  EXPECT_EQ(stripPEMArmor("-----BEGIN X-----\nAB\r\nCD\n-----END X-----\n"), "AB\rCD");
  // An empty text passes the armour step and fails later.
  EXPECT_EQ(platformError([] { importPublicKey("", true); }).domain(), "Couldn't parse the ASN1 key data");
  EXPECT_EQ(platformError([] { importPublicKey("", false); }).domain(), "could not parse RSA Key");
  // The padding sign follows a complete group of four and has more text after it. Failures in the
  // text stage carry code 14, those in the key stage code 15.
  auto badBase64 = platformError([] { importPublicKey("QUJD=QUJD", true); });
  EXPECT_EQ(badBase64.domain(), "Invalid base 64 data");
  EXPECT_EQ(badBase64.code(), 14);
}

TEST(Asn1ParserTest, KeyBitsAndErrors) {
  // A sequence of INTEGERs only is handed on unchanged.
  const Bytes integers = hex("3006 020101 020102");
  // A PKCS#1 RSA public key has this shape, so it comes through whole instead of being searched
  // for key bits.
  EXPECT_EQ(publicKeyBits(integers), integers);
  EXPECT_EQ(publicKeyBits(hex("3000")), hex("3000"));
  EXPECT_EQ(publicKeyBits(hex("3007 0500 0403 aabbcc")), hex("aabbcc"));
  // The BIT STRING holds 00 ff; its first byte counts the unused bits and is dropped, leaving ff.
  // The OCTET STRING above has no such byte and keeps its three bytes.
  EXPECT_EQ(publicKeyBits(hex("3006 0500 030200ff")), hex("ff"));
  // Bytes after the first element are ignored.
  EXPECT_EQ(publicKeyBits(hex("3005 0403 aabbcc ffff")), hex("aabbcc"));

  // The domain tells apart a SEQUENCE without usable key bits, a root that is not a SEQUENCE, and
  // bytes the reader cannot decode. The code is 15 for each row.
  struct Case {
    const char* der;
    const char* domain;
  } cases[] = {
      {"3005 0500 06012a", "Invalid ASN1 structure"},
      {"3005 020101 0500", "Invalid ASN1 structure"},
      {"020101", "Invalid ASN1 Root node"},
      {"3003 0404 aabb", "Couldn't parse the ASN1 key data"},  // runs past the end
      {"3003 a001 00", "Couldn't parse the ASN1 key data"},    // context-specific tag
      {"3002 0300", "Couldn't parse the ASN1 key data"},       // BIT STRING without its bit-count byte
      {"", "Couldn't parse the ASN1 key data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.der);
    auto e = platformError([&] { publicKeyBits(hex(c.der)); });
    EXPECT_EQ(e.domain(), c.domain);
    EXPECT_EQ(e.code(), 15);
  }

  // Long-form lengths: only the last four length bytes count.
  const Bytes longFormBytes = hex("0485 0000000002 abcd");
  Asn1Parser::Scanner longForm(longFormBytes);
  EXPECT_EQ(Asn1Parser::readNode(longForm).data, hex("abcd"));
  // The leading 01 falls outside the last four bytes, so the result is 0x10, or 16.
  EXPECT_EQ(derLengthValue(hex("01 00000010")), 16u);
  try {
    const Bytes unknownTag = hex("13 01 41");
    Asn1Parser::Scanner s(unknownTag);
    Asn1Parser::readNode(s);
    ADD_FAILURE();
  } catch (const Asn1Parser::ParserError& e) {
    EXPECT_EQ(e.value(), 0x13);
  }
  const Bytes twoBytes = hex("0102");
  Asn1Parser::Scanner scanner(twoBytes);
  EXPECT_TRUE(scanner.take(0).empty());
  EXPECT_THROW(scanner.take(3), Asn1Parser::Scanner::ScannerError);
  // A refused take leaves the position alone, which is why the next call can still read both
  // bytes.
  EXPECT_EQ(scanner.index(), 0u);
  const ByteView taken = scanner.take(2);
  EXPECT_EQ(taken.data(), twoBytes.data());  // a view into the input, not a copy
  EXPECT_EQ(taken.size(), 2u);
}

// SEQUENCEs nested `levels` deep around one NULL, each with a four-byte long-form length.
Bytes nestedDer(std::size_t levels) {
  Bytes out{0x05, 0x00};
  for (std::size_t i = 0; i < levels; ++i) {
    // The size is taken before wrapping, because a header states the length of its content. The
    // first round wraps two bytes as 30 84 00 00 00 02, and each level adds six bytes.
    const std::size_t n = out.size();
    Bytes header{0x30,
                 0x84,
                 static_cast<std::uint8_t>(n >> 24),
                 static_cast<std::uint8_t>(n >> 16),
                 static_cast<std::uint8_t>(n >> 8),
                 static_cast<std::uint8_t>(n)};
    out.insert(out.begin(), header.begin(), header.end());
  }
  return out;
}

TEST(Asn1ParserTest, DeepNestingIsRefusedWithoutCopyingTheInput) {
  // About 1 MB of nested SEQUENCEs (the gateway's directory-server key is outside input): refused at once as an
  // unreadable key, never walked level by level.
  const Bytes deep = nestedDer(170'000);
  ASSERT_GT(deep.size(), 1'000'000u);
  auto e = platformError([&] { publicKeyBits(deep); });
  EXPECT_EQ(e.domain(), "Couldn't parse the ASN1 key data");
  EXPECT_EQ(e.code(), 15);
  EXPECT_THROW(importPublicKey(Base64::encode(deep), true), PlatformError);
  // The curve lookup reports such input as an empty result, where the import throws.
  EXPECT_FALSE(jose_internal::namedCurveOfSpki(deep));

  // Up to the limit the reader still walks the structure.
  const Bytes atLimit = nestedDer(Asn1Parser::kMaxDepth);
  Asn1Parser::Scanner ok(atLimit);
  EXPECT_NO_THROW(Asn1Parser::readNode(ok));
  const Bytes pastLimit = nestedDer(Asn1Parser::kMaxDepth + 1);
  Asn1Parser::Scanner tooDeep(pastLimit);
  // One level more than the limit is enough to fail. readNode raises its own DepthError, while
  // publicKeyBits reports excessive depth as a PlatformError.
  EXPECT_THROW(Asn1Parser::readNode(tooDeep), Asn1Parser::DepthError);
}

TEST(X509Test, PublicKeyOfCertificate) {
  Cert cert = makeCert("signer", makeEcKey(), nullptr, false);
  X509 parsed(cert.base64());
  EXPECT_EQ(parsed.publicKey().type(), SecKey::Type::ec);
  EXPECT_EQ(parsed.publicKey().curve(), EcCurve::P256);

  std::string wrapped = cert.base64();
  // A single line break is enough for refusal: unlike the PEM import, the certificate reader takes
  // unwrapped Base64 only.
  wrapped.insert(64, "\n");
  for (const std::string& bad :
       {wrapped, std::string("not base64!"), Base64::encode(bytesOf("not a certificate")), cert.base64() + "AAAA"}) {
    try {
      X509 x(bad);
      ADD_FAILURE() << bad;
    } catch (const X509Error& e) {
      EXPECT_EQ(e.code(), X509Error::Code::certificateError);
    }
  }
}

TEST(ECKeysTest, GeneratedPairsLiveInMemoryOnly) {
  ECKeys a = generateKeyPair(KeyType::ec);
  ECKeys b = generateKeyPair(KeyType::ec);
  EXPECT_TRUE(a.privateKey.isPrivate());
  EXPECT_FALSE(a.publicKey.isPrivate());
  EXPECT_EQ(a.publicKey.curve(), EcCurve::P256);
  EXPECT_NE(EcPublicJwk::fromSecKey(a.publicKey).x(), EcPublicJwk::fromSecKey(b.publicKey).x());
  // The public half derived from the private key must match the separately returned public key;
  // comparing the whole JSON covers more than the x coordinate.
  EXPECT_EQ(EcPublicJwk::fromSecKey(a.publicKey).jsonString(),
            EcPrivateJwk::fromSecKey(a.privateKey).getPublic().jsonString());
  ECKeys rsa = generateKeyPair(KeyType::rsa);
  EXPECT_EQ(rsa.publicKey.type(), SecKey::Type::rsa);
  EXPECT_EQ(rsa.publicKey.bitLength(), 2048);
  EXPECT_STREQ(toString(KeyType::ec), "ec");
}

}  // namespace
}  // namespace pelora
