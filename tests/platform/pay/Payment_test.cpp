/*
 * Drives a payment sheet without a device: a testing switch says whether payment is possible,
 * make() gives a sheet or null for a request, and authorize() and finish() act for the customer.
 * An authorisation goes from the sheet to its delegate, and the delegate's answer comes back
 * through the handler into authorizationResult(). The switch is static and outlasts a test, so the
 * first test turns payment back on before it ends; the later ones need that for make() to return a
 * sheet.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/pay/PaymentAuthorizationViewController.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora::platform {
namespace {

PaymentRequest checkoutRequest() {
  PaymentRequest r;
  r.currencyCode = "EUR";
  r.countryCode = "US";
  r.merchantIdentifier = "merchant.test";
  r.merchantCapabilities = MerchantCapability::threeDSecure;
  // jcb is absent from this list; the factory test depends on that for its device that shares no
  // network.
  r.supportedNetworks = {PaymentNetwork::amex, PaymentNetwork::discover, PaymentNetwork::masterCard,
                         PaymentNetwork::visa};
  r.paymentSummaryItems = {{"Checkout", 10.5}};
  return r;
}

// Keeps the data of each authorised payment and counts the finishes; answer decides whether the
// handler is called at all.
class Sheet : public PaymentAuthorizationViewControllerDelegate {
 public:
  void didAuthorizePayment(PaymentAuthorizationViewController&, const Payment& payment,
                           std::function<void(PaymentAuthorizationResult)> handler) override {
    data.push_back(payment.token.paymentData);
    if (answer) {
      handler({PaymentAuthorizationResult::Status::success});
      handler({PaymentAuthorizationResult::Status::failure});  // ignored
    }
  }
  void didFinish(PaymentAuthorizationViewController&) override { ++finished; }
  bool answer = false;
  std::vector<std::string> data;
  int finished = 0;
};

TEST(Payment, FactorySaysWhenTheDeviceCannotPay) {
  PaymentAuthorizationViewController::setCanMakePaymentsForTesting(false);
  EXPECT_EQ(PaymentAuthorizationViewController::make(checkoutRequest()), nullptr);
  PaymentAuthorizationViewController::setCanMakePaymentsForTesting(true, {PaymentNetwork::jcb});
  EXPECT_EQ(PaymentAuthorizationViewController::make(checkoutRequest()), nullptr);  // no network in common
  PaymentAuthorizationViewController::setCanMakePaymentsForTesting(true);
  auto sheet = PaymentAuthorizationViewController::make(checkoutRequest());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->request().paymentSummaryItems[0].label, "Checkout");
  // The amount plays no part in whether a sheet is made: even NaN gets one.
  PaymentRequest nan = checkoutRequest();
  nan.paymentSummaryItems[0].amount = std::nan("");
  EXPECT_TRUE(PaymentAuthorizationViewController::make(nan));
}

TEST(Payment, DriverAuthorisesAndFinishesOnce) {
  auto sheet = PaymentAuthorizationViewController::make(checkoutRequest());
  ASSERT_TRUE(sheet);
  auto delegate = std::make_shared<Sheet>();
  EXPECT_FALSE(sheet->authorize("{}"));  // no delegate
  // The refusal above does not use the sheet up; it can still authorise once it has a delegate.
  sheet->setDelegate(delegate);
  delegate->answer = true;
  EXPECT_TRUE(sheet->authorize(R"({"data":"abc"})"));
  // Refused before it reaches the delegate, which is why data holds one entry below.
  EXPECT_FALSE(sheet->authorize("again"));
  EXPECT_EQ(delegate->data, std::vector<std::string>{R"({"data":"abc"})"});
  ASSERT_TRUE(sheet->authorizationResult());
  // The delegate answered success and then failure, and the first answer stands.
  EXPECT_EQ(sheet->authorizationResult()->status, PaymentAuthorizationResult::Status::success);
  EXPECT_TRUE(sheet->finish());
  EXPECT_FALSE(sheet->finish());
  EXPECT_EQ(delegate->finished, 1);
}

TEST(Payment, SheetIsPresentedLikeAnyController) {
  resetMainQueueForTesting();
  auto host = std::make_shared<ViewController>();
  auto sheet = PaymentAuthorizationViewController::make(checkoutRequest());
  ASSERT_TRUE(host->present(sheet, true));
  MainQueue::shared().runUntilIdle();
  bool closed = false;
  // closed is captured by reference, so the queue must be drained before the test returns.
  sheet->dismiss(true, [&] { closed = true; });
  MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(closed);
  EXPECT_EQ(host->presentedViewController(), nullptr);
  PaymentButton button(PaymentButton::Type::plain, PaymentButton::Style::black);
  EXPECT_EQ(button.style(), PaymentButton::Style::black);
}

}  // namespace
}  // namespace pelora::platform
