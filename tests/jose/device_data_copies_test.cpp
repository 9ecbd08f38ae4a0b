// Device data describes the person's device; the engine encrypts it for the directory server and must not give back
// memory that still holds it in the clear. The caller's own text is the caller's to wipe.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "PeloraLinquoSDK/jose/ECKeys.h"
#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"
#include "PeloraLinquoSDK/jose/JWEHelper.h"
#include "tests/support/FreedBlockWatch.h"
#include "tests/support/FreedBlockWatchHook.h"

namespace pelora {
namespace {

TEST(DeviceDataCopies, NoPlainCopyIsFreedByEitherEncryption) {
  if (!testsupport::FreedBlockWatch::available()) GTEST_SKIP() << "freed blocks are looked into in plain builds only";
  // A document of a realistic size around a marker no other code writes; made in place, so no temporary copy of it
  // is freed while the watch is on.
  const std::string marker = "C001-device-data-marker-5f2c9a";
  std::string deviceData(1500, ' ');
  deviceData.front() = '{';
  deviceData.replace(700, marker.size(), marker);
  deviceData.back() = '}';
  const ECKeys ecDirectoryServer = generateKeyPair(KeyType::ec);
  const ECKeys rsaDirectoryServer = generateKeyPair(KeyType::rsa);
  const EcPrivateJwk ephemeral = generateECKeyPair(EcCurve::P256);

  const struct {
    const char* name;
    std::function<std::string()> run;
    int plainBlocks;
  } cases[] = {
      // The watch itself: a plain copy dropped is seen.
      {"plain copy", [&] { return std::string(deviceData); }, 1},
      {"EC", [&] { return JWEHelper().encryptDeviceDataEC(deviceData, ephemeral, ecDirectoryServer.publicKey, "A0"); },
       0},
      {"RSA", [&] { return JWEHelper().encryptDeviceDataRSA(deviceData, rsaDirectoryServer.publicKey); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FreedBlockWatch watch({marker});
    const bool made = !c.run().empty();
    watch.stop();
    EXPECT_TRUE(made);
    EXPECT_EQ(watch.plainBlocks(), c.plainBlocks) << "blocks that held the device data in the clear, freed unwiped";
  }
}

}  // namespace
}  // namespace pelora
