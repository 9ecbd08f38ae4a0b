/*
 * Runs the checkout screen: it lays out the header and table, loads the payment methods, turns
 * them into rows and carries a payment through to its result. Cells report taps and typing to the
 * workings object, which passes them to the view model; the view model's answers come back as
 * delegate calls. Results meet in onPaymentCompleted(), which clears the card data, then offers
 * the result to the decline fallback or closes the screen and calls the completion. The closed_
 * flag lets the screen close once, and callbacks hold the workings weakly.
 */
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"

#include <cmath>

#include "PeloraLinquoSDK/flow/ErrorTexts.h"
#include "PeloraLinquoSDK/flow/FlowOutputs.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/APMInput.h"
#include "PeloraLinquoSDK/payment-ui/ApplePayTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutRows.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardFieldViewModel.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"
#include "PeloraLinquoSDK/payment-ui/DeclineFallbackRouting.h"
#include "PeloraLinquoSDK/payment-ui/DynamicCardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/GenericTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/HeaderView.h"
#include "PeloraLinquoSDK/payment-ui/TextGrouping.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardInput.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardTableViewCell.h"
#include "PeloraLinquoSDK/records/KitResources.h"
#include "PeloraLinquoSDK/records/PLLoggerUtils.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/text/DecimalText.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ResourceBundle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"

namespace pelora {

using platform::LayoutConstraint;
using Result = PLOutput::PLOutputResult;

namespace {

// The amount text as a plain decimal number, read alike in every locale; NaN unless the whole text is one.
double decimalAmount(const std::string& text) { return platform::readPlainDecimal(text).value_or(std::nan("")); }

}  // namespace

// ---- The public class ---------------------------------------------------------------------------------------------

CheckoutViewController::CheckoutViewController(CheckoutTransactionDetails transactionDetails)
    : impl_(std::make_shared<Impl>(std::move(transactionDetails))) {}

CheckoutViewController::~CheckoutViewController() = default;

const CheckoutTransactionDetails& CheckoutViewController::transactionDetails() const {
  return impl_->transactionDetails();
}

// The workings get the controller here rather than in the constructor, because shared_from_this()
// needs a shared_ptr that already owns it. They keep it weakly, since the controller owns them.
void CheckoutViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  impl_->viewDidLoad(std::static_pointer_cast<CheckoutViewController>(shared_from_this()));
}

bool CheckoutViewController::performEscape() {
  // Without this check headerView() would make and keep a header before the owner is known, and
  // that header would never be added to the view.
  if (isViewLoaded()) impl_->headerView()->closeButtonDidTap();
  return true;
}

std::optional<std::string> CheckoutViewController::windowTitle() const {
  if (isViewLoaded()) {  // the header is made with the view
    auto title = impl_->headerView()->titleLabel()->text();
    if (title && !title->empty()) return title;
  }
  // Used before the view is loaded, and afterwards while the header has no title text.
  return platform::ResourceBundle::main().localizedString("Checkout");
}

// ---- The workings -------------------------------------------------------------------------------------------------

CheckoutViewController::Impl::Impl(CheckoutTransactionDetails transactionDetails)
    : viewModel_(std::make_shared<CheckoutViewModel>(std::move(transactionDetails))),
      tableView_(std::make_shared<platform::TableView>(platform::TableView::Style::grouped)) {}

// Makes the header on the first call and returns the same one later. Adding it to the view and
// pinning it happen only in that first call, so the owner must be set by then.
std::shared_ptr<HeaderView> CheckoutViewController::Impl::headerView() {
  if (!headerView_) {
    auto owner = owner_.lock();
    headerView_ = HeaderView::make();
    headerView_->setLayoutHint(platform::LayoutHint::top);  // added after the table, shown above it
    if (owner) {
      auto root = owner->view();
      root->addSubview(headerView_);
      LayoutConstraint::activate({
          headerView_->topAnchor().constraintEqualTo(root->topAnchor()),
          headerView_->leftAnchor().constraintEqualTo(root->leftAnchor()),
          headerView_->rightAnchor().constraintEqualTo(root->rightAnchor()),
      });
    }
    std::weak_ptr<Impl> weak = weak_from_this();
    // Closing through the header calls no completion, so it waits for the operation under way.
    headerView_->onClose = [weak] {
      if (auto self = weak.lock(); self && !self->isBusy()) self->close(nullptr);
    };
  }
  return headerView_;
}

void CheckoutViewController::Impl::viewDidLoad(const std::shared_ptr<CheckoutViewController>& owner) {
  // Must come before headerView(), which needs the owner to place the header.
  owner_ = owner;
  auto root = owner->view();
  root->setBackgroundColor(kitResources().color("Checkout/Background"));
  if (auto navigation = owner->navigationController()) navigation->setNavigationBarHidden(true, false);

  root->addSubview(tableView_);
  // The table's top hangs on the header's bottom, so the header has to be in the root view before
  // the constraints below are activated.
  auto header = headerView();
  tableView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  LayoutConstraint::activate({
      tableView_->topAnchor().constraintEqualTo(header->bottomAnchor()),
      tableView_->leftAnchor().constraintEqualTo(root->leftAnchor()),
      tableView_->rightAnchor().constraintEqualTo(root->rightAnchor()),
      tableView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
  });

  // The identifiers are the raw values of the row kinds, so a new kind needs a cell registered
  // here as well.
  tableView_->registerCell(rawValue(ItemType::generic), [] { return GenericTableViewCell::make(); });
  tableView_->registerCell(rawValue(ItemType::card), [] { return CardTableViewCell::make(); });
  tableView_->registerCell(rawValue(ItemType::applePay), [] { return ApplePayTableViewCell::make(); });
  tableView_->registerCell(rawValue(ItemType::upoCard), [] { return UPOCardTableViewCell::make(); });
  tableView_->registerCell(rawValue(ItemType::dynamic),
                           [] { return DynamicCardTableViewCell::make(rawValue(ItemType::dynamic)); });

  tableView_->setBackgroundColor(platform::Color::clear());
  tableView_->setRowHeight(platform::TableView::automaticDimension);
  tableView_->setEstimatedRowHeight(200);
  tableView_->setAllowsSelection(true);
  tableView_->setAllowsMultipleSelection(false);
  tableView_->setSeparatorStyle(platform::TableView::SeparatorStyle::none);
  tableView_->setAccessibilityLabel(platform::ResourceBundle::main().localizedString("Payment methods"));

  // The callbacks below hold the workings weakly, so that neither the recognizer nor the
  // notification center keeps a closed screen alive.
  std::weak_ptr<Impl> weak = weak_from_this();
  tapRecognizer_ = std::make_shared<platform::TapGestureRecognizer>([weak](platform::TapGestureRecognizer&) {
    auto self = weak.lock();
    if (auto o = self ? self->owner_.lock() : nullptr) o->view()->endEditing(true);
  });
  // The delegate's shouldBegin() decides whether a tap counts, so a tap ends editing only while a
  // text field has the focus.
  tapRecognizer_->setDelegate(weak);
  root->addGestureRecognizer(tapRecognizer_);

  // The delegate is set before loading starts, so that no report of the load is missed.
  viewModel_->setDelegate(weak);
  viewModel_->loadPaymentMethods();

  auto& center = platform::NotificationCenter::shared();
  observers_.push_back(center.addObserver(platform::notifications::keyboardWillChangeFrame,
                                          [weak](const platform::Notification& n) {
                                            if (auto self = weak.lock()) self->adjustForKeyboard(n);
                                          }));
  observers_.push_back(center.addObserver(platform::notifications::keyboardWillHide,
                                          [weak](const platform::Notification&) {
                                            if (auto self = weak.lock()) self->keyboardWillHide();
                                          }));
}

// Makes room at the table's bottom as high as the keyboard's final frame, so the last rows can be
// scrolled above it: a height of 300 gives a bottom inset of 300. The inset is replaced, not added
// to, so repeated frame changes do not pile up. A notification without a frame changes nothing.
void CheckoutViewController::Impl::adjustForKeyboard(const platform::Notification& notification) {
  auto frame = notification.value<platform::Rect>(platform::notifications::keyboardFrameEndUserInfoKey);
  if (!frame) return;
  platform::EdgeInsets insets{0, 0, frame->size.height, 0};
  tableView_->setContentInset(insets);
  tableView_->setScrollIndicatorInsets(insets);
}

void CheckoutViewController::Impl::keyboardWillHide() {
  tableView_->setContentInset({});
  tableView_->setScrollIndicatorInsets({});
}

// Lets the tap begin only while a text field is being edited. At other times the recognizer stays
// out of the way of taps on the rows.
bool CheckoutViewController::Impl::shouldBegin(platform::TapGestureRecognizer&) {
  auto owner = owner_.lock();
  if (!owner) return false;
  return std::dynamic_pointer_cast<platform::TextField>(findFirstResponder(owner->view())) != nullptr;
}

// True while the view model is loading or something is presented over the screen, such as the
// delete alert or the wallet sheet. Paying, deleting and closing through the header check it
// first, so that one operation does not start on top of another.
bool CheckoutViewController::Impl::isBusy() const {
  if (viewModel_->isLoading()) return true;
  auto owner = owner_.lock();
  return owner && owner->presentedViewController() != nullptr;
}

// ---- View model reports -------------------------------------------------------------------------------------------

void CheckoutViewController::Impl::onLoadingStateChanged() {
  auto owner = owner_.lock();
  if (!owner) return;
  // Rows neither expand nor collapse under the overlay, whatever reaches them (the keyboard does).
  tableView_->setAllowsSelection(!viewModel_->isLoading());
  if (viewModel_->isLoading()) {
    loading_.show(owner->view());
  } else {
    loading_.hide();
  }
}

void CheckoutViewController::Impl::onPaymentMethodsLoaded(const std::optional<PLUPOsOutput>& upos,
                                                          const std::optional<PLAPMsOutput>& apms,
                                                          const std::optional<PLFailure>& failure) {
  // A failed load ends the checkout: the failure becomes an output and takes the same way out as a
  // payment result.
  if (failure) {
    onPaymentCompleted(makeFlowOutput(failure, true));
    return;
  }
  std::weak_ptr<Impl> weak = weak_from_this();
  // The context refers to the view model's details and logo cache instead of copying them, so
  // logos found in one load are still there for the next.
  CheckoutRows::Context context{viewModel_->transactionDetails(), viewModel_->apmLogoCache(),
                                [weak](const std::shared_ptr<CreditCardInput>& input) {
                                  auto self = weak.lock();
                                  if (!self) return;
                                  // Validation comes first, because the refresh after it shows the
                                  // errors and card info held in the input.
                                  self->viewModel_->creditCardFieldViewModel()->validate(*input, true);
                                  self->onCardInputValidated(input);
                                },
                                !didPrefillCvv_};
  auto sections = CheckoutRows::sections(upos, apms, context);
  // The session's CVV is offered once; a reload after a deletion does not bring it back.
  didPrefillCvv_ = true;
  // The rows' state lives in the handler's items, so a reload drops what was typed or expanded
  // before. The member also gives clearCardData() its way to those items.
  tableViewHandler_ = std::make_shared<TableViewHandler>(std::move(sections));
  tableViewHandler_->setDelegate(weak);
  tableView_->setDataSource(tableViewHandler_);
  tableView_->setDelegate(tableViewHandler_);
  tableView_->reloadData();
}

// Refreshes the row that shows this input, found by the index path stored in it. An input without
// a path, or a path with no cell at the moment, is left alone; the validation result stays in the
// input itself.
void CheckoutViewController::Impl::onCardInputValidated(const std::shared_ptr<CreditCardInput>& input) {
  if (!input || !input->indexPath()) return;
  if (auto cell = std::dynamic_pointer_cast<BaseTableViewCell>(tableView_->cellForRow(*input->indexPath()))) {
    cell->update(input);
  }
}

// Works as onCardInputValidated() does, for a saved card's input.
void CheckoutViewController::Impl::onUPOInputValidated(const std::shared_ptr<UPOCardInput>& input) {
  if (!input || !input->indexPath()) return;
  if (auto cell = std::dynamic_pointer_cast<BaseTableViewCell>(tableView_->cellForRow(*input->indexPath()))) {
    cell->update(input);
  }
}

// The common end for payments, failed loads and wallet answers. A null output does nothing: no
// data is cleared and the screen stays open.
void CheckoutViewController::Impl::onPaymentCompleted(const std::shared_ptr<PLOutput>& output) {
  std::shared_ptr<PLCreatePaymentOutput> result = std::dynamic_pointer_cast<PLCreatePaymentOutput>(output);
  if (!result && output) {
    PLOutput::Values values;
    // An output of another kind is rebuilt as a payment output that carries over its result and
    // nothing else.
    values.result = output->result();
    result = std::make_shared<PLCreatePaymentOutput>(values);
  }
  if (!result) return;
  // The card data goes before routing, so it is already cleared when the app's own code gets the
  // result.
  clearCardData();
  route(result);
}

// Delivers a result to the decline fallback or to the app's completion, not both. Once the screen
// has closed, a late result is logged and dropped.
void CheckoutViewController::Impl::route(const std::shared_ptr<PLCreatePaymentOutput>& result) {
  auto owner = owner_.lock();
  if (!owner || closed_) {
    PLLoggerUtils::log("[Checkout]", "a result arrived after the screen closed; not delivered");
    return;
  }
  std::weak_ptr<Impl> weak = weak_from_this();
  auto onDismiss = [weak] {
    if (auto self = weak.lock()) self->close(nullptr);
  };
  // When the fallback takes the result, the screen is not closed here; it closes through
  // onDismiss, which calls no completion.
  if (routeToDeclineFallback(result, owner, owner->onDeclineFallback, onDismiss)) return;
  std::weak_ptr<CheckoutViewController> weakOwner = owner;
  // The completion goes along with the closing, so it runs after the dismissal and not while the
  // screen is still up.
  close([weakOwner, result] {
    auto o = weakOwner.lock();
    if (o && o->onCompletion) o->onCompletion(result);
  });
}

// Closes the screen once. A later call returns at once and its `then` is not run, which keeps a
// second completion from reaching the app.
void CheckoutViewController::Impl::close(std::function<void()> then) {
  if (closed_) return;
  // Set before the dismissal starts, so that a result or tap arriving during it already finds the
  // screen closed.
  closed_ = true;
  auto owner = owner_.lock();
  auto presenter = owner ? owner->presentingViewController() : nullptr;
  if (presenter) {
    presenter->dismiss(true, then);
  } else if (then) {
    // With nobody to dismiss the screen, `then` still runs later from the main queue rather than
    // inside the caller.
    platform::MainQueue::shared().post(then);
  }
}

// Clears card data in both places that hold it: the inputs in the rows' state and the boxes of the
// cells the table has now. Before the first load there is no handler and nothing to clear.
void CheckoutViewController::Impl::clearCardData() {
  if (!tableViewHandler_) return;
  for (int s = 0; s < static_cast<int>(tableViewHandler_->sections.size()); ++s) {
    const auto& items = tableViewHandler_->sections[s].items;
    for (int r = 0; r < static_cast<int>(items.size()); ++r) {
      const auto& input = items[r].state->input;
      if (auto card = std::dynamic_pointer_cast<CreditCardInput>(input)) {
        // Wiped inside the shared object, so whoever else holds this input sees the cleared texts
        // too. The holder name is kept.
        wipeString(card->number);
        wipeString(card->expiry);
        wipeString(card->cvv);
      } else if (auto saved = std::dynamic_pointer_cast<UPOCardInput>(input)) {
        // A saved card's input is replaced by a new one. It keeps whether there was an expiry at
        // all: a present one stays present, an absent one stays absent.
        auto cleared = std::make_shared<UPOCardInput>(saved->expiry ? std::optional<std::string>("") : std::nullopt,
                                                      std::string());
        // Without the index path a later validation could not find the row to refresh.
        cleared->setIndexPath(saved->indexPath());
        items[r].state->input = cleared;
      }
      auto cell = tableView_->cellForRow({s, r});
      if (auto cardCell = std::dynamic_pointer_cast<CardTableViewCell>(cell)) cardCell->clearCardData();
      // Follows the replacement above, so the cell is given the cleared input and not the old one.
      if (auto savedCell = std::dynamic_pointer_cast<UPOCardTableViewCell>(cell)) savedCell->update(items[r].state->input);
    }
  }
}

// ---- Table reports ------------------------------------------------------------------------------------------------

void CheckoutViewController::Impl::didTapPay(const CheckoutMethodTableItem& item,
                                             const std::shared_ptr<InputIndexable>& input) {
  // Stops a second press from sending another payment while the first is under way or a sheet is
  // open.
  if (isBusy()) {
    PLLoggerUtils::log("[Checkout]", "Pay pressed while busy: ignored");
    return;
  }
  if (auto owner = owner_.lock()) owner->view()->endEditing(true);
  // The wallet row has no boxes to read; its payment data comes from the sheet later.
  if (item.itemType == ItemType::applePay) {
    showApplePaySheet();
    return;
  }
  // The new-card row is told by its input, as it carries no gateway record. The other rows are
  // told by the saved or merchant record in the item.
  if (auto card = std::dynamic_pointer_cast<CreditCardInput>(input)) {
    viewModel_->payWithCard(card);
  } else if (const auto* saved = item.savedMethod()) {
    viewModel_->payWithUPO(*saved, input);
  } else if (const auto* apm = item.merchantMethod()) {
    viewModel_->payWithAPM(apm->paymentMethod, std::dynamic_pointer_cast<APMInput>(input));
  }
}

// Checks what a cell reports and shows the outcome in the same row. A new card is parsed on each
// report, with the focus passed along, while a saved card is validated only once the box has lost
// the focus, so errors do not appear halfway through typing.
void CheckoutViewController::Impl::didUpdateInput(const CheckoutMethodTableItem& item,
                                                  const std::shared_ptr<InputIndexable>& input, bool hasFocus) {
  auto card = std::dynamic_pointer_cast<CreditCardInput>(input);
  if (item.itemType == ItemType::card && card) {
    viewModel_->creditCardFieldViewModel()->parseCreditCardInfo(*card, hasFocus, true);
    onCardInputValidated(card);
  } else if (auto saved = std::dynamic_pointer_cast<UPOCardInput>(input)) {
    if (!hasFocus) CheckoutViewModel::validate(*saved, true);
    onUPOInputValidated(saved);
  }
}

void CheckoutViewController::Impl::didTapDelete(const CheckoutMethodTableItem& item) {
  const auto* saved = item.savedMethod();
  auto owner = owner_.lock();
  // Only rows with a saved method can be deleted, and not while another operation or alert is
  // open.
  if (!saved || !owner || isBusy()) return;
  auto alert = platform::AlertController::make(
      localized("Remove payment method"),
      localized("Once removed, this payment method will no longer be available. Are you sure?"),
      platform::AlertController::Style::alert);
  std::weak_ptr<Impl> weak = weak_from_this();
  // The id is copied out because the item is only a reference, while the alert's action runs
  // later.
  std::string id = std::to_string(saved->userPaymentOptionId);
  alert->addAction(std::make_shared<platform::AlertAction>(
      localized("Remove"), platform::AlertAction::Style::destructive, [weak, id](platform::AlertAction&) {
        if (auto self = weak.lock()) self->viewModel_->deleteUPO(id);
      }));
  alert->addAction(std::make_shared<platform::AlertAction>(localized("Cancel"), platform::AlertAction::Style::cancel));
  owner->present(alert, true);
}

// ---- Wallet -------------------------------------------------------------------------------------------------------

std::optional<platform::PaymentRequest> CheckoutViewController::Impl::applePayRequest() const {
  const auto& details = viewModel_->transactionDetails();
  double amount = decimalAmount(details.amount());
  // An amount that does not read as a finite number gives no request. "12.5 EUR", for example, is
  // not a number as a whole, so it becomes NaN and stops here.
  if (!std::isfinite(amount)) return std::nullopt;
  platform::PaymentRequest request;
  request.currencyCode = details.currency();
  request.countryCode = CheckoutViewModel::regionCode();
  // Outside production the fixed test identifier is used, whatever the details say.
  request.merchantIdentifier = PeloraLinquo::environment() == PeloraLinquo::Environment::production
                                   ? details.applePayMerchantId()
                                   : std::string(testMerchantIdentifier);
  request.merchantCapabilities = platform::MerchantCapability::threeDSecure;
  request.supportedNetworks = {platform::PaymentNetwork::amex, platform::PaymentNetwork::discover,
                               platform::PaymentNetwork::masterCard, platform::PaymentNetwork::visa};
  // The sheet shows a single line with the whole amount.
  request.paymentSummaryItems = {{localized("Checkout"), amount}};
  return request;
}

// Starts a wallet payment: builds the request, makes the sheet and presents it. The sheet then
// reports through didAuthorizePayment() and didFinish().
void CheckoutViewController::Impl::showApplePaySheet() {
  auto owner = owner_.lock();
  if (!owner) return;
  auto request = applePayRequest();
  if (!request) {
    // A sheet with no amount to show: the payment cannot be made.
    onPaymentCompleted(makeFlowOutput(PLFailure::invalidInput({}), true));
    return;
  }
  auto sheet = platform::PaymentAuthorizationViewController::make(*request);
  if (!sheet) return;
  // A fresh attempt for each sheet, so a late answer to an earlier one cannot mark this one as
  // sent or reported.
  wallet_ = std::make_shared<WalletAttempt>();
  sheet->setDelegate(weak_from_this());
  sheet_ = sheet;
  owner->present(sheet, true);
}

void CheckoutViewController::Impl::didAuthorizePayment(platform::PaymentAuthorizationViewController&,
                                                       const platform::Payment& payment,
                                                       std::function<void(platform::PaymentAuthorizationResult)> handler) {
  // Keeps this attempt for the callback below, even if wallet_ is replaced in the meantime.
  auto attempt = wallet_;
  // One sheet sends at most one payment; a repeated authorization is answered with failure and
  // goes no further.
  if (!attempt || attempt->paymentSent) {
    if (handler) handler({platform::PaymentAuthorizationResult::Status::failure});
    return;
  }
  // Set before the request goes out, so that a sheet closed while waiting for the answer is not
  // taken for a cancelled one.
  attempt->paymentSent = true;
  std::weak_ptr<Impl> weak = weak_from_this();
  viewModel_->payWithApplePay(payment.token.paymentData,
                              [weak, attempt, handler](std::shared_ptr<PLCreatePaymentOutput> output) {
                                // The sheet always hears how the payment went.
                                if (handler) {
                                  // Any result other than approved, including a decline, shows as
                                  // a failure in the sheet.
                                  handler({output->result() == Result::approved
                                               ? platform::PaymentAuthorizationResult::Status::success
                                               : platform::PaymentAuthorizationResult::Status::failure});
                                }
                                // Stored even when the screen is gone; reporting it needs the
                                // screen, so that step is skipped then.
                                attempt->answer = output;
                                if (auto self = weak.lock()) self->reportWallet(attempt);
                              });
}

// Called when the sheet is done, whether a payment was sent or the person cancelled. What follows
// waits until the sheet has been dismissed, since the result may close this screen as well.
void CheckoutViewController::Impl::didFinish(platform::PaymentAuthorizationViewController& sheet) {
  auto attempt = wallet_;
  std::weak_ptr<Impl> weak = weak_from_this();
  auto closed = [weak, attempt] {
    auto self = weak.lock();
    if (!self || !attempt) return;
    attempt->sheetClosed = true;
    // Once the wallet payment went out its own answer is the result: no status query, so one report.
    if (attempt->paymentSent) {
      self->reportWallet(attempt);
    } else {
      // No payment was sent from the sheet, so the payment's status is queried instead.
      self->viewModel_->getPaymentStatus(false);
    }
  };
  if (auto presenter = sheet.presentingViewController()) {
    presenter->dismiss(true, closed);
  } else {
    // With no presenter there is nothing to dismiss; the same step runs from the main queue.
    platform::MainQueue::shared().post(closed);
  }
}

// Passes the wallet's result on once both the answer has come and the sheet has closed. Either can
// happen first: if the answer comes first, this call returns and the one after the sheet closes
// reports it, and the other way round. The reported flag keeps a further call from delivering it
// again.
void CheckoutViewController::Impl::reportWallet(const std::shared_ptr<WalletAttempt>& attempt) {
  if (attempt->reported || !attempt->sheetClosed || !attempt->answer) return;
  attempt->reported = true;
  onPaymentCompleted(attempt->answer);
}

}  // namespace pelora
