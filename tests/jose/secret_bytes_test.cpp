// Secret bytes go back to the system only through the wiping release, on every path.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"
#include "PeloraLinquoSDK/jose/KeyAgreement.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"
#include "PeloraLinquoSDK/jose/SecretBytesTesting.h"
#include "PeloraLinquoSDK/jose/SecretJson.h"

namespace pelora {
namespace {

// Every block released by a SecretBytes while the fixture is active, as it was just before the wipe.
std::mutex gMutex;
std::vector<Bytes> gReleased;

void record(const std::uint8_t* block, std::size_t size) {
  std::lock_guard<std::mutex> lock(gMutex);
  gReleased.emplace_back(block, block + size);
}

class SecretBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gReleased.clear();
    setSecretReleaseHookForTesting(record);
  }
  void TearDown() override { setSecretReleaseHookForTesting(nullptr); }

  // True when some released block starts with `bytes`.
  static bool releasedStartingWith(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(gMutex);
    return std::any_of(gReleased.begin(), gReleased.end(), [&](const Bytes& block) {
      return block.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), block.begin());
    });
  }
};

TEST_F(SecretBytesTest, TruncatedDerivedKeysReleaseTheirWholeBlockThroughTheWipe) {
  const Bytes z(32, 0x5A), algId{0, 0, 0, 7}, apu{0, 0, 0, 0}, apv{0, 0, 0, 0};
  // For the output lengths that are not whole digests, the full digest block (whose head is the key) is what used to
  // leak: it must come back through the wiping release.
  for (std::size_t bits : {128u, 192u, 384u}) {
    SCOPED_TRACE(bits);
    const Bytes suppPub{0, 0, static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    const Bytes full =
        concatKDF(DigestAlgorithm::sha256, z, ((bits + 255) / 256) * 256, algId, apu, apv, suppPub, {}).toBytes();
    gReleased.clear();
    {
      const SecretBytes key = concatKDF(DigestAlgorithm::sha256, z, bits, algId, apu, apv, suppPub, {});
      ASSERT_EQ(key.size(), bits / 8);
      EXPECT_TRUE(std::equal(key.begin(), key.end(), full.begin()));
    }
    EXPECT_TRUE(releasedStartingWith(full)) << "the untruncated block did not go through the wipe";
    // The KDF input holds Z: it goes the same way.
    EXPECT_TRUE(releasedStartingWith(Bytes{0, 0, 0, static_cast<std::uint8_t>((bits + 255) / 256)}));
  }
}

TEST_F(SecretBytesTest, EcdhEsWithShortKeysReleasesSharedSecretAndDerivedBlock) {
  const EcPrivateJwk a = generateECKeyPair(EcCurve::P256);
  const EcPrivateJwk b = generateECKeyPair(EcCurve::P256);
  const Bytes z = ecdhSharedSecret(a, b.getPublic(), 0).toBytes();
  gReleased.clear();
  Bytes key;
  {
    const SecretBytes derived =
        computeECDHESKey(EcdhEsAlgorithm::ECDH_ES, EncryptionAlgorithm::A128GCM, a, b.getPublic(), {}, {});
    key = derived.toBytes();
  }
  EXPECT_EQ(key.size(), 16u);
  EXPECT_TRUE(releasedStartingWith(z)) << "Z was released without the wipe";
  EXPECT_TRUE(releasedStartingWith(key)) << "the derived block was released without the wipe";
}

TEST_F(SecretBytesTest, GrowthAndReassignmentReleaseOldBlocksThroughTheWipe) {
  {
    SecretBytes s(Bytes{1, 2, 3, 4});
    s.shrink_to_fit();
    for (int i = 0; i < 100; ++i) s.push_back(9);  // reallocates: the first block must be wiped
    EXPECT_TRUE(releasedStartingWith(Bytes{1, 2, 3, 4}));
    gReleased.clear();
    s = SecretBytes(Bytes{7, 7});
    EXPECT_TRUE(releasedStartingWith(Bytes{1, 2, 3, 4, 9, 9}));
  }
  EXPECT_TRUE(releasedStartingWith(Bytes{7, 7}));
}

TEST_F(SecretBytesTest, JsonTextIsWrittenStraightIntoWipingMemory) {
  const nlohmann::json creq = {{"challengeDataEntry", "123456"}, {"messageType", "CReq"}};
  const SecretBytes text = dumpSecret(creq);
  EXPECT_EQ(textView(text), creq.dump());
  // Text that is not UTF-8 fails as dump() does.
  EXPECT_THROW(dumpSecret(nlohmann::json("\xFF")), nlohmann::json::exception);
}

TEST(SecretBytesConversionTest, ComparesWithPlainBytesAndCopiesOutOnlyWhenAsked) {
  const Bytes plain{1, 2, 3};
  const SecretBytes secret = plain;
  EXPECT_TRUE(secret == plain);
  EXPECT_EQ(secret.toBytes(), plain);
  EXPECT_FALSE(SecretBytes(Bytes{1, 2}) == plain);
}

}  // namespace
}  // namespace pelora
