// The sandbox's own crypto against known answers: it has to be right on its own, since it is what checks the kit.
#include <fstream>

#include "tests/sandbox/SandboxClient.h"

namespace pelora::sandbox::testing {
namespace {

// Turns each pair of hex digits into one byte, so "04ff" gives 0x04 0xff. An empty string gives an
// empty result, which the vectors need for empty messages, and a last unpaired digit is dropped
// because the loop stops once no full pair is left.
std::string unhex(const std::string& h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// A vector file that cannot be opened leaves nothing to parse, so json::parse throws and the test
// fails instead of passing over zero cases.
json wycheproof(const std::string& name) {
  std::ifstream in(std::string(PELORA_VECTORS_DIR) + "/wycheproof/" + name);
  return json::parse(in);
}

TEST(SandboxCrypto, AesCbcHmacMatchesWycheproof) {
  int checked = 0;
  json vectors = wycheproof("a128cbc_hs256_test.json");
  for (const auto& group : vectors["testGroups"]) {
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE(t["tcId"].get<int>());
      std::string key = unhex(t["key"]), iv = unhex(t["iv"]), aad = unhex(t["aad"]), msg = unhex(t["msg"]);
      std::string ct = unhex(t["ct"]), tag = unhex(t["tag"]);
      auto plain = c::aesCbcHmacDecrypt(key, iv, aad, ct, tag);
      // A case with any other result is counted in checked, but nothing is asserted about how it
      // decrypts.
      if (t["result"] == "valid") {
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(*plain, msg);
        // The IV comes from the vector, so encryption has no random input here and must give back
        // the ciphertext and tag byte for byte.
        auto sealed = c::aesCbcHmacEncrypt(key, iv, aad, msg);
        EXPECT_EQ(sealed.ciphertext, ct);
        EXPECT_EQ(sealed.tag, tag);
      } else if (t["result"] == "invalid") {
        EXPECT_FALSE(plain.has_value());
      }
      ++checked;
    }
  }
  // Guards against a vector file whose groups are empty, where the loops would pass without
  // testing anything.
  EXPECT_GT(checked, 10);
}

TEST(SandboxCrypto, EcdhMatchesWycheproofAndRefusesBadPoints) {
  int valid = 0, refused = 0;
  json vectors = wycheproof("ecdh_secp256r1_ecpoint_test.json");
  for (const auto& group : vectors["testGroups"]) {
    for (const auto& t : group["tests"]) {
      std::string pub = unhex(t["public"]);
      // An uncompressed P-256 point is 65 bytes: the marker 0x04, then 32 bytes of x and 32 of y.
      if (pub.size() != 65 || pub[0] != 0x04) continue;  // a JWK can only carry an uncompressed point
      SCOPED_TRACE(t["tcId"].get<int>());
      // Offset 1 skips the marker, so x is bytes 1 to 32 and y starts at byte 33.
      json jwk = {{"kty", "EC"}, {"crv", "P-256"}, {"x", c::base64UrlEncode(pub.substr(1, 32))},
                  {"y", c::base64UrlEncode(pub.substr(33, 32))}};
      std::string priv = unhex(t["private"]);
      // A scalar may come with leading padding, as in a 33-byte value of 00 and the 32-byte
      // number; keeping the last 32 bytes drops it. Shorter scalars go through unchanged.
      if (priv.size() > 32) priv = priv.substr(priv.size() - 32);
      if (t["result"] == "valid") {
        EXPECT_EQ(c::ecdhSharedSecret(c::ecPrivateKeyFromScalar(priv), c::ecPublicKeyFromJwk(jwk)), unhex(t["shared"]));
        ++valid;
      } else if (t["result"] == "invalid") {
        // The key import is inside the expression, so the refusal may come from reading the point
        // or from the derivation itself.
        EXPECT_THROW(c::ecdhSharedSecret(c::ecPrivateKeyFromScalar(priv), c::ecPublicKeyFromJwk(jwk)),
                     c::CryptoError);
        ++refused;
      }
    }
  }
  // The filter on the point's form skips cases, so both counts are needed to show that neither
  // branch was left without any.
  EXPECT_GT(valid, 0);
  EXPECT_GT(refused, 0);
}

TEST(SandboxCrypto, ConcatKdfLayoutForChallengeKey) {
  // One SHA-256 block over counter, Z and the otherInfo with empty AlgorithmID and the reference number as raw
  // PartyVInfo; written out byte by byte here, apart from the code under test.
  std::string z(32, '\x11');
  std::string ref = "REF";
  // The explicit length 4 is needed because a literal with zero bytes would otherwise end at the
  // first one. The fields are counter 1, Z, two zero lengths for AlgorithmID and PartyUInfo,
  // length 3 with "REF", and the key size 0x100 = 256 bits.
  std::string input = std::string("\x00\x00\x00\x01", 4) + z + std::string(4, '\0') + std::string(4, '\0') +
                      std::string("\x00\x00\x00\x03", 4) + ref + std::string("\x00\x00\x01\x00", 4);
  EXPECT_EQ(c::concatKdfSha256(z, 256, "", ref), c::sha256(input));
  // The key size is hashed too, so the last four bytes become 0x80 = 128 before the digest is cut
  // to 16 bytes. A 128-bit key is therefore not the first half of the 256-bit one.
  EXPECT_EQ(c::concatKdfSha256(z, 128, "", ref), c::sha256(input.substr(0, input.size() - 4) +
                                                           std::string("\x00\x00\x00\x80", 4)).substr(0, 16));
}

TEST(SandboxCrypto, Base64UrlIsStrict) {
  // The bytes fb ff split into the six-bit values 62, 63 and 60, which are "-", "_" and "8"; the
  // last one ends in two unused zero bits.
  EXPECT_EQ(c::base64UrlEncode("\xfb\xff"), "-_8");
  EXPECT_EQ(c::base64UrlDecode("-_8"), std::string("\xfb\xff"));
  // In order: padding, the standard alphabet, a space, a lone character that cannot hold a byte,
  // and "-_9", where 9 stands for 61 and so sets an unused bit that must be zero.
  for (const char* bad : {"-_8=", "+/8", "ab c", "a", "-_9"}) EXPECT_FALSE(c::base64UrlDecode(bad)) << bad;
  EXPECT_EQ(c::base64Decode("+/8="), std::string("\xfb\xff"));
}

TEST(SandboxCrypto, JwsSignsAndVerifiesBothAlgorithms) {
  for (c::PKey key : {c::generateEcKey(), c::generateRsaKey()}) {
    // The algorithm follows the key type, so one loop body covers ECDSA and RSA-PSS.
    json header = {{"alg", c::isEcKey(key) ? "ES256" : "PS256"}};
    std::string jws = c::signJws(header, "payload", key);
    EXPECT_EQ(c::verifyJws(jws, key), std::string("payload"));
    std::string damaged = jws;
    // Two past the first dot is the second character of the payload part. Flipping its low bit
    // turns "G" into "F", which is still valid base64url, so it is the signature that has to fail.
    damaged[damaged.find('.') + 2] ^= 1;
    EXPECT_FALSE(c::verifyJws(damaged, key));
  }
}

TEST(SandboxCrypto, ChainVerifiesOnlyAgainstItsRoot) {
  c::PKey rootKey = c::generateEcKey(), leafKey = c::generateEcKey(), otherKey = c::generateEcKey();
  // No issuer and the certificate's own key as signing key make this a self-signed root; the leaf
  // below names root and is signed with rootKey.
  c::Cert root = c::makeCertificate({"root", true}, rootKey, nullptr, rootKey);
  c::Cert other = c::makeCertificate({"other", true}, otherKey, nullptr, otherKey);
  c::Cert leaf = c::makeCertificate({"leaf"}, leafKey, root, rootKey);
  EXPECT_TRUE(c::verifyChain({leaf}, {root}));
  EXPECT_FALSE(c::verifyChain({leaf}, {other}));
  // With no roots given, nothing can be verified: an empty list must not mean that any chain is
  // accepted.
  EXPECT_FALSE(c::verifyChain({leaf}, {}));
}

}  // namespace
}  // namespace pelora::sandbox::testing
