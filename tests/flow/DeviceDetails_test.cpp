/*
 * Checks how raw platform values become the description of a device: an idiom number gives a
 * device type, a model identifier gives a readable name, and the collected fields give a JSON
 * object.
 */
#include "PeloraLinquoSDK/flow/DeviceDetails.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pelora {
namespace {

TEST(DeviceDetails, Idioms) {
  EXPECT_EQ(deviceTypeForIdiom(0), "SMARTPHONE");
  EXPECT_EQ(deviceTypeForIdiom(1), "TABLET");
  EXPECT_EQ(deviceTypeForIdiom(2), "TV");
  EXPECT_EQ(deviceTypeForIdiom(3), "UNKNOWN");
  EXPECT_EQ(deviceTypeForIdiom(-1), "UNKNOWN");
}

TEST(DeviceDetails, ModelNames) {
  struct Case {
    const char* id;
    // The identifier of the simulated device, looked up like a real one: x86_64 with iPhone11,8
    // gives "Simulator iPhone XR". A simulated x86_64 therefore gets the prefix twice. Identifiers
    // without a name come back unchanged.
    std::optional<std::string> simulated;
    const char* name;
  } cases[] = {
      {"iPhone10,6", std::nullopt, "iPhone X"},
      {"iPhone8,4", std::nullopt, "iPhone SE"},
      {"iPad6,11", std::nullopt, "iPad 5"},
      {"iPad8,8", std::nullopt, "iPad Pro (12.9-inch) (3rd generation)"},
      {"AudioAccessory1,1", std::nullopt, "HomePod"},
      {"iPhone15,2", std::nullopt, "iPhone15,2"},
      {"iphone10,6", std::nullopt, "iphone10,6"},
      {"x86_64", std::string("iPhone11,8"), "Simulator iPhone XR"},
      {"i386", std::nullopt, "Simulator iOS"},
      {"x86_64", std::string("x86_64"), "Simulator Simulator iOS"},
      {"arm64", std::nullopt, "arm64"},
  };
  for (const auto& c : cases) EXPECT_EQ(marketingName(c.id, c.simulated), c.name) << c.id;
}

TEST(DeviceDetails, ObjectLeavesAbsentFieldsOut) {
  DeviceDetails details{"SMARTPHONE", "iPhone X", "17.2", std::nullopt, std::nullopt};
  EXPECT_EQ(details.toDictionary(),
            (nlohmann::json{{"deviceType", "SMARTPHONE"}, {"deviceName", "iPhone X"}, {"deviceOS", "17.2"}}));
  // Once set, the address appears as given, zone suffix included, while the empty browser still
  // has no key.
  details.ipAddress = "fe80::1%en0";
  details.browser = std::nullopt;
  EXPECT_EQ(details.toDictionary().at("ipAddress"), "fe80::1%en0");
  EXPECT_FALSE(details.toDictionary().contains("browser"));
}

}  // namespace
}  // namespace pelora
