// Set-up, base addresses, the owner of the presenting view controller, the card-field factory and the checkout
// entry point.
#include <gtest/gtest.h>

#include "PeloraLinquoSDK/flow/PeloraFields.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "FlowTestSupport.h"
#include "platform/ui/Window.h"
#include "platform/testing/PlatformTesting.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using namespace pelora::testing;
using Env = PeloraLinquo::Environment;

// Returns a new object on each call, so tests can compare pointers to tell whose customization is
// in force. The same type serves both the payment facade and the card fields.
std::shared_ptr<PeloraFieldCustomization> fieldCustomization() {
  auto font = platform::Font::system(17);
  auto label = std::make_shared<PeloraLabelCustomization>(font, platform::Color::black(), font, platform::Color::black());
  auto box = std::make_shared<PeloraTextBoxCustomization>(platform::Color::white(), font, platform::Color::black(),
                                                         platform::Color::gray(), 4, 1);
  return std::make_shared<PeloraFieldCustomization>(
      std::nullopt, std::make_shared<PeloraToolbarCustomization>("T", font, platform::Color::black(), platform::Color::red()),
      label, box, label, box, platform::Color::white(), platform::Color::gray(), 8, 1);
}

// The facade, the fields, the settings and the application are process-wide, so each test begins
// by putting all four back.
class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetPeloraLinquoForTesting();
    resetPeloraFieldsForTesting();
    GatewaySettings::resetForTesting();
    platform::resetApplicationForTesting();
  }
  void TearDown() override {
    // The checkout test replaces this source; clearing it here also covers a test that stops early
    // on a failed assertion.
    setBundleIdentifierSourceForTesting(nullptr);
    platform::MainQueue::shared().runUntilIdle();
  }
};

TEST_F(FacadeTest, SetUpSwitchesAddressesAndTheSettersDoNot) {
  EXPECT_EQ(PeloraLinquo::sdkVersion(), "1.1.2");
  EXPECT_FALSE(PeloraLinquo::environment());
  EXPECT_FALSE(PeloraLinquo::customization());
  // Before any set-up the address is already the production one, although no environment is
  // stored.
  const std::string production = PeloraLinquo::getEnvBaseUrl();
  EXPECT_EQ(production, "https://gateway.pelora.example/zqv/api/v1/");
  // Storing the environment leaves the address alone; the setup() call below is what switches it.
  PeloraLinquo::setEnvironment(std::optional(Env::integration));
  EXPECT_EQ(PeloraLinquo::getEnvBaseUrl(), production);
  PeloraLinquo::setup(Env::integration, fieldCustomization());
  EXPECT_EQ(PeloraLinquo::getEnvBaseUrl(), "https://gateway-int.pelora.example/zqv/api/v1/");
  PeloraLinquo::setup(Env::production, fieldCustomization());
  EXPECT_EQ(PeloraLinquo::getEnvBaseUrl(), production);
  // The return value tells whether the host was taken: https is accepted, the same host over plain
  // http refused.
  EXPECT_TRUE(PeloraLinquo::setGatewayHost(Env::integration, "https://127.0.0.1:8443"));
  EXPECT_FALSE(PeloraLinquo::setGatewayHost(Env::integration, "http://127.0.0.1:8443"));
}

TEST_F(FacadeTest, PropertiesAloneConfigureTheGuard) {
  FakeGateway gateway;
  // With v2supported false the flow goes straight from the init answer to the payment, so two
  // scripted replies are enough.
  gateway.script(GatewayOperation::initPaymentWithCardTokenization, initAnswer({{"v2supported", false}}));
  gateway.script(GatewayOperation::clientPayment,
                 {{"transactionStatus", "APPROVED"}, {"paymentOption", {{"card", {{"threeD", json::object()}}}}}});
  // The two setters stand in for setup(), which this test does not call.
  PeloraLinquo::setEnvironment(std::optional(Env::integration));
  PeloraLinquo::setCustomization(fieldCustomization());
  auto presenter = std::make_shared<platform::ViewController>();
  std::shared_ptr<PLCreatePaymentOutput> result;
  PeloraLinquo::createPayment(PLViewControllerOwner(presenter), makeInput(), json::object(), false,
                              [&](auto output) { result = output; });
  drainMain();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->result(), PLOutput::PLOutputResult::approved);
  // The init request and the payment both went out, so the guard accepted the values set through
  // the properties.
  EXPECT_EQ(gateway.calls.size(), 2u);
}

TEST_F(FacadeTest, ApplicationOwnerYieldsTheTopMostPresented) {
  PLApplicationOwner owner;
  EXPECT_FALSE(owner.getPLUIOwnerViewController());

  // Connected ahead of the other scene, so the owner has to look past a background scene to find
  // the window.
  auto background = std::make_shared<platform::WindowScene>();
  background->setActivationState(platform::Scene::ActivationState::background);
  auto scene = std::make_shared<platform::WindowScene>();
  platform::Application::shared().connectScene(background);
  platform::Application::shared().connectScene(scene);
  auto window = platform::Window::make();
  window->setWindowScene(scene);
  auto root = std::make_shared<platform::ViewController>();
  window->setRootViewController(root);
  EXPECT_FALSE(owner.getPLUIOwnerViewController());  // no key window yet
  window->makeKeyAndVisible();
  EXPECT_EQ(owner.getPLUIOwnerViewController(), root);
  auto a = std::make_shared<platform::ViewController>();
  auto b = std::make_shared<platform::ViewController>();
  // Builds the chain root, a, b; the owner must follow it to the end and not stop at the first
  // presented controller.
  root->present(a, false);
  a->present(b, false);
  EXPECT_EQ(owner.getPLUIOwnerViewController(), b);
  // A view controller as owner yields itself even while it presents.
  EXPECT_EQ(PLViewControllerOwner(root).getPLUIOwnerViewController(), root);
}

TEST_F(FacadeTest, CardFieldFactory) {
  EXPECT_THROW(PeloraFields::createCreditCardField(), PLFailure);
  // Setting up the payment facade does not set up the fields, so the factory must still refuse.
  PeloraLinquo::setup(Env::integration, fieldCustomization());
  // Written out instead of EXPECT_THROW because the kind and the code of the failure are checked
  // too.
  try {
    PeloraFields::createCreditCardField();
    FAIL() << "made a field without the field set-up";
  } catch (const PLFailure& failure) {
    EXPECT_EQ(failure.kind(), PLFailure::Kind::notSetup);
    EXPECT_EQ(failure.code(), 10008);
  }
  auto customization = fieldCustomization();
  // The field set-up also replaces the facade's customization, as the next check shows by pointer.
  PeloraFields::setup(Env::integration, customization);
  EXPECT_EQ(PeloraLinquo::customization(), customization);
  auto first = PeloraFields::createCreditCardField();
  auto second = PeloraFields::createCreditCardField();
  EXPECT_NE(first, second);
  EXPECT_EQ(first->customization(), customization);
  // Clearing the fields' customization stops the factory again but leaves the facade's own in
  // place.
  PeloraFields::setCustomization(nullptr);
  EXPECT_EQ(PeloraLinquo::customization(), customization);
  EXPECT_THROW(PeloraFields::createCreditCardField(), PLFailure);
}

TEST_F(FacadeTest, CheckoutKeepsTheCountryOverrideOnlyForTheTestApplication) {
  for (bool testApp : {false, true}) {
    // The test application's identifier is given in the second pass only; the first has no
    // identifier at all.
    setBundleIdentifierSourceForTesting([testApp]() -> std::optional<std::string> {
      if (testApp) return std::string(testAppBundleIdentifier);
      return std::nullopt;
    });
    // A new presenter for each pass, so the screen found below cannot be the one from the pass
    // before.
    auto presenter = std::make_shared<platform::ViewController>();
    int completions = 0;
    PeloraLinquo::checkout(PLViewControllerOwner(presenter), makeInput(), {{"pldbg_country", "DE"}, {"other", 1}},
                           true, [&](auto) { ++completions; });
    auto checkout = std::dynamic_pointer_cast<CheckoutViewController>(presenter->presentedViewController());
    ASSERT_TRUE(checkout);
    EXPECT_EQ(checkout->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
    // A null JSON value stands for an absent override, so one comparison serves both passes: null
    // first, then "DE".
    EXPECT_EQ(checkout->transactionDetails().countryOverrde() ? json(*checkout->transactionDetails().countryOverrde()) : json(),
              testApp ? json("DE") : json())
        << checkout->transactionDetails().toJson();
    ASSERT_TRUE(checkout->onCompletion);
    EXPECT_FALSE(checkout->onDeclineFallback);
    // Called by hand in place of a finished checkout, to show that it leads to the host's own
    // callback.
    checkout->onCompletion(nullptr);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(GatewaySettings::sourceApplicationValue(), "IOS_MOBILE_SDK_CHECKOUT");
  }
}

}  // namespace
}  // namespace pelora
