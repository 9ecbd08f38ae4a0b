// The fixture of the tests that pay against the sandbox on the real display: one sandbox per suite, the kit set up
// with a plain customization, and a host controller shown in a GTK window (an application window, so the kit can
// present its screens from it).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "platform/ui/ViewController.h"
#include "sandbox/Sandbox.h"
#include "tests/gtk/GtkTestSupport.h"
#include "tests/support/KitAgainstSandbox.h"

namespace pelora::testsupport {

class KitOnScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!gtkBackend(nullptr)) return;
    sandbox_ = sandbox::Sandbox::start();
    pointKitAtSandbox(sandbox_->settings());
  }
  static void TearDownTestSuite() { sandbox_.reset(); }

  void SetUp() override {
    PELORA_REQUIRE_GTK();
    resetPeloraLinquoForTesting();
    auto font = platform::Font::system(17);
    PeloraLinquo::setup(
        PeloraLinquo::Environment::integration,
        std::make_shared<PeloraUICustomization>(
            std::nullopt,
            std::make_shared<PeloraToolbarCustomization>("Pay", font, platform::Color::black(), platform::Color::white()),
            std::make_shared<PeloraLabelCustomization>(font, platform::Color::black(), font, platform::Color::black()),
            std::make_shared<PeloraTextBoxCustomization>(platform::Color::white(), font, platform::Color::black(),
                                                         platform::Color::gray(), 4, 1)));
    host_ = std::make_shared<platform::ViewController>();
    window_ = platform::showInGtkWindow(host_, "Pelora test host");
  }
  void TearDown() override { window_.reset(); }

  static PLInput cardInput(const std::string& number, const std::string& session) {
    PLCardDetails card(number, "John Smith", "217", "12", "2030", std::nullopt);
    PLPaymentOption option(std::nullopt, std::nullopt, card, std::nullopt, std::nullopt);
    return PLInput(session, "m-1", "merchant.apple", "ms-1", "EUR", "10.00", option, std::string("user-1"),
                   std::nullopt, std::string("req-1"), std::nullopt, nullptr, nullptr, std::nullopt, std::nullopt,
                   std::nullopt, 5, 30);
  }

  static inline std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::shared_ptr<platform::ViewController> host_;
  std::shared_ptr<platform::GtkWindowHandle> window_;
};

}  // namespace pelora::testsupport
