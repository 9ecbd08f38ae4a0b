// The workings of the checkout screen: the delegate of its view model, of its table handler, of the wallet sheet and
// of its tap recogniser, and the routing of every result to the host. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewModel.h"
#include "PeloraLinquoSDK/payment-ui/LoadingOverlay.h"
#include "PeloraLinquoSDK/payment-ui/TableViewHandler.h"
#include "platform/pay/PaymentAuthorizationViewController.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace pelora {

class HeaderView;

class CheckoutViewController::Impl : public CheckoutViewModelDelegate,
                                     public TableViewHandlerDelegate,
                                     public platform::PaymentAuthorizationViewControllerDelegate,
                                     public platform::GestureRecognizerDelegate,
                                     public std::enable_shared_from_this<CheckoutViewController::Impl> {
 public:
  explicit Impl(CheckoutTransactionDetails transactionDetails);

  const CheckoutTransactionDetails& transactionDetails() const { return viewModel_->transactionDetails(); }
  const std::shared_ptr<CheckoutViewModel>& viewModel() const { return viewModel_; }
  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<TableViewHandler>& tableViewHandler() const { return tableViewHandler_; }
  const std::shared_ptr<platform::View>& loadingView() { return loading_.view(); }
  std::shared_ptr<HeaderView> headerView();
  // The wallet sheet on screen, if any.
  std::shared_ptr<platform::PaymentAuthorizationViewController> applePaySheet() const { return sheet_.lock(); }
  // Whether the screen has closed (by a result, a dismiss decision or the header).
  bool isClosed() const { return closed_; }
  // While something is under way (a load, a payment, a deletion, a status query) or a screen of its own is on top
  // (a challenge, a redirect page, the wallet sheet, the delete confirmation), no control of the checkout acts: a
  // second press must neither start a second operation nor close the screen on a payment whose result is to come.
  bool isBusy() const;

  void viewDidLoad(const std::shared_ptr<CheckoutViewController>& owner);

  // CheckoutViewModelDelegate
  void onPaymentMethodsLoaded(const std::optional<PLUPOsOutput>& upos, const std::optional<PLAPMsOutput>& apms,
                              const std::optional<PLFailure>& failure) override;
  void onPaymentCompleted(const std::shared_ptr<PLOutput>& output) override;
  void onLoadingStateChanged() override;
  void onUPOInputValidated(const std::shared_ptr<UPOCardInput>& input) override;
  void onCardInputValidated(const std::shared_ptr<CreditCardInput>& input) override;
  std::shared_ptr<platform::ViewController> presentingViewController() override { return owner_.lock(); }

  // TableViewHandlerDelegate
  void didTapPay(const CheckoutMethodTableItem& item, const std::shared_ptr<InputIndexable>& input) override;
  void didUpdateInput(const CheckoutMethodTableItem& item, const std::shared_ptr<InputIndexable>& input,
                      bool hasFocus) override;
  void didTapDelete(const CheckoutMethodTableItem& item) override;

  // The wallet sheet's delegate.
  void didAuthorizePayment(platform::PaymentAuthorizationViewController& sheet, const platform::Payment& payment,
                           std::function<void(platform::PaymentAuthorizationResult)> handler) override;
  void didFinish(platform::PaymentAuthorizationViewController& sheet) override;

  // The tap recogniser starts only while a text field is being edited.
  bool shouldBegin(platform::TapGestureRecognizer&) override;

  // The wallet's payment request for this session; none when the amount is not a finite number.
  std::optional<platform::PaymentRequest> applePayRequest() const;
  static constexpr const char* testMerchantIdentifier = "merchant.com.pelora.sandbox";

 private:
  // One wallet sheet's course: the result is reported once the payment's answer is in and the sheet has closed.
  struct WalletAttempt {
    bool paymentSent = false;
    bool sheetClosed = false;
    bool reported = false;
    std::shared_ptr<PLCreatePaymentOutput> answer;
  };

  void showApplePaySheet();
  void reportWallet(const std::shared_ptr<WalletAttempt>& attempt);
  void adjustForKeyboard(const platform::Notification& notification);
  void keyboardWillHide();
  // Closes the screen; `then` runs once it is closed.
  void close(std::function<void()> then);
  // The host hears the result: through the fallback, or through onCompletion once the screen has closed.
  void route(const std::shared_ptr<PLCreatePaymentOutput>& result);
  // Card numbers, expiries and CVVs leave the rows' inputs and boxes once a payment has ended.
  void clearCardData();

  std::weak_ptr<CheckoutViewController> owner_;
  std::shared_ptr<CheckoutViewModel> viewModel_;
  std::shared_ptr<platform::TableView> tableView_;
  LoadingOverlay loading_{"checkout.loading"};
  std::shared_ptr<HeaderView> headerView_;
  std::shared_ptr<TableViewHandler> tableViewHandler_;
  std::shared_ptr<platform::TapGestureRecognizer> tapRecognizer_;
  std::vector<std::unique_ptr<platform::NotificationCenter::Observer>> observers_;
  std::weak_ptr<platform::PaymentAuthorizationViewController> sheet_;
  std::shared_ptr<WalletAttempt> wallet_;
  bool didPrefillCvv_ = false;
  bool closed_ = false;
};

}  // namespace pelora
