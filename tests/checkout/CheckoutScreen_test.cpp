// The checkout screen: routing of every result to the host, the header bar, the redirect page and the wallet sheet.
#include <gtest/gtest.h>

#include "CheckoutTestSupport.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutWebViewController.h"
#include "PeloraLinquoSDK/payment-ui/HeaderView.h"
#include "PeloraLinquoSDK/records/KitResources.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "platform/pay/PaymentAuthorizationViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewFinder.h"
#include "platform/web/WebViewDriver.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using namespace pelora::testing;
using Op = flow::GatewayOperation;
using Result = PLOutput::PLOutputResult;
using platform::UIDriver;

// The toolbar colour (1, 2, 3) is one the header test can recognise. No button customization is
// set, so the close button shows its default tint, and without a logo the header has one item
// fewer.
std::shared_ptr<PeloraUICustomization> customization(std::optional<platform::Image> logo = std::nullopt) {
  auto font = platform::Font::system(17);
  return std::make_shared<PeloraUICustomization>(
      logo,
      std::make_shared<PeloraToolbarCustomization>("Shop", font, platform::Color::black(),
                                                   platform::Color::fromRGBA255(1, 2, 3)),
      std::make_shared<PeloraLabelCustomization>(font, platform::Color::black(), font, platform::Color::black()),
      std::make_shared<PeloraTextBoxCustomization>(platform::Color::white(), font, platform::Color::black(),
                                                   platform::Color::gray(), 4, 1));
}

// Sets nothing but the outcome; error code and description keep their defaults.
std::shared_ptr<PLCreatePaymentOutput> output(Result result) {
  PLOutput::Values values;
  values.result = result;
  return std::make_shared<PLCreatePaymentOutput>(values);
}

// Each test presents a real screen on host_ and lets the main queue run, with gateway_ answering
// the requests. Results that reach the host through onCompletion gather in completions_, so a test
// can check both how many arrived and what they said.
class CheckoutScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Work still queued runs before the reset, so it cannot act on the state this test is about to
    // set up.
    drainMain();
    resetPeloraLinquoForTesting();
    host_ = std::make_shared<platform::ViewController>();
    host_->loadViewIfNeeded();
  }
  void TearDown() override {
    resetPeloraLinquoForTesting();
    platform::PaymentAuthorizationViewController::setCanMakePaymentsForTesting(true);
    drainMain();
  }
  // Nothing is scripted here: a test that wants the lists loaded has to script both answers before
  // calling this, otherwise the first request stays pending and the screen keeps loading.
  // onCompletion is set before presenting so that a failure during the load is recorded too.
  std::shared_ptr<CheckoutViewController> present(DetailsOptions options = {}) {
    auto screen = std::make_shared<CheckoutViewController>(makeDetails(options));
    screen->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
    screen->onCompletion = [this](std::shared_ptr<PLCreatePaymentOutput> o) { completions_.push_back(o); };
    host_->present(screen, true);
    drainMain();
    return screen;
  }
  bool isShown(const std::shared_ptr<CheckoutViewController>& screen) {
    return host_->presentedViewController() == screen;
  }

  FakeGateway gateway_;
  std::shared_ptr<platform::ViewController> host_;
  std::vector<std::shared_ptr<PLCreatePaymentOutput>> completions_;
};

// Approved and cancelled close the screen and go to onCompletion whether or not a decline handler
// is set. Declined and error go to onDeclineFallback when there is one, and its answer decides
// whether the screen closes; the host then gets no completion. Without a handler they are
// completed like the others.
TEST_F(CheckoutScreenTest, ResultRouting) {
  enum class Fallback { none, dismiss, backToCheckout };
  struct Case {
    Result result;
    Fallback fallback;
    bool closed;
    int completions;
    bool fallbackCalled;
  } cases[] = {
      {Result::approved, Fallback::none, true, 1, false},
      {Result::approved, Fallback::dismiss, true, 1, false},
      {Result::approved, Fallback::backToCheckout, true, 1, false},
      {Result::cancelled, Fallback::none, true, 1, false},
      {Result::cancelled, Fallback::dismiss, true, 1, false},
      {Result::cancelled, Fallback::backToCheckout, true, 1, false},
      {Result::declined, Fallback::none, true, 1, false},
      {Result::declined, Fallback::dismiss, true, 0, true},
      {Result::declined, Fallback::backToCheckout, false, 0, true},
      {Result::error, Fallback::none, true, 1, false},
      {Result::error, Fallback::dismiss, true, 0, true},
      {Result::error, Fallback::backToCheckout, false, 0, true},
  };
  for (const auto& c : cases) {
    completions_.clear();
    auto screen = present();
    int fallbackCalls = 0;
    std::shared_ptr<platform::ViewController> handedOver;
    if (c.fallback != Fallback::none) {
      auto action = c.fallback == Fallback::dismiss ? CheckoutCompletionAction::dismiss
                                                    : CheckoutCompletionAction::backToCheckout;
      // action is captured by value because it belongs to the enclosing if block and is gone by
      // the time the handler runs. What is captured by reference lives until the end of the loop
      // pass.
      screen->onDeclineFallback = [&, action](auto result, auto controller, auto decision) {
        ++fallbackCalls;
        handedOver = controller;
        EXPECT_EQ(result->result(), c.result);
        // With backToCheckout as the first answer, the dismiss that follows would close the screen
        // if it counted; the closed value of false in those rows checks that it does not.
        decision(action);
        decision(CheckoutCompletionAction::dismiss);  // a second answer is ignored
      };
    }
    screen->impl().onPaymentCompleted(output(c.result));
    drainMain();
    std::string name = std::string(rawValue(c.result)) + "/" + std::to_string(int(c.fallback));
    EXPECT_EQ(!isShown(screen), c.closed) << name;
    EXPECT_EQ(int(completions_.size()), c.completions) << name;
    EXPECT_EQ(fallbackCalls > 0, c.fallbackCalled) << name;
    if (c.fallbackCalled) {
      EXPECT_EQ(handedOver, screen) << name;
    }
    if (c.completions) {
      EXPECT_EQ(completions_[0]->result(), c.result) << name;
    }
    // A later result of a closed screen reaches nobody.
    screen->impl().onPaymentCompleted(output(Result::approved));
    drainMain();
    // After backToCheckout the screen is still open, so the approved result is the first to reach
    // the host: 0 + 1 = 1. For a closed screen the count stays at what the first result left, 1 or
    // 0.
    EXPECT_EQ(int(completions_.size()), c.completions + (c.closed ? 0 : 1)) << name;
    // A screen left open would still be presented on host_ when the next case presents its own.
    if (isShown(screen)) {
      screen->dismiss(false);
      drainMain();
    }
  }
}

TEST_F(CheckoutScreenTest, ListFailureHeaderCloseAndForeignResults) {
  // The answer to the first list request is a gateway error. The screen closes by itself and
  // passes errCode and reason on to the host as errorCode and errorDescription.
  gateway_.script(Op::clientGetUserUPOs, {{"status", "ERROR"}, {"errCode", 1069}, {"reason", "Session expired"}});
  auto screen = present();
  drainMain();
  EXPECT_FALSE(isShown(screen));
  ASSERT_EQ(completions_.size(), 1u);
  EXPECT_EQ(completions_[0]->result(), Result::error);
  EXPECT_EQ(completions_[0]->errorCode(), 1069);
  EXPECT_EQ(completions_[0]->errorDescription(), "Session expired");

  // The header's close button closes the screen without a result (once the lists are in: nothing acts while they
  // load).
  PeloraLinquo::setCustomization(customization());
  // Clears the error recorded above, so the empty check after the tap speaks for the close button
  // alone.
  completions_.clear();
  gateway_.script(Op::clientGetUserUPOs, savedList());
  gateway_.script(Op::getMerchantPaymentMethods, merchantList());
  screen = present();
  ASSERT_FALSE(screen->impl().viewModel()->isLoading());
  auto close = screen->impl().headerView()->closeButton();
  ASSERT_TRUE(UIDriver::tap(close));
  drainMain();
  EXPECT_FALSE(isShown(screen));
  EXPECT_TRUE(completions_.empty());

  // A result object of another class reaches the host as a payment result with the same outcome only.
  screen = present();
  // The plain PLOutput carries an error code of 5 as well, to show that only its result is copied
  // into the payment output.
  PLOutput::Values values;
  values.result = Result::cancelled;
  values.errorCode = 5;
  screen->impl().onPaymentCompleted(std::make_shared<PLOutput>(values));
  drainMain();
  ASSERT_EQ(completions_.size(), 1u);
  EXPECT_EQ(completions_[0]->result(), Result::cancelled);
  EXPECT_FALSE(completions_[0]->errorCode());
}

// The overlay is counted by its accessibility identifier among the root view's direct subviews.
// Repeating the notification must not change the count, neither adding a second overlay while
// loading nor bringing one back afterwards.
TEST_F(CheckoutScreenTest, LoadingOverlayFollowsTheFlag) {
  auto screen = present();
  auto root = screen->view();
  auto overlays = [&] {
    int n = 0;
    for (const auto& v : root->subviews()) n += v->accessibilityIdentifier() == "checkout.loading";
    return n;
  };
  // The lists are still loading (no answer scripted).
  EXPECT_TRUE(screen->impl().viewModel()->isLoading());
  EXPECT_EQ(overlays(), 1);
  screen->impl().onLoadingStateChanged();
  EXPECT_EQ(overlays(), 1);
  // The overlay has to be the last subview, which puts it above the table and the header.
  EXPECT_EQ(root->subviews().back()->accessibilityIdentifier(), "checkout.loading");
  gateway_.script(Op::getMerchantPaymentMethods, merchantList());
  // Exactly one request is waiting, because the merchant list is asked for only after the saved
  // list has arrived. That is why scripting the second answer after presenting is still in time.
  ASSERT_EQ(gateway_.pending.size(), 1u);
  // Answers the saved list by hand. The merchant list request that follows finds its scripted
  // answer, so one drain finishes the load.
  gateway_.pending[0]({savedList(), false});
  drainMain();
  EXPECT_FALSE(screen->impl().viewModel()->isLoading());
  EXPECT_EQ(overlays(), 0);
  screen->impl().onLoadingStateChanged();
  EXPECT_EQ(overlays(), 0);
  EXPECT_EQ(screen->impl().tableView()->numberOfSections(), 2);
}

// HeaderView::make works from the customization set at the time of the call, so each
// setCustomization comes before the header it is meant for.
TEST_F(CheckoutScreenTest, HeaderBar) {
  // Without a customization: the kit's colour only, no close button.
  auto bare = HeaderView::make();
  EXPECT_EQ(bare->backgroundColor(), platform::Color::fromRGBA255(0x40, 0xC1, 0xAC));
  EXPECT_TRUE(platform::ViewFinder::findAll<platform::Button>(bare).empty());

  PeloraLinquo::setCustomization(customization());
  auto plain = HeaderView::make();
  const auto& row = plain->horizontalStackView()->arrangedSubviews();
  // Without a logo the row holds the title and the close button; with one, the logo comes first
  // and makes three.
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0], plain->titleLabel());
  EXPECT_EQ(plain->titleLabel()->text(), "Shop");
  EXPECT_EQ(plain->backgroundColor(), platform::Color::fromRGBA255(1, 2, 3));
  EXPECT_EQ(plain->closeButton()->tintColor(), platform::Color::white());
  // A tint colour shows only on an image drawn as a template, so the tint checked above depends on
  // this mode.
  EXPECT_EQ(plain->closeButton()->image()->renderingMode(), platform::Image::RenderingMode::alwaysTemplate);

  auto logo = kitResources().image("Checkout/Logo");
  auto custom = customization(logo);
  auto font = platform::Font::system(12);
  // The colour given for the close button type replaces the default white tint, as (9, 9, 9) shows
  // below.
  custom->setButtonCustomization(std::make_shared<PeloraButtonCustomization>(font, platform::Color::black(),
                                                                             platform::Color::fromRGBA255(9, 9, 9), 2),
                                 PeloraButtonType::close);
  PeloraLinquo::setCustomization(custom);
  auto branded = HeaderView::make();
  const auto& items = branded->horizontalStackView()->arrangedSubviews();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], branded->logoImageView());
  EXPECT_EQ(branded->closeButton()->tintColor(), platform::Color::fromRGBA255(9, 9, 9));
  int onClose = 0;
  branded->onClose = [&] { ++onClose; };
  EXPECT_TRUE(UIDriver::tap(branded->closeButton()));
  EXPECT_EQ(onClose, 1);
}

// Which address ends the page depends on the environment. Integration, and no environment at all,
// wait for /autoclose.html on the configured gateway origin; production waits for the one on the
// resources host. Each environment ignores the other's address, and a query or fragment after the
// path does not prevent the match.
TEST_F(CheckoutScreenTest, RedirectPageEnds) {
  // The origin is static state shared by all tests in the process, hence the reset at the end of
  // this one. It includes a port, so the match is tried on more than a bare host name.
  GatewaySettings::setGatewayOrigin(GatewayEnvironment::integration, "https://gw.example:8443");
  struct Case {
    std::optional<PeloraLinquo::Environment> environment;
    std::string reached;
    bool ends;
  } cases[] = {
      {std::nullopt, "https://gw.example:8443/autoclose.html", true},
      {PeloraLinquo::Environment::integration, "https://gw.example:8443/autoclose.html?status=ok#x", true},
      {PeloraLinquo::Environment::integration, "https://cdn.pelora.example/vantrel_resources/v1/vremlo/autoclose.html",
       false},
      {PeloraLinquo::Environment::production, "https://cdn.pelora.example/vantrel_resources/v1/vremlo/autoclose.html",
       true},
      {PeloraLinquo::Environment::production, "https://gw.example:8443/autoclose.html", false},
      {PeloraLinquo::Environment::integration, "https://provider.example/step2", false},
  };
  for (const auto& c : cases) {
    PeloraLinquo::setEnvironment(c.environment);
    auto page = std::make_shared<CheckoutWebViewController>("https://provider.example/pay");
    int ends = 0;
    page->onCompletion = [&] { ++ends; };
    // Loading the view is what starts the request, so onCompletion is set beforehand.
    page->loadViewIfNeeded();
    auto request = platform::WebViewDriver::lastRequest(*page->webView());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, "https://provider.example/pay");
    EXPECT_EQ(request->timeoutInterval.count(), 60);
    // Committing the provider's first page must not end anything; only the navigation after it
    // may.
    platform::WebViewDriver::commitLoad(page->webView());
    EXPECT_EQ(ends, 0);
    platform::WebViewDriver::navigate(page->webView(), c.reached);
    EXPECT_EQ(ends, c.ends ? 1 : 0) << c.reached;
    // Nothing after the end calls again, not even the Cancel control.
    UIDriver::tap(page->cancelButton());
    // The count is 1 in both kinds of case: where the address ended the page, Cancel adds nothing,
    // and where it did not, Cancel is what ends it.
    EXPECT_EQ(ends, 1) << c.reached;
  }
  GatewaySettings::resetForTesting();
}

TEST_F(CheckoutScreenTest, RedirectPageFailuresAndRefusedAddresses) {
  // A failed navigation ends the page as the auto-close page does.
  auto page = std::make_shared<CheckoutWebViewController>("https://provider.example/pay");
  int ends = 0;
  page->onCompletion = [&] { ++ends; };
  page->loadViewIfNeeded();
  platform::WebViewDriver::failNavigation(page->webView(), {"NSURLErrorDomain", -1200, "TLS"});
  EXPECT_EQ(ends, 1);

  // Only absolute https addresses are opened; anything else ends the page on the next turn, loading nothing.
  for (const char* address : {"http://provider.example/pay", "javascript:alert(1)", "file:///etc/passwd", "", "https://"}) {
    auto refused = std::make_shared<CheckoutWebViewController>(address);
    int refusedEnds = 0;
    refused->onCompletion = [&] { ++refusedEnds; };
    refused->loadViewIfNeeded();
    EXPECT_FALSE(refused->url()) << address;
    EXPECT_FALSE(platform::WebViewDriver::lastRequest(*refused->webView())) << address;
    // The end is reported through the main queue, so the count is checked only after draining it.
    drainMain();
    EXPECT_EQ(refusedEnds, 1) << address;
  }
}

// Production takes the merchant identifier from the session, while integration and an unset
// environment use the sandbox one. The amount text must parse to a finite number: "ten", "nan" and
// the empty string fail, and 1e999 is beyond the range of a double. In those cases there is no
// request rather than one with a zero amount.
TEST_F(CheckoutScreenTest, WalletRequestPerEnvironmentAndAmount) {
  struct Case {
    std::optional<PeloraLinquo::Environment> environment;
    std::string amount;
    std::optional<std::string> merchant;
    double value;
  } cases[] = {
      {PeloraLinquo::Environment::production, "10.50", "merchant.apple", 10.5},
      {PeloraLinquo::Environment::integration, "7", "merchant.com.pelora.sandbox", 7},
      {std::nullopt, "0.01", "merchant.com.pelora.sandbox", 0.01},
      {PeloraLinquo::Environment::production, "ten", std::nullopt, 0},
      {PeloraLinquo::Environment::production, "nan", std::nullopt, 0},
      {PeloraLinquo::Environment::production, "1e999", std::nullopt, 0},
      {PeloraLinquo::Environment::production, "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    PeloraLinquo::setEnvironment(c.environment);
    DetailsOptions options;
    options.amount = c.amount;
    // The screen is never presented: the request is built from the session details and the
    // environment alone, without any list being loaded.
    CheckoutViewController screen(makeDetails(options));
    auto request = screen.impl().applePayRequest();
    ASSERT_EQ(request.has_value(), c.merchant.has_value()) << c.amount;
    if (!request) continue;
    EXPECT_EQ(request->merchantIdentifier, *c.merchant);
    EXPECT_EQ(request->currencyCode, "EUR");
    EXPECT_EQ(request->merchantCapabilities, platform::MerchantCapability::threeDSecure);
    // Vectors are compared element by element, so the order of the networks is checked along with
    // the set.
    EXPECT_EQ(request->supportedNetworks,
              (std::vector<platform::PaymentNetwork>{platform::PaymentNetwork::amex, platform::PaymentNetwork::discover,
                                                     platform::PaymentNetwork::masterCard,
                                                     platform::PaymentNetwork::visa}));
    ASSERT_EQ(request->paymentSummaryItems.size(), 1u);
    EXPECT_EQ(request->paymentSummaryItems[0].label, "Checkout");
    EXPECT_DOUBLE_EQ(request->paymentSummaryItems[0].amount, c.value);
  }
}

TEST_F(CheckoutScreenTest, KeyboardInsets) {
  auto screen = present();
  auto table = screen->impl().tableView();
  // The frame is 300 high, and that height becomes the bottom inset of both the content and the
  // scroll indicator, so the last rows can be scrolled clear of the keyboard.
  UIDriver::showKeyboard(platform::Rect(0, 500, 390, 300));
  EXPECT_EQ(table->contentInset().bottom, 300);
  EXPECT_EQ(table->scrollIndicatorInsets().bottom, 300);
  UIDriver::hideKeyboard();
  // Hiding the keyboard has to take the inset back to 0, or an empty gap would stay below the
  // rows.
  EXPECT_EQ(table->contentInset().bottom, 0);
}

}  // namespace
}  // namespace pelora
