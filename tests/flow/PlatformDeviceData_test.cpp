// Device data read from the platform layer's screen and fonts (which a host sets to its real display), and the
// forced-web browser details agreeing with the same screen.
#include <gtest/gtest.h>

#include "PeloraLinquoSDK/flow/ForcedWebDetails.h"
#include "PeloraLinquoSDK/threeds/DeviceFacts.h"
#include "PeloraLinquoSDK/threeds/DeviceInfo.h"
#include "platform/device/DeviceFacts.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace pelora {
namespace {

using nlohmann::json;

class PlatformDeviceDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceFacts::setSourceForTesting(nullptr);
    platform::DeviceFacts::setCurrent(nullptr);
    platform::resetScreenForTesting();
  }
  void TearDown() override { platform::resetScreenForTesting(); }
};

TEST_F(PlatformDeviceDataTest, ScreenAndFontSettingsGiveTheDeviceDataAndTheBrowserDetails) {
  struct Case {
    const char* what;
    double width, height, scale;
    int idiom;
    const char* resolution;
    const char* idiomName;
  } cases[] = {
      {"phone at 3x", 375, 812, 3, 0, "1125x2436", "iPhone"},
      {"phone at 2x", 414, 896, 2, 0, "828x1792", "iPhone"},
      {"tablet", 1024, 1366, 2, 1, "2048x2732", "iPad"},
      {"desktop", 1440, 900, 1, 5, "1440x900", "Mac"},
      {"fractional points", 360.5, 740.75, 2, 0, "721x1481", "iPhone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Screen::main().setBounds(platform::Rect(0, 0, c.width, c.height));
    platform::Screen::main().setScale(c.scale);
    platform::Screen::main().setUserInterfaceIdiom(c.idiom);

    const json doc = DeviceInfo().collect("APP-ID", "1.0", "3DS_LOA_SDK_TEST", DeviceFacts::current());
    const json& dd = doc["DD"];
    EXPECT_EQ(dd.value("C008", ""), c.resolution);
    EXPECT_EQ(dd.value("I002", ""), c.idiomName);
    EXPECT_EQ(dd.value("I006", ""), "17.0");
    EXPECT_EQ(dd.value("I007", ""), "18.0");
    EXPECT_EQ(dd.value("I008", ""), "12.0");
    EXPECT_EQ(dd.value("I009", ""), "17.0");
    // None of them is reported unavailable any more.
    if (doc.contains("DPNA")) {
      for (const char* key : {"C008", "I002", "I006", "I007", "I008", "I009"}) EXPECT_FALSE(doc["DPNA"].contains(key));
    }

    // The browser details of a forced-web challenge (a presenting controller loaded on this screen) describe the same
    // screen, in points.
    auto controller = std::make_shared<platform::ViewController>();
    BrowserFacts browser;
    fillScreenSize(browser, controller);
    const json details = browserDetails(browser);
    EXPECT_EQ(details["screenWidth"], std::to_string(static_cast<long long>(c.width)));
    EXPECT_EQ(details["screenHeight"], std::to_string(static_cast<long long>(c.height)));
  }
}

}  // namespace
}  // namespace pelora
