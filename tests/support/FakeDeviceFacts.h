// DeviceFacts with every fact set by the test. Starts as a phone-like device with everything available; clear a
// field to make that fact unavailable.
//
//   auto fake = std::make_shared<FakeDeviceFacts>();
//   fake->interfaces = {{"en0", AddressFamily::ipv4, "192.168.1.20"}};
//   ScopedDeviceFacts use(fake);   // DeviceFacts::current() returns `fake` until the scope ends
#pragma once

#include <map>
#include <memory>

#include "platform/device/DeviceFacts.h"

namespace pelora::testsupport {

// The getters read these fields at each call, so a test that keeps its pointer can change a fact
// after installing the object and the next call sees it. Nothing is locked: change a field only
// while no other thread asks for facts.
struct FakeDeviceFacts : platform::DeviceFacts {
  std::optional<platform::UserInterfaceIdiom> idiom = platform::UserInterfaceIdiom::phone;
  std::optional<std::string> os = "iOS";
  std::optional<std::string> version = "17.2";
  std::optional<std::string> machine = "iPhone12,1";
  std::optional<std::string> model = "iPhone";
  std::optional<std::string> vendorId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
  // Starts empty, and the real process environment is not consulted: a variable exists only if the
  // test puts it here.
  std::map<std::string, std::string> environment;
  std::optional<platform::ScreenFacts> screen = platform::ScreenFacts{390, 844, 3};
  // Not optional, unlike the facts above: there are always font facts, and a test can only change
  // what they say.
  platform::FontFacts fontFacts{{"Helvetica", "Courier"}, {".SFUI-Regular"}, ".SFUI-Regular", 17.0, 15.0, 12.0, 14.0};
  platform::LocaleFacts localeFacts{"en", "US", {"en-US", "de-CH"}, {"en-US"}};
  // CET is one hour ahead of UTC, 3600 seconds; change both values together to keep them
  // consistent.
  platform::TimeZoneFacts timeZoneFacts{3600, "CET"};
  std::optional<std::string> bundleId = "com.example.host";
  // Unset from the start, so a test that needs a receipt address must give one.
  std::optional<std::string> receiptUrl;
  std::vector<platform::NetworkInterfaceAddress> interfaces;
  platform::LocationFacts locationFacts;

  std::optional<platform::UserInterfaceIdiom> userInterfaceIdiom() const override { return idiom; }
  std::optional<std::string> osName() const override { return os; }
  std::optional<std::string> osVersion() const override { return version; }
  std::optional<std::string> machineIdentifier() const override { return machine; }
  std::optional<std::string> localizedModel() const override { return model; }
  std::optional<std::string> identifierForVendor() const override { return vendorId; }
  std::optional<std::string> environmentVariable(const std::string& name) const override {
    auto it = environment.find(name);
    // A missing name gives nullopt, while a variable set to an empty text gives that empty text:
    // the two stay distinct for the caller.
    if (it == environment.end()) return std::nullopt;
    return it->second;
  }
  std::optional<platform::ScreenFacts> mainScreen() const override { return screen; }
  platform::FontFacts fonts() const override { return fontFacts; }
  platform::LocaleFacts locale() const override { return localeFacts; }
  platform::TimeZoneFacts timeZone() const override { return timeZoneFacts; }
  std::optional<std::string> bundleIdentifier() const override { return bundleId; }
  std::optional<std::string> appStoreReceiptUrl() const override { return receiptUrl; }
  std::vector<platform::NetworkInterfaceAddress> networkInterfaces() const override { return interfaces; }
  platform::LocationFacts location() const override { return locationFacts; }
};

// Installs a provider for the lifetime of the object, then restores the system's.
class ScopedDeviceFacts {
 public:
  // The provider in place before is not remembered. Use one scope at a time: when an inner scope
  // ends, the system's facts are back, not those of the outer one.
  explicit ScopedDeviceFacts(std::shared_ptr<const platform::DeviceFacts> facts) {
    platform::DeviceFacts::setCurrent(std::move(facts));
  }
  ~ScopedDeviceFacts() { platform::DeviceFacts::setCurrent(nullptr); }
  // A copy's destructor would put the system's facts back while the first object is still in
  // scope.
  ScopedDeviceFacts(const ScopedDeviceFacts&) = delete;
  ScopedDeviceFacts& operator=(const ScopedDeviceFacts&) = delete;
};

}  // namespace pelora::testsupport
