// Device data built from injected device facts.
#include <gtest/gtest.h>

#include <functional>

#include "PeloraLinquoSDK/threeds/DeviceInfo.h"
#include "PeloraLinquoSDK/threeds/DeviceInfoCollectors.h"

namespace pelora {
namespace {

using nlohmann::json;

// The baseline in which no item is unavailable, so that a table row can change one fact and see
// its effect alone. A new fact belongs here too, or the full test would find a DPNA entry.
DeviceFacts fullFacts() {
  DeviceFacts f;
  f.machineIdentifier = "iPhone12,1";
  f.systemName = "Linux";
  f.systemVersion = "6.1";
  f.localizedModel = "Workstation";
  f.identifierForVendor = "6F1E2D3C-4B5A-4978-8A9B-0C1D2E3F4A5B";
  f.userInterfaceIdiom = 0;
  // Points and scale; the reported size is in pixels: 390 x 3 = 1170 and 844 x 3 = 2532.
  f.screen = DeviceFacts::Screen{390, 844, 3};
  f.fontFamilyNames = {"DejaVu Sans", "Liberation Serif"};
  f.systemFontFamilyFontNames = {"DejaVuSans", "DejaVuSans-Bold"};
  f.systemFontName = "DejaVuSans";
  f.labelFontSize = 17;
  f.buttonFontSize = 15;
  f.smallSystemFontSize = 12;
  f.systemFontSize = 14.5;
  f.localeLanguage = "de";
  f.localeRegion = "CH";
  f.availableLocaleIdentifiers = {"de_CH", "en_US", "fr"};
  f.preferredLanguages = {"de-CH", "en"};
  f.timeZoneOffsetSeconds = 3600;
  f.timeZoneAbbreviation = "CET";
  f.bundleIdentifier = "com.example.host";
  f.appStoreReceiptURL = "file:///app/receipt";
  f.networkInterfaceName = "eth0";
  // The order is part of the test. Of the eth0 entries flagged true the later one, 2001:db8::10,
  // is reported; the one flagged false is passed over, and wlan0 does not count although it comes
  // last, because networkInterfaceName is eth0.
  f.interfaceAddresses = {{"lo", true, "127.0.0.1"}, {"eth0", true, "192.0.2.10"}, {"eth0", false, "aa:bb"},
                          {"eth0", true, "2001:db8::10"}, {"wlan0", true, "198.51.100.2"}};
  f.locationServicesEnabled = true;
  f.locationAuthorization = DeviceFacts::LocationAuthorization::authorizedWhenInUse;
  f.lastKnownLocation = DeviceFacts::Location{48.8566, 2.3522};
  return f;
}

// The fixed arguments come back as C014 and C015, and `ref` as C016.
json collect(const DeviceFacts& f, const std::string& ref = "3DS_LOA_SDK_TEST") {
  DeviceInfo info;
  return info.collect("APP-ID", "1.0", ref, f);
}

TEST(DeviceInfoTest, FullFactsFillEveryItem) {
  json doc = collect(fullFacts());
  EXPECT_EQ(doc["DV"], "1.5");
  // With every fact present the DPNA object is left out entirely, not written empty.
  EXPECT_FALSE(doc.contains("DPNA"));
  EXPECT_FALSE(doc.contains("SW"));
  const json& dd = doc["DD"];
  // C001 is the fixed "iOS", while C003 passes on the system name from the facts, here "Linux".
  EXPECT_EQ(dd["C001"], "iOS");
  EXPECT_EQ(dd["C002"], "iPhone 11");
  EXPECT_EQ(dd["C003"], "Linux");
  EXPECT_EQ(dd["C004"], "6.1");
  EXPECT_EQ(dd["C005"], "de-CH");
  // The offset is given in seconds and reported in minutes, as text: 3600 / 60 = 60.
  EXPECT_EQ(dd["C006"], "60");
  EXPECT_EQ(dd["C008"], "1170x2532");
  EXPECT_EQ(dd["C009"], "Workstation");
  EXPECT_EQ(dd["C010"], "2001:db8::10");  // the last address of the interface wins
  EXPECT_EQ(dd["C011"], "48.8566");
  EXPECT_EQ(dd["C012"], "2.3522");
  EXPECT_EQ(dd["C013"], "com.example.host");
  EXPECT_EQ(dd["C014"], "APP-ID");
  EXPECT_EQ(dd["C015"], "1.0");
  EXPECT_EQ(dd["C016"], "3DS_LOA_SDK_TEST");
  EXPECT_EQ(dd["I001"], "6F1E2D3C-4B5A-4978-8A9B-0C1D2E3F4A5B");
  EXPECT_EQ(dd["I002"], "iPhone");
  EXPECT_EQ(dd["I003"], json::array({"DejaVu Sans", "Liberation Serif"}));
  EXPECT_EQ(dd["I004"], json::array({"DejaVuSans", "DejaVuSans-Bold"}));
  EXPECT_EQ(dd["I005"], "DejaVuSans");
  // Font sizes are text with at least one decimal, so 17 becomes "17.0".
  EXPECT_EQ(dd["I006"], "17.0");
  EXPECT_EQ(dd["I007"], "15.0");
  EXPECT_EQ(dd["I008"], "12.0");
  EXPECT_EQ(dd["I009"], "14.5");
  EXPECT_EQ(dd["I010"], "de-CH");
  // Locale identifiers swap the underscore for a hyphen, de_CH to de-CH; one without a region,
  // such as fr, stays as it is.
  EXPECT_EQ(dd["I011"], json::array({"de-CH", "en-US", "fr"}));
  EXPECT_EQ(dd["I012"], json::array({"de-CH", "en"}));
  EXPECT_EQ(dd["I013"], "CET");
  EXPECT_EQ(dd["I014"], "file:///app/receipt");
  EXPECT_EQ(dd["I015"], "true");
  EXPECT_FALSE(dd.contains("C007"));
}

// `change` edits a copy of the full facts. `check` gets the DD and DPNA objects, either of which
// is null when the document lacks it.
struct FactCase {
  const char* name;
  std::function<void(DeviceFacts&)> change;
  std::function<void(const json& dd, const json& dpna)> check;
};

TEST(DeviceInfoTest, FactTable) {
  // Two kinds of row hold arithmetic. Time zones go from seconds to signed minutes: -12600 / 60 =
  // -210 and 20700 / 60 = 345. The screen is multiplied first and truncated afterwards: 320.7 x 2
  // = 641.4 gives 641, whereas truncating first would give 640.
  const FactCase cases[] = {
      {"no facts at all: unavailable items under DPNA, fixed items still present",
       [](DeviceFacts& f) {
         f = DeviceFacts{};
         // Default facts count the idiom as known, so the flag has to be cleared for I002 to
         // become unavailable.
         f.userInterfaceIdiomKnown = false;
       },
       [](const json& dd, const json& dpna) {
         for (const char* code : {"C002", "C003", "C004", "C009", "C010", "C013", "I001", "I003", "I004", "I005",
                                  "I011", "I012", "I013", "I014"}) {
           // value() with a default is used because operator[] on a const object must not be given
           // a missing key.
           EXPECT_EQ(dpna.value(code, ""), "RE04") << code;
           EXPECT_FALSE(dd.contains(code)) << code;
         }
         // Location has its own reason code: RE03 when it is switched off or not permitted,
         // against RE04 for a fact that is not available.
         EXPECT_EQ(dpna["C011"], "RE03");
         EXPECT_EQ(dpna["C012"], "RE03");
         EXPECT_EQ(dd["C001"], "iOS");
         EXPECT_EQ(dd["C005"], "en-US");
         // Nothing is made up for facts the platform could not give.
         for (const char* code : {"C008", "I002", "I006", "I007", "I008", "I009"}) {
           EXPECT_EQ(dpna.value(code, ""), "RE04") << code;
           EXPECT_FALSE(dd.contains(code)) << code;
         }
         // These two have a value even without facts, "false" and an offset of 0, so they stay in
         // DD.
         EXPECT_EQ(dd["I015"], "false");
         EXPECT_EQ(dd["C006"], "0");
       }},
      {"location services off", [](DeviceFacts& f) { f.locationServicesEnabled = false; },
       [](const json& dd, const json& dpna) {
         EXPECT_EQ(dpna["C011"], "RE03");
         EXPECT_EQ(dpna["C012"], "RE03");
         EXPECT_FALSE(dd.contains("C011"));
       }},
      {"location denied",
       [](DeviceFacts& f) { f.locationAuthorization = DeviceFacts::LocationAuthorization::denied; },
       [](const json&, const json& dpna) { EXPECT_EQ(dpna["C012"], "RE03"); }},
      {"permitted without a fix: neither code anywhere", [](DeviceFacts& f) { f.lastKnownLocation.reset(); },
       [](const json& dd, const json& dpna) {
         EXPECT_FALSE(dd.contains("C011"));
         EXPECT_FALSE(dd.contains("C012"));
         // A missing position is no reason for a DPNA entry when location is permitted. As nothing
         // else is unavailable, the document has no DPNA and the default null arrives here.
         EXPECT_TRUE(dpna.is_null());
       }},
      {"UTC-03:30", [](DeviceFacts& f) { f.timeZoneOffsetSeconds = -12600; },
       [](const json& dd, const json&) { EXPECT_EQ(dd["C006"], "-210"); }},
      {"UTC+05:45", [](DeviceFacts& f) { f.timeZoneOffsetSeconds = 20700; },
       [](const json& dd, const json&) { EXPECT_EQ(dd["C006"], "345"); }},
      {"UTC", [](DeviceFacts& f) { f.timeZoneOffsetSeconds = 0; },
       [](const json& dd, const json&) { EXPECT_EQ(dd["C006"], "0"); }},
      {"locale without region", [](DeviceFacts& f) { f.localeRegion.reset(); },
       [](const json& dd, const json&) {
         // A language without a region is not reported as "de"; the whole locale falls back to
         // en-US, in both items.
         EXPECT_EQ(dd["C005"], "en-US");
         EXPECT_EQ(dd["I010"], "en-US");
       }},
      {"fractional screen truncated", [](DeviceFacts& f) { f.screen = DeviceFacts::Screen{320.7, 844, 2}; },
       [](const json& dd, const json&) { EXPECT_EQ(dd["C008"], "641x1688"); }},
      {"no host bundle identifier", [](DeviceFacts& f) { f.bundleIdentifier.reset(); },
       [](const json&, const json& dpna) { EXPECT_EQ(dpna["C013"], "RE04"); }},
      {"no font names for the system family",
       [](DeviceFacts& f) { f.systemFontFamilyFontNames.clear(); },
       [](const json& dd, const json& dpna) {
         // The list of the family's fonts and the system font's name are separate facts, so losing
         // the first leaves I005 filled.
         EXPECT_EQ(dpna["I004"], "RE04");
         EXPECT_EQ(dd["I005"], "DejaVuSans");
       }},
      {"configured interface missing", [](DeviceFacts& f) { f.networkInterfaceName = "en0"; },
       [](const json&, const json& dpna) { EXPECT_EQ(dpna["C010"], "RE04"); }},
      {"idiom out of range", [](DeviceFacts& f) { f.userInterfaceIdiom = 9; },
       [](const json& dd, const json&) { EXPECT_EQ(dd["I002"], "Unsupported"); }},
      {"idiom unspecified", [](DeviceFacts& f) { f.userInterfaceIdiom = -1; },
       [](const json& dd, const json&) { EXPECT_EQ(dd["I002"], "Unspecified"); }},
  };
  for (const FactCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a new copy, so changes do not add up from row to row.
    DeviceFacts f = fullFacts();
    c.change(f);
    json doc = collect(f);
    json dd = doc.value("DD", json());
    json dpna = doc.value("DPNA", json());
    c.check(dd, dpna);
    EXPECT_FALSE(doc.contains("SW"));
  }
}

TEST(DeviceInfoTest, EmptyReferenceNumberIsUnavailable) {
  json doc = collect(fullFacts(), "");
  // An empty string counts as no value: the code moves to DPNA and is not sent as an empty item in
  // DD.
  EXPECT_EQ(doc["DPNA"]["C016"], "RE04");
  EXPECT_FALSE(doc["DD"].contains("C016"));
}

TEST(DeviceInfoTest, ModelNames) {
  // Known identifiers must match exactly: a different case or a trailing space returns the input
  // unchanged, as does an unlisted model. For x86_64 and i386 the simulated model is looked up
  // instead and prefixed with "Simulator", or "Simulator iOS" is given when there is none. arm64
  // is not treated as a simulator.
  struct {
    const char* id;
    std::optional<std::string> simulator;
    const char* name;
  } cases[] = {
      {"iPhone12,1", std::nullopt, "iPhone 11"},
      {"iPhone13,2", std::nullopt, "iPhone13,2"},
      {"iPad4,9", std::nullopt, "iPad Mini 3 (China)"},
      {"iPad8,12", std::nullopt, "iPad Pro 12.9 inch 4th Gen (WiFi+Cellular)"},
      {"x86_64", std::string("iPhone12,1"), "Simulator iPhone 11"},
      {"x86_64", std::nullopt, "Simulator iOS"},
      {"i386", std::string("iPhone99,9"), "Simulator iPhone99,9"},
      {"x86_64", std::string("x86_64"), "Simulator x86_64"},  // never recurses
      {"arm64", std::nullopt, "arm64"},
      {"iphone12,1", std::nullopt, "iphone12,1"},
      {"iPhone12,1 ", std::nullopt, "iPhone12,1 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommonDeviceInfo::marketingName(c.id, c.simulator), c.name) << c.id;
  }
}

TEST(DeviceInfoTest, DecimalText) {
  // Whole numbers keep a ".0", so the text always reads as a decimal.
  EXPECT_EQ(decimalText(17), "17.0");
  EXPECT_EQ(decimalText(48.8566), "48.8566");
  EXPECT_EQ(decimalText(-0.5), "-0.5");
  // 0.1 + 0.2 is not exactly the double 0.3, and the text has to show every digit needed to read
  // the same value back.
  EXPECT_EQ(decimalText(0.1 + 0.2), "0.30000000000000004");
}

}  // namespace
}  // namespace pelora
