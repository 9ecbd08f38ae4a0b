/*
 * Runs the operations behind the checkout screen: it loads the payment methods, pays by new card,
 * saved method, alternative method or Apple Pay, follows redirects, asks for the payment status
 * and deletes saved methods. An operation raises the shared loading flag, sends its request,
 * lowers the flag when the answer comes and hands the result to the delegate, or to the caller's
 * own callback for Apple Pay. That flag is also the guard that keeps a second card payment,
 * alternative payment or deletion from starting. Callbacks hold the view model weakly, so an
 * answer that arrives after it is gone is dropped.
 */
#include "PeloraLinquoSDK/payment-ui/CheckoutViewModel.h"

#include <cctype>

#include "PeloraLinquoSDK/flow/ErrorTexts.h"
#include "PeloraLinquoSDK/flow/FlowOutputs.h"
#include "PeloraLinquoSDK/flow/MobileSDKInternal.h"
#include "PeloraLinquoSDK/gateway/GatewayKeys.h"
#include "PeloraLinquoSDK/gateway/PLAPMsInput.h"
#include "PeloraLinquoSDK/gateway/PLUPOCreatePaymentInput.h"
#include "PeloraLinquoSDK/gateway/PLUPODeleteInput.h"
#include "PeloraLinquoSDK/gateway/PLUPOsInput.h"
#include "PeloraLinquoSDK/gateway/SourceApplication.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/APMInput.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutWebViewController.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardFieldViewModel.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardUtils.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardInput.h"
#include <iostream>
#include "PeloraLinquoSDK/records/PLLoggerUtils.h"
#include "PeloraLinquoSDK/records/RunOnMain.h"
#include "PeloraLinquoSDK/records/TextChecks.h"
#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Utf8.h"

namespace pelora {

namespace {

// The two limits differ in unit, minutes here and seconds below. Both reach a payment only through
// createInput, so requests built as PLUPOCreatePaymentInput do not carry them.
constexpr std::int64_t kChallengeTimeoutMinutes = 10;
constexpr std::int64_t kRequestTimeoutSeconds = 40;

std::string upper(std::string text) {
  // The cast to unsigned char comes first because toupper is undefined for negative values, which
  // a plain char can hold for non-ASCII bytes.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::shared_ptr<PLCreatePaymentOutput> internalError(std::optional<nlohmann::json> raw = std::nullopt) {
  // The cast is unchecked: makeFlowOutput must return a PLCreatePaymentOutput for these arguments.
  return std::static_pointer_cast<PLCreatePaymentOutput>(
      makeFlowOutput(PLFailure::internal(flowcodes::kInternal, ErrorTexts::internalError, std::move(raw)), true));
}

// An error result always says what went wrong: where the answer gave no code (or 0) or no text, the kit's internal
// error code or text stands in; the rest of the result stays.
std::shared_ptr<PLCreatePaymentOutput> withErrorText(const std::shared_ptr<PLCreatePaymentOutput>& output) {
  if (output->result() != PLOutput::PLOutputResult::error) return output;
  // A missing code reads as 0 and a missing text as empty, so absent and blank count alike. With
  // code 0 and text "Declined", the result gets kInternal as its code and keeps "Declined".
  const bool hasCode = output->errorCode().value_or(0) != 0;
  const bool hasText = !output->errorDescription().value_or("").empty();
  if (hasCode && hasText) return output;
  OutputFields fields;
  fields.result = PLOutput::PLOutputResult::error;
  fields.transactionId = output->transactionId();
  fields.errorCode = hasCode ? *output->errorCode() : flowcodes::kInternal;
  fields.errorDescription = hasText ? *output->errorDescription() : std::string(ErrorTexts::internalError);
  fields.rawResult = output->rawResult();
  return std::static_pointer_cast<PLCreatePaymentOutput>(makeFlowOutput(fields, true));
}

}  // namespace

// The object must be owned by a shared_ptr before an operation starts: the callbacks take
// weak_from_this(), which is empty without such an owner, and their answers would be dropped.
CheckoutViewModel::CheckoutViewModel(CheckoutTransactionDetails transactionDetails)
    : transactionDetails_(std::move(transactionDetails)),
      creditCardFieldViewModel_(std::make_shared<CreditCardFieldViewModel>(SourceApplication::checkout)) {}

CheckoutViewModel::~CheckoutViewModel() = default;

std::string CheckoutViewModel::languageCode() {
  auto facts = platform::DeviceFacts::current();
  // Missing device facts, a locale without a language and an empty language all end in "en".
  auto language = facts ? facts->locale().languageCode : std::nullopt;
  return language && !language->empty() ? *language : std::string("en");
}

std::string CheckoutViewModel::regionCode() {
  auto facts = platform::DeviceFacts::current();
  auto region = facts ? facts->locale().regionCode : std::nullopt;
  // Upper-cased so that a locale giving "de" is sent as "DE"; the fallback is already in that
  // form.
  return region && !region->empty() ? upper(*region) : std::string("US");
}

void CheckoutViewModel::setLoading(bool loading) {
  // Stored before the delegate is told, so a delegate that reads the flag in its callback sees the
  // new value. The delegate is told even when the value stays the same, as when a deletion runs
  // into a reload.
  isLoading_ = loading;
  if (auto d = delegate()) d->onLoadingStateChanged();
}

bool CheckoutViewModel::refusedWhileLoading(const char* operation) const {
  // Only tests the flag; the caller must raise it itself. A refusal is logged and the caller
  // returns without a word to the delegate, whose result still comes from the running operation.
  if (!isLoading_) return false;
  PLLoggerUtils::log("[Checkout]", std::string(operation) + " refused: the previous operation is still running");
  return true;
}

// ---- Lists ----------------------------------------------------------------------------------------------------

void CheckoutViewModel::loadPaymentMethods() {
  // There is no loading guard here on purpose of order: deleteUPO calls this with its own flag
  // still up, and a guard would refuse the reload and leave the flag raised.
  setLoading(true);
  PLUPOsInput input{transactionDetails_.sessionToken(), transactionDetails_.merchantSiteId(),
                    transactionDetails_.merchantId(), languageCode(), regionCode()};
  std::weak_ptr<CheckoutViewModel> weak = weak_from_this();
  // First of two requests in sequence: the merchant's methods are asked for only after the saved
  // ones arrive, and the loading flag stays up across both.
  MobileSDKInternal::shared()->getUserUPOs(input, [weak](std::optional<PLUPOsOutput> upos,
                                                         std::optional<PLFailure> failure) {
    if (auto self = weak.lock()) self->onSavedMethodsLoaded(std::move(upos), std::move(failure));
  });
}

void CheckoutViewModel::onSavedMethodsLoaded(std::optional<PLUPOsOutput> upos, std::optional<PLFailure> failure) {
  if (failure) {
    // The second request is not sent after a failure, so the flag has to be lowered here.
    setLoading(false);
    if (auto d = delegate()) d->onPaymentMethodsLoaded(std::nullopt, std::nullopt, failure);
    return;
  }
  // A country set on the transaction wins over the device's region; a missing user token is sent
  // as an empty string.
  PLAPMsInput input{transactionDetails_.sessionToken(),
                    transactionDetails_.merchantSiteId(),
                    transactionDetails_.merchantId(),
                    transactionDetails_.userTokenId().value_or(std::string()),
                    languageCode(),
                    transactionDetails_.countryOverrde().value_or(regionCode())};
  std::weak_ptr<CheckoutViewModel> weak = weak_from_this();
  // The saved methods travel in the capture so that the delegate gets both lists in a single call.
  MobileSDKInternal::shared()->getMerchantPaymentMethods(
      input, [weak, upos](std::optional<PLAPMsOutput> apms, std::optional<PLFailure> failure) {
        auto self = weak.lock();
        if (!self) return;
        // Lowered before the delegate hears the outcome, so an operation it starts in response is
        // not refused.
        self->setLoading(false);
        auto d = self->delegate();
        if (!d) return;
        // The new-card row comes from the offered list: without that list the screen ends with the failure instead
        // of showing a checkout with no way to pay by card.
        if (failure) {
          d->onPaymentMethodsLoaded(std::nullopt, std::nullopt, failure);
        } else {
          d->onPaymentMethodsLoaded(upos, apms, std::nullopt);
        }
      });
}

// ---- Card payments through the guarded entry ------------------------------------------------------------------

std::function<void(std::shared_ptr<PLCreatePaymentOutput>)> CheckoutViewModel::paymentCompletion() {
  std::weak_ptr<CheckoutViewModel> weak = weak_from_this();
  return [weak](std::shared_ptr<PLCreatePaymentOutput> output) {
    // A native challenge may end on the ACS client's queue; the screen is touched on the main thread only.
    runOnMain([weak, output] {
      // Locked inside the main-thread block rather than in the outer callback, since the view
      // model may go away while the block waits its turn.
      auto self = weak.lock();
      if (!self) return;
      self->setLoading(false);
      // A null answer becomes an internal error, so the delegate is given a result object either
      // way.
      if (auto d = self->delegate()) d->onPaymentCompleted(output ? output : internalError());
    });
  };
}

void CheckoutViewModel::payWithCard(const std::shared_ptr<CreditCardInput>& input) {
  if (!input || refusedWhileLoading("payWithCard")) return;
  auto d = delegate();
  auto presenter = d ? d->presentingViewController() : nullptr;
  // Raised before the call because createPayment may run the completion, which lowers the flag, at
  // any time from then on.
  setLoading(true);
  try {
    creditCardFieldViewModel_->createPayment(input, transactionDetails_, presenter,
                                             transactionDetails_.forceWebChallenge(), paymentCompletion());
  } catch (const PLFailure& failure) {
    // Without this the flag raised before the try would stay up after a throw, and later payments
    // would be refused.
    setLoading(false);
    if (failure.kind() == PLFailure::Kind::invalidInput) {
      // Invalid input does not end the payment screen: the same input goes back to the delegate so
      // that the user can correct it.
      if (auto current = delegate()) current->onCardInputValidated(input);
      return;
    }
    std::cout << "CreditCardFieldViewModel.createPayment failed with unknown error: " << failure.what() << std::endl;
  } catch (const std::exception& error) {
    setLoading(false);
    std::cout << "CreditCardFieldViewModel.createPayment failed with unknown error: " << error.what() << std::endl;
  }
}

void CheckoutViewModel::payWithUPO(const PLUPOsOutput::PaymentMethod& paymentMethod,
                                   const std::shared_ptr<InputIndexable>& input) {
  if (refusedWhileLoading("payWithUPO")) return;
  // The input's type picks the route. A UPOCardInput goes on to PeloraLinquo::createPayment with
  // its CVV and expiry; a null or other input is paid by the saved option's id alone.
  auto card = std::dynamic_pointer_cast<UPOCardInput>(input);
  if (!card) {
    payWithSavedMethod(paymentMethod);
    return;
  }
  // False makes a present but empty expiry an error; an expiry that is not set at all still
  // passes.
  if (!validate(*card, false)) {
    if (auto d = delegate()) d->onUPOInputValidated(card);
    return;
  }
  std::optional<std::string> month;
  std::optional<std::string> year;
  if (card->expiry) {
    auto slash = card->expiry->find('/');
    // Exactly one slash is accepted. "12/27" has it at index 2, giving month "12" and year "27";
    // "1/2/27" has a second one, so month and year both stay unset.
    if (slash != std::string::npos && card->expiry->find('/', slash + 1) == std::string::npos) {
      month = card->expiry->substr(0, slash);
      year = card->expiry->substr(slash + 1);
    }
  }
  auto d = delegate();
  auto presenter = d ? d->presentingViewController() : nullptr;
  if (!presenter) return;
  // Only the CVV and expiry from the row go in here; the card itself is identified by the saved
  // option's id below.
  PLCardDetails details(std::nullopt, std::nullopt, card->cvv(), month, year, std::nullopt);
  // Held in an optional because the constructor may throw PLFailure, while the value is needed
  // after the try block.
  std::optional<PLPaymentOption> option;
  try {
    option.emplace(std::nullopt, std::to_string(paymentMethod.userPaymentOptionId), details, std::nullopt,
                   std::nullopt);
  } catch (const PLFailure&) {
    return;
  }
  // Raised only after the early returns above, none of which would lower it; from here on
  // paymentCompletion does.
  setLoading(true);
  PeloraLinquo::createPayment(PLViewControllerOwner(presenter), createInput(*option), nlohmann::json::object(),
                              transactionDetails_.forceWebChallenge(), SourceApplication::checkout,
                              paymentCompletion());
}

bool CheckoutViewModel::validate(UPOCardInput& input, bool isExpiryOptional) {
  using Error = UPOCardInput::ParsedInfo::InputError;
  std::vector<Error> errors;
  // The expiry has three states: not set is skipped, empty is an error unless optional, and text
  // must pass isValidExpiry.
  if (input.expiry && !input.expiry->empty()) {
    if (!CreditCardUtils::shared().isValidExpiry(*input.expiry)) errors.push_back(Error::expiryInvalid);
  } else if (input.expiry && !isExpiryOptional) {
    errors.push_back(Error::expiryEmpty);
  }
  const auto& cvv = input.cvv();
  // An absent or empty CVV adds no error. "12" gives cvvInvalid, "123" does not.
  if (cvv && !cvv->empty() && platform::utf8::length(*cvv) < 3) errors.push_back(Error::cvvInvalid);
  // Written even when the list is empty, so errors from an earlier attempt are cleared.
  input.parsedInfo.errors = errors;
  return errors.empty();
}

void CheckoutViewModel::payWithAPM(const std::string& paymentMethod, const std::shared_ptr<APMInput>& input) {
  std::optional<bool> save;
  std::optional<std::vector<APMFieldValue>> fields;
  if (input) {
    save = input->shouldSave();
    // An input without a field list leaves fields unset, while an empty list is passed on as
    // present but empty.
    if (input->fields()) {
      fields.emplace();
      for (const auto& field : *input->fields()) fields->emplace_back(field.fieldName, field.fieldValue);
    }
  }
  payWithAPMFields(paymentMethod, save, fields);
}

// ---- Payments without the guarded entry ----------------------------------------------------------------------

void CheckoutViewModel::payWithoutCard(PLPaymentOption option) {
  // The guard for alternative methods sits here, since payWithAPM and payWithAPMFields do not test
  // the flag themselves.
  if (refusedWhileLoading("clientPayment")) return;
  setLoading(true);
  PLUPOCreatePaymentInput body;
  body.sessionToken = transactionDetails_.sessionToken();
  body.merchantSiteId = transactionDetails_.merchantSiteId();
  body.merchantId = transactionDetails_.merchantId();
  // The session's currency: the device's region is no currency.
  body.currencyCode = transactionDetails_.currency();
  body.userTokenId = transactionDetails_.userTokenId().value_or(std::string());
  body.clientUniqueId = transactionDetails_.clientUniqueId();
  body.userDetails = transactionDetails_.userDetails();
  body.paymentOption = std::move(option);
  body.sourceApplication = requestValue(SourceApplication::checkout);
  std::weak_ptr<CheckoutViewModel> weak = weak_from_this();
  // The answer may ask for a redirect instead of being final, so it goes through
  // alternativePaymentCompletion rather than straight to the delegate.
  MobileSDKInternal::shared()->clientPayment(body, [weak](std::shared_ptr<PLCreatePaymentOutput> output) {
    if (auto self = weak.lock()) self->alternativePaymentCompletion(output);
  });
}

void CheckoutViewModel::alternativePaymentCompletion(const std::shared_ptr<PLCreatePaymentOutput>& output) {
  setLoading(false);
  auto d = delegate();
  if (!d) return;
  if (!output) {
    d->onPaymentCompleted(internalError());
    return;
  }
  const auto& raw = output->rawResult();
  if (raw && raw->is_object()) {
    auto option = raw->find(GatewayKeys::paymentOption);
    if (option != raw->end() && option->is_object()) {
      auto redirect = option->find(GatewayKeys::redirectUrl);
      // A null address counts as no redirect, and the answer is then reported as the result.
      // Below, is_string has to be tested before get_ref, which throws on a value of another type.
      if (redirect != option->end() && !redirect->is_null()) {
        // Only an https page is opened; any other address, or one that is no text, ends the payment with an error.
        if (!redirect->is_string() || !platform::ImageLoader::isAllowedURL(redirect->get_ref<const std::string&>())) {
          d->onPaymentCompleted(internalError(raw));
          return;
        }
        // No result is reported yet: it comes from the status query once the page is done.
        openRedirectPage(redirect->get<std::string>());
        return;
      }
    }
  }
  d->onPaymentCompleted(withErrorText(output));
}

void CheckoutViewModel::openRedirectPage(const std::string& url) {
  auto d = delegate();
  auto presenter = d ? d->presentingViewController() : nullptr;
  if (!presenter) {
    if (d) d->onPaymentCompleted(internalError());
    return;
  }
  auto page = std::make_shared<CheckoutWebViewController>(url);
  std::weak_ptr<CheckoutViewModel> weak = weak_from_this();
  // The page owns onCompletion, so a strong capture of the page in it would form a cycle and keep
  // the page alive.
  std::weak_ptr<CheckoutWebViewController> weakPage = page;
  page->onCompletion = [weak, weakPage] {
    auto closed = [weak] {
      // True records that a payment was sent, so a status query without an answer still ends in an
      // error.
      if (auto self = weak.lock()) self->getPaymentStatus(true);
    };
    if (auto p = weakPage.lock(); p && p->presentingViewController()) {
      // The status is asked for only after the dismissal, so its result does not reach the
      // delegate while the page is still on top.
      p->presentingViewController()->dismiss(true, closed);
    } else {
      // With nothing to dismiss, the query is posted instead of called, so it runs after
      // onCompletion has returned.
      platform::MainQueue::shared().post(closed);
    }
  };
  page->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  // A page that cannot be shown never completes, so the payment has to end here. The delegate is
  // not null at this point, because the presenter came from it.
  if (!presenter->present(page, true)) d->onPaymentCompleted(internalError());
}

void CheckoutViewModel::payWithSavedMethod(const PLUPOsOutput::PaymentMethod& paymentMethod) {
  std::optional<PLPaymentOption> option;
  try {
    option.emplace(std::nullopt, std::to_string(paymentMethod.userPaymentOptionId), std::nullopt, std::nullopt,
                   std::nullopt);
  } catch (const PLFailure&) {
    return;
  }
  payWithoutCard(std::move(*option));
}

void CheckoutViewModel::payWithAPMFields(const std::string& paymentMethod, std::optional<bool> shouldSave,
                                         const std::optional<std::vector<APMFieldValue>>& fields) {
  std::optional<std::map<std::string, std::string>> values;
  if (fields) {
    values.emplace();
    // A later field of the same name replaces the earlier value.
    for (const auto& [name, value] : *fields) (*values)[name] = value;
  }
  std::optional<PLPaymentOption> option;
  try {
    option.emplace(std::nullopt, std::nullopt, std::nullopt, shouldSave,
                   PLPaymentOption::AlternativePaymentMethod(paymentMethod, std::move(values)));
  } catch (const PLFailure&) {
    return;
  }
  payWithoutCard(std::move(*option));
}

void CheckoutViewModel::payWithApplePay(const std::string& paymentData,
                                        std::function<void(std::shared_ptr<PLCreatePaymentOutput>)> answered) {
  // A given callback takes the result in place of the delegate, so the two never both hear it.
  // Null becomes an internal error on either path.
  auto report = [weak = weak_from_this(), answered](std::shared_ptr<PLCreatePaymentOutput> output) {
    auto self = weak.lock();
    if (!self) return;
    if (answered) {
      answered(output ? output : internalError());
    } else if (auto d = self->delegate()) {
      d->onPaymentCompleted(output ? output : internalError());
    }
  };
  // Tested before the flag is raised, so this early report has no loading state to undo.
  if (!isValidUtf8(paymentData)) {
    report(nullptr);
    return;
  }
  // The data is inserted as a JSON value, without quotes or escaping, so it must itself be JSON
  // text: {"a":1} becomes {"paymentData":{"a":1}}.
  std::string token = "{\"paymentData\":" + paymentData + "}";
  PLCardDetails card(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     PLCardDetails::ExternalToken(GatewayKeys::applePay, token));
  PLUPOCreatePaymentInput body;
  body.sessionToken = transactionDetails_.sessionToken();
  body.merchantSiteId = transactionDetails_.merchantSiteId();
  body.merchantId = transactionDetails_.merchantId();
  body.paymentOption.emplace(std::string(GatewayKeys::zqvApplePay), std::nullopt, card, std::nullopt, std::nullopt);
  body.sourceApplication = requestValue(SourceApplication::checkout);
  body.billingAddress = transactionDetails_.billingAddress();
  setLoading(true);
  MobileSDKInternal::shared()->clientPayment(
      body, [weak = weak_from_this(), report](std::shared_ptr<PLCreatePaymentOutput> output) {
        // Lowered before the report, so whoever receives the result finds the operation already
        // over.
        if (auto self = weak.lock()) self->setLoading(false);
        report(output);
      });
}

void CheckoutViewModel::getPaymentStatus(bool paymentSent) {
  // The answer may end the checkout: nothing else starts until it is in.
  setLoading(true);
  std::weak_ptr<CheckoutViewModel> weak = weak_from_this();
  MobileSDKInternal::shared()->getPaymentStatus(
      transactionDetails_.sessionToken(), [weak, paymentSent](std::shared_ptr<PLCreatePaymentOutput> output) {
        auto self = weak.lock();
        if (!self) return;
        self->setLoading(false);
        auto d = self->delegate();
        if (!d) return;
        if (!output) {
          // After a sent payment a missing answer must still give a result; for a mere query the
          // checkout stays open and silent.
          if (paymentSent) d->onPaymentCompleted(internalError());
          return;
        }
        // No payment of the session is final yet.
        if (output->errorCode() == 9072) return;
        d->onPaymentCompleted(withErrorText(output));
      });
}

void CheckoutViewModel::deleteUPO(const std::string& userPaymentOptionId) {
  if (refusedWhileLoading("deleteUPO")) return;
  setLoading(true);
  PLUPODeleteInput body{transactionDetails_.sessionToken(), transactionDetails_.merchantSiteId(),
                        transactionDetails_.merchantId(), transactionDetails_.userTokenId().value_or(std::string()),
                        userPaymentOptionId};
  std::weak_ptr<CheckoutViewModel> weak = weak_from_this();
  // The lists are reloaded whatever the answer was, so the rows follow the gateway's state. The
  // flag stays up from the deletion into the reload, leaving no gap for another operation.
  MobileSDKInternal::shared()->deleteUPO(body, [weak](bool) {
    if (auto self = weak.lock()) self->loadPaymentMethods();
  });
}

PLInput CheckoutViewModel::createInput(const PLPaymentOption& paymentOption) const {
  const auto& d = transactionDetails_;
  // The arguments are positional, with several identifiers side by side, so their order must
  // follow PLInput's constructor.
  return PLInput(d.sessionToken(), d.merchantId(), d.applePayMerchantId(), d.merchantSiteId(), d.currency(), d.amount(),
                 paymentOption, d.userTokenId(), d.clientUniqueId(), d.clientRequestId(), d.customData(),
                 d.billingAddress(), d.shippingAddress(), d.userDetails(), d.merchantDetails(), d.dynamicDescriptor(),
                 kChallengeTimeoutMinutes, kRequestTimeoutSeconds);
}

}  // namespace pelora
