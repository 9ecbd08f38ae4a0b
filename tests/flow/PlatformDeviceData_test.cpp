// Device data read from the platform layer's screen and fonts (which a host sets to its real display), and the
// forced-web browser details agreeing with the same screen.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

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

// Screen, font sizes and device-fact sources are shared by the whole process, so a value left by
// one test would reach the next. SetUp clears them all; TearDown puts back only the screen and
// fonts, because the tests here never install a fact source.
class PlatformDeviceDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceFacts::setSourceForTesting(nullptr);
    platform::DeviceFacts::setCurrent(nullptr);
    platform::resetScreenForTesting();
    platform::Font::setStandardSizes({});
  }
  void TearDown() override {
    platform::resetScreenForTesting();
    platform::Font::setStandardSizes({});
  }
};

TEST_F(PlatformDeviceDataTest, ScreenAndFontSettingsGiveTheDeviceDataAndTheBrowserDetails) {
  using Sizes = platform::Font::StandardSizes;
  // The resolution is points times scale with the fraction dropped: 740.75 at 2x is 1481.5 and
  // gives 1481. The four numbers in Sizes are the system, small, label and button sizes, in that
  // order. Only the last row has different label and system sizes (15.25 and 16.5), so only that
  // row would show the two swapped.
  struct Case {
    const char* what;
    double width, height, scale;
    int idiom;
    std::optional<Sizes> fonts;  // none: the host never set them
    const char* resolution;
    const char* idiomName;
    const char* label;
    const char* button;
    const char* small;
    const char* system;
  } cases[] = {
      {"phone at 3x", 375, 812, 3, 0, std::nullopt, "1125x2436", "iPhone", "17.0", "18.0", "12.0", "17.0"},
      {"phone at 2x, larger text", 414, 896, 2, 0, Sizes{19, 14, 19, 20}, "828x1792", "iPhone", "19.0", "20.0",
       "14.0", "19.0"},
      {"tablet", 1024, 1366, 2, 1, Sizes{17, 12, 17, 18}, "2048x2732", "iPad", "17.0", "18.0", "12.0", "17.0"},
      {"desktop", 1440, 900, 1, 5, Sizes{13, 11, 13, 13}, "1440x900", "Mac", "13.0", "13.0", "11.0", "13.0"},
      {"fractional points", 360.5, 740.75, 2, 0, Sizes{16.5, 11.5, 15.25, 17}, "721x1481", "iPhone", "15.25",
       "17.0", "11.5", "16.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Screen::main().setBounds(platform::Rect(0, 0, c.width, c.height));
    platform::Screen::main().setScale(c.scale);
    platform::Screen::main().setUserInterfaceIdiom(c.idiom);
    // A row without fonts passes a default Sizes, which replaces whatever an earlier row set; the
    // first row shows these defaults as 17, 12, 17 and 18. The assertion ends the test on a
    // refusal, since the checks below would then read old sizes.
    ASSERT_TRUE(platform::Font::setStandardSizes(c.fonts.value_or(Sizes{})));

    const json doc = DeviceInfo().collect("APP-ID", "1.0", "3DS_LOA_SDK_TEST", DeviceFacts::current());
    const json& dd = doc["DD"];
    EXPECT_EQ(dd.value("C008", ""), c.resolution);
    EXPECT_EQ(dd.value("I002", ""), c.idiomName);
    EXPECT_EQ(dd.value("I006", ""), c.label);
    EXPECT_EQ(dd.value("I007", ""), c.button);
    EXPECT_EQ(dd.value("I008", ""), c.small);
    EXPECT_EQ(dd.value("I009", ""), c.system);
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
    // The cast drops the fraction of a point, so 360.5 is expected as 360, while C008 above counts
    // pixels (721).
    EXPECT_EQ(details["screenWidth"], std::to_string(static_cast<long long>(c.width)));
    EXPECT_EQ(details["screenHeight"], std::to_string(static_cast<long long>(c.height)));
  }
}

TEST_F(PlatformDeviceDataTest, ImpossibleFontSizesAreRefusedAndChangeNothing) {
  using Sizes = platform::Font::StandardSizes;
  // These sizes differ from the defaults, so a refused call that fell back to the defaults would
  // be noticed too.
  ASSERT_TRUE(platform::Font::setStandardSizes(Sizes{15, 10, 14, 16}));
  // The zero, negative, NaN and infinite sizes each sit in a different position, so a check that
  // skips one of the four fields fails here.
  for (const Sizes& bad : {Sizes{0, 10, 14, 16}, Sizes{15, -1, 14, 16}, Sizes{15, 10, NAN, 16},
                           Sizes{15, 10, 14, INFINITY}}) {
    EXPECT_FALSE(platform::Font::setStandardSizes(bad));
  }
  const json dd = DeviceInfo().collect("APP-ID", "1.0", "3DS_LOA_SDK_TEST", DeviceFacts::current())["DD"];
  EXPECT_EQ(dd.value("I006", ""), "14.0");
  EXPECT_EQ(dd.value("I009", ""), "15.0");
  // Fonts made from the standard sizes follow the setting.
  EXPECT_EQ(platform::Font::defaultLabelFont().pointSize(), 14);
  EXPECT_EQ(platform::Font::defaultTextFieldFont().pointSize(), 15);
}

}  // namespace
}  // namespace pelora
