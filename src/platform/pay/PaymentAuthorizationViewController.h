// The wallet sheet, presented like any view controller and driven by tests (authorise, finish).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/pay/PaymentRequest.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace pelora::platform {

class PaymentAuthorizationViewController;

class PaymentAuthorizationViewControllerDelegate {
 public:
  virtual ~PaymentAuthorizationViewControllerDelegate() = default;
  virtual void didAuthorizePayment(PaymentAuthorizationViewController&, const Payment& payment,
                                   std::function<void(PaymentAuthorizationResult)> handler) = 0;
  virtual void didFinish(PaymentAuthorizationViewController&) = 0;
};

class PaymentAuthorizationViewController : public ViewController {
 public:
  // None when the device can't pay (see setCanMakePaymentsForTesting) or the request names no network.
  static std::shared_ptr<PaymentAuthorizationViewController> make(PaymentRequest request);
  explicit PaymentAuthorizationViewController(PaymentRequest request) : request_(std::move(request)) {}

  // Whether this device can pay at all / with one of these networks. Process-wide; on by default.
  static bool canMakePayments();
  static bool canMakePayments(const std::vector<PaymentNetwork>& networks);
  static void setCanMakePaymentsForTesting(bool can, std::vector<PaymentNetwork> networks = {
                                                         PaymentNetwork::amex, PaymentNetwork::discover,
                                                         PaymentNetwork::masterCard, PaymentNetwork::visa});

  const PaymentRequest& request() const { return request_; }
  std::shared_ptr<PaymentAuthorizationViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PaymentAuthorizationViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // --- Test driver ---
  // The card holder authorises: the delegate's didAuthorizePayment with a token holding `paymentData`. False when
  // the sheet has no delegate or was already authorised or finished.
  bool authorize(std::string paymentData, std::string transactionIdentifier = "test-transaction");
  // The sheet is done (cancelled by the card holder, or after authorisation): the delegate's didFinish, once.
  bool finish();
  // The person leaves the sheet: it finishes.
  bool performEscape() override { return finish(); }
  // What the delegate passed to the authorisation handler, if it called it.
  std::optional<PaymentAuthorizationResult> authorizationResult() const { return result_; }

 private:
  PaymentRequest request_;
  std::weak_ptr<PaymentAuthorizationViewControllerDelegate> delegate_;
  bool authorized_ = false;
  bool finished_ = false;
  std::optional<PaymentAuthorizationResult> result_;
};

// The wallet's own pay button: a control with a type and a style.
class PaymentButton : public Control {
 public:
  enum class Type { plain, buy, checkout, inStore };
  enum class Style { black, white, whiteOutline };
  PaymentButton(Type type = Type::plain, Style style = Style::black) : type_(type), style_(style) {}
  ViewKind kind() const override { return ViewKind::paymentButton; }
  Type type() const { return type_; }
  // The wallet's mark, drawn on the button.
  const std::optional<Image>& mark() const { return mark_; }
  void setMark(std::optional<Image> mark) {
    mark_ = std::move(mark);
    setNeedsDisplay();
  }
  Style style() const { return style_; }
  double cornerRadius() const { return layer().cornerRadius; }
  void setCornerRadius(double radius) { layer().cornerRadius = radius; }

 private:
  Type type_;
  Style style_;
  std::optional<Image> mark_;
};

}  // namespace pelora::platform
