/*
 * Checks the device facts reported on Linux against their sources: uname, getifaddrs, environment
 * variables, the C library's time zone and the platform layer's Screen and Font. Most tests put a
 * source into a known state, read it through LinuxDeviceFacts and compare; the network tests take
 * the machine as it is. The last test swaps the provider behind DeviceFacts::current() for a fake
 * and back. Environment, time zone, screen and provider are shared by the whole process, so a test
 * that changes one must restore it before the next test runs.
 */
#include "platform/device/DeviceFacts.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/device/LinuxDeviceFacts.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"
#include "tests/support/FakeDeviceFacts.h"

namespace pelora::platform {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // Sets the variable, or unsets it when value is null. Only the first call for a name saves the
  // old value, so after three calls for one name the destructor still restores what was there
  // before the test.
  void set(const char* name, const char* value) {
    if (saved_.find(name) == saved_.end()) {
      const char* old = std::getenv(name);
      // Copies the text at once, because the pointer from getenv may not survive the setenv or
      // unsetenv below.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  // Values from before the first change, by variable name; nullopt marks a variable that was
  // unset, which differs from one set to an empty string.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(LinuxDeviceFactsTest, SystemFactsComeFromUname) {
  LinuxDeviceFacts facts;
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(facts.osName(), std::string(u.sysname));
  EXPECT_EQ(facts.osName(), "Linux");
  EXPECT_EQ(facts.osVersion(), std::string(u.release));
  EXPECT_EQ(facts.machineIdentifier(), std::string(u.machine));
}

// What Linux has no notion of is reported as unavailable, never filled in.
// The addresses are written as getnameinfo writes numeric hosts, including the "%interface" scope of link-local
// IPv6 addresses, for whatever interfaces the machine has.
TEST(LinuxDeviceFactsTest, InterfaceAddressesReadAsGetnameinfoWritesThem) {
  std::vector<std::pair<std::string, std::string>> expected;
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (const ifaddrs* e = list; e != nullptr; e = e->ifa_next) {
    // getifaddrs also lists interfaces that have no address, with a null ifa_addr.
    if (e->ifa_addr == nullptr || e->ifa_name == nullptr) continue;
    const int family = e->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    char host[NI_MAXHOST] = {0};
    // getnameinfo wants the size of the address structure for the family, which ifaddrs doesn't
    // carry.
    const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    // NI_NUMERICHOST keeps this to formatting the address, with no name lookup that could depend
    // on the network.
    ASSERT_EQ(getnameinfo(e->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST), 0);
    expected.emplace_back(e->ifa_name, host);
  }
  freeifaddrs(list);
  std::vector<std::pair<std::string, std::string>> read;
  for (const auto& a : LinuxDeviceFacts().networkInterfaces()) read.emplace_back(a.name, a.address);
  // Compares order as well as content, so networkInterfaces() has to keep the order of getifaddrs
  // and one entry per address.
  EXPECT_EQ(read, expected);
}

// A missing single value reads as nullopt and a missing list as empty, so callers can tell
// "unknown" from a real value.
TEST(LinuxDeviceFactsTest, FactsLinuxCannotGiveAreUnavailable) {
  LinuxDeviceFacts facts;
  EXPECT_EQ(facts.localizedModel(), std::nullopt);
  EXPECT_EQ(facts.identifierForVendor(), std::nullopt);
  EXPECT_TRUE(facts.fonts().familyNames.empty());
  EXPECT_TRUE(facts.locale().availableIdentifiers.empty());
  EXPECT_EQ(facts.bundleIdentifier(), std::nullopt);
  EXPECT_EQ(facts.appStoreReceiptUrl(), std::nullopt);
  const LocationFacts location = facts.location();
  EXPECT_FALSE(location.servicesEnabled);
  EXPECT_EQ(location.authorization, LocationAuthorization::notDetermined);
  EXPECT_FALSE(location.lastKnown.has_value());
}

// Screen, idiom and font sizes are the platform layer's own, which a host sets to its real display.
TEST(LinuxDeviceFactsTest, ScreenIdiomAndFontsComeFromThePlatformLayer) {
  // Starts from the default screen whatever ran earlier; the same call at the end keeps 800 x 600
  // at scale 2 from reaching later tests.
  resetScreenForTesting();
  Screen::main().setBounds(Rect(0, 0, 800, 600));
  Screen::main().setScale(2);
  Screen::main().setUserInterfaceIdiom(1);
  LinuxDeviceFacts facts;
  ASSERT_TRUE(facts.mainScreen().has_value());
  EXPECT_EQ(facts.mainScreen()->widthPoints, 800);
  EXPECT_EQ(facts.mainScreen()->heightPoints, 600);
  EXPECT_EQ(facts.mainScreen()->scale, 2);
  EXPECT_EQ(facts.userInterfaceIdiom(), UserInterfaceIdiom::pad);
  const FontFacts fonts = facts.fonts();
  EXPECT_EQ(fonts.systemFontName, std::string(Font::systemFontName));
  EXPECT_EQ(fonts.labelFontSize, Font::labelFontSize());
  EXPECT_EQ(fonts.buttonFontSize, Font::buttonFontSize());
  EXPECT_EQ(fonts.smallSystemFontSize, Font::smallSystemFontSize());
  EXPECT_EQ(fonts.systemFontSize, Font::systemFontSize());
  resetScreenForTesting();
}

TEST(LinuxDeviceFactsTest, EnvironmentVariables) {
  ScopedEnv env;
  LinuxDeviceFacts facts;
  // Clears the variable first, since the machine running the test may have it set.
  env.set("SIMULATOR_MODEL_IDENTIFIER", nullptr);
  EXPECT_EQ(facts.environmentVariable("SIMULATOR_MODEL_IDENTIFIER"), std::nullopt);
  env.set("SIMULATOR_MODEL_IDENTIFIER", "iPhone11,8");
  EXPECT_EQ(facts.environmentVariable("SIMULATOR_MODEL_IDENTIFIER"), "iPhone11,8");
  env.set("SIMULATOR_MODEL_IDENTIFIER", "");
  EXPECT_EQ(facts.environmentVariable("SIMULATOR_MODEL_IDENTIFIER"), "");  // set but empty is not unset
}

TEST(LinuxDeviceFactsTest, LocaleFromEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    // Affects only the preferred list. "de_CH:fr::en" beside LANG en_GB gives de-CH, fr, en, with
    // the empty entry skipped, while language and region stay en and GB. "C" names no language, so
    // the list falls back to en-GB.
    const char* language;
    std::optional<std::string> languageCode;
    std::optional<std::string> regionCode;
    std::vector<std::string> preferred;
  };
  // The encoding and modifier are dropped and the underscore becomes a hyphen: "de_CH.UTF-8@euro"
  // gives de, CH and "de-CH". "C" and "POSIX" give no language at all.
  const Case cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", nullptr, "en", "US", {"en-US"}},
      {nullptr, nullptr, "de_CH.UTF-8@euro", nullptr, "de", "CH", {"de-CH"}},
      {nullptr, nullptr, "fr", nullptr, "fr", std::nullopt, {"fr"}},
      {nullptr, nullptr, "es_419.UTF-8", nullptr, "es", "419", {"es-419"}},
      {nullptr, nullptr, "C.UTF-8", nullptr, std::nullopt, std::nullopt, {}},
      {nullptr, nullptr, "POSIX", nullptr, std::nullopt, std::nullopt, {}},
      {nullptr, nullptr, nullptr, nullptr, std::nullopt, std::nullopt, {}},
      {"it_IT.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", nullptr, "it", "IT", {"it-IT"}},  // LC_ALL wins
      {"", "de_DE.UTF-8", "en_US.UTF-8", nullptr, "de", "DE", {"de-DE"}},             // empty means unset
      {nullptr, nullptr, "en_GB.UTF-8", "de_CH:fr::en", "en", "GB", {"de-CH", "fr", "en"}},
      {nullptr, nullptr, "en_GB.UTF-8", "C", "en", "GB", {"en-GB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("LANG=") + (c.lang ? c.lang : "(unset)") +
                 " LANGUAGE=" + (c.language ? c.language : "(unset)"));
    ScopedEnv env;
    // All four variables are set or cleared for each case, so nothing from the machine's own
    // locale leaks into the result.
    env.set("LC_ALL", c.lcAll);
    env.set("LC_MESSAGES", c.lcMessages);
    env.set("LANG", c.lang);
    env.set("LANGUAGE", c.language);
    const LocaleFacts facts = LinuxDeviceFacts().locale();
    EXPECT_EQ(facts.languageCode, c.languageCode);
    EXPECT_EQ(facts.regionCode, c.regionCode);
    EXPECT_EQ(facts.preferredLanguages, c.preferred);
  }
}

TEST(LinuxDeviceFactsTest, TimeZoneFromTz) {
  struct Case {
    const char* tz;
    // Seconds east of UTC, so west is negative: 3 h 30 min west is -(3 * 3600 + 30 * 60) = -12600.
    long offset;
    const char* abbreviation;
  };
  // POSIX TZ strings need no zone database. Their sign is inverted: "<+0545>-5:45" is 5 h 45 min east of UTC.
  const Case cases[] = {
      {"UTC0", 0, "UTC"},
      {"<-0330>3:30", -12600, "-0330"},
      {"<+0545>-5:45", 20700, "+0545"},
      {"EST5", -18000, "EST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedEnv env;
    env.set("TZ", c.tz);
    // Changing TZ alone needn't reach the C library's zone data; tzset makes it read the variable
    // again.
    tzset();
    const TimeZoneFacts facts = LinuxDeviceFacts().timeZone();
    EXPECT_EQ(facts.offsetSeconds, c.offset);
    EXPECT_EQ(facts.abbreviation, std::string(c.abbreviation));
  }
  // The last ScopedEnv has put TZ back by now, so this reloads the zone the process had before.
  tzset();
}

// Whatever the machine's interfaces are, each entry has a name, an IP family and a numeric address of that family.
TEST(LinuxDeviceFactsTest, NetworkInterfacesHaveNumericAddresses) {
  const auto interfaces = LinuxDeviceFacts().networkInterfaces();
  bool loopback = false;
  for (const auto& i : interfaces) {
    SCOPED_TRACE(i.name + " " + i.address);
    EXPECT_FALSE(i.name.empty());
    ASSERT_FALSE(i.address.empty());
    // Sixteen bytes, enough for an IPv6 address and so for the four of an IPv4 one.
    unsigned char buffer[sizeof(in6_addr)];
    if (i.family == AddressFamily::ipv4) {
      EXPECT_EQ(inet_pton(AF_INET, i.address.c_str(), buffer), 1);
      loopback = loopback || i.address == "127.0.0.1";
    } else {
      // inet_pton rejects a zone suffix, so "fe80::1%en0" is tested as "fe80::1". Without a '%',
      // find returns npos and substr keeps the whole address.
      const std::string withoutZone = i.address.substr(0, i.address.find('%'));
      EXPECT_EQ(inet_pton(AF_INET6, withoutZone.c_str(), buffer), 1);
      // Only link-local addresses carry a zone, and it names the interface.
      if (withoutZone.size() != i.address.size()) {
        EXPECT_EQ(i.address.substr(withoutZone.size() + 1), i.name);
      }
    }
  }
  EXPECT_TRUE(loopback) << "127.0.0.1 should be listed on the loopback interface";
}

TEST(DeviceFactsProviderTest, TestsCanReplaceTheProvider) {
  auto system = DeviceFacts::current();
  ASSERT_NE(dynamic_cast<const LinuxDeviceFacts*>(system.get()), nullptr);
  auto fake = std::make_shared<testsupport::FakeDeviceFacts>();
  fake->idiom = UserInterfaceIdiom::pad;
  fake->machine = "iPad8,2";
  fake->environment["SIMULATOR_MODEL_IDENTIFIER"] = "iPhone12,1";
  // One interface appears once for each of its addresses, here under the same name for both
  // families.
  fake->interfaces = {{"en0", AddressFamily::ipv4, "192.168.1.20"}, {"en0", AddressFamily::ipv6, "fe80::1%en0"}};
  {
    testsupport::ScopedDeviceFacts use(fake);
    auto current = DeviceFacts::current();
    EXPECT_EQ(current, fake);
    EXPECT_EQ(current->userInterfaceIdiom(), UserInterfaceIdiom::pad);
    EXPECT_EQ(current->machineIdentifier(), "iPad8,2");
    EXPECT_EQ(current->environmentVariable("SIMULATOR_MODEL_IDENTIFIER"), "iPhone12,1");
    ASSERT_EQ(current->networkInterfaces().size(), 2u);
    EXPECT_EQ(current->networkInterfaces()[1].address, "fe80::1%en0");
    std::shared_ptr<const DeviceFacts> seenElsewhere;
    // The join comes before the read, so there is no race on seenElsewhere. Another thread must
    // see the fake too: the replacement isn't per thread.
    std::thread([&] { seenElsewhere = DeviceFacts::current(); }).join();
    EXPECT_EQ(seenElsewhere, fake);
  }
  // Leaving the block has ended the replacement, although the test still holds the fake.
  EXPECT_NE(DeviceFacts::current(), fake);
  EXPECT_NE(dynamic_cast<const LinuxDeviceFacts*>(DeviceFacts::current().get()), nullptr);
}

}  // namespace
}  // namespace pelora::platform
