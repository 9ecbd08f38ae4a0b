// The flow's side of the web 3-D Secure page: preparing and presenting it, and turning its reports into results.
#include "PeloraLinquoSDK/flow/ErrorTexts.h"
#include "PeloraLinquoSDK/flow/ForcedWebDetails.h"
#include "PeloraLinquoSDK/flow/GatewayCalls.h"
#include "PeloraLinquoSDK/flow/JsonLookup.h"
#include "PeloraLinquoSDK/flow/MobileSDKInternal.h"
#include "PeloraLinquoSDK/flow/PaymentFrameResponseToGenericOutput.h"
#include "PeloraLinquoSDK/flow/ResultInfo.h"
#include "PeloraLinquoSDK/flow/WebForm.h"
#include "PeloraLinquoSDK/flow/WebViewController.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "platform/ui/NavigationController.h"

namespace pelora {
namespace {

using nlohmann::json;

// Builds a result when the page gave no report to map: the transaction id and the raw result both
// come from the gateway answer that led to the page.
std::shared_ptr<PLOutput> pageOutcome(PublicResult result, std::int64_t code, const std::string& description,
                                      const json& answer, bool isCreatePayment) {
  OutputFields fields;
  fields.result = result;
  fields.transactionId = flow::textAt(answer, "transactionId");
  fields.errorCode = code;
  fields.errorDescription = description;
  fields.rawResult = answer;
  return makeFlowOutput(fields, isCreatePayment);
}

// The code and the reason fall back separately. An answer that yields a code but no reason keeps
// its code and gets the kFailedToVerify text, and one that yields neither becomes kInternal with
// that text.
std::shared_ptr<PLOutput> failedToVerify(const json& answer, bool isCreatePayment) {
  ResultInfo info = extractResultInfo(answer, false);
  return pageOutcome(PublicResult::error, info.code.value_or(flowcodes::kInternal),
                     info.reason.value_or(flowcodes::kFailedToVerify), answer, isCreatePayment);
}

}  // namespace

std::optional<std::string> webViewUserAgent() { return platform::WebView().userAgent(); }

// The controller is held weakly, so it may be gone by now. In that case the width and height in
// facts stay as the caller left them.
void fillScreenSize(BrowserFacts& facts, const std::weak_ptr<platform::ViewController>& viewController) {
  auto controller = viewController.lock();
  if (!controller) return;
  platform::Rect bounds = controller->view()->bounds();
  facts.screenWidth = bounds.size.width;
  facts.screenHeight = bounds.size.height;
}

// Prepares the page for a payer authentication request. The false passed on at the end makes the
// mapper read the page's report by its "result" fields, so it has to agree with the ThreeD1
// challenge type.
void MobileSDKInternal::startWebChallenge(const std::string& acsUrl, const std::string& paRequest,
                                          const json& paymentResponse, const std::shared_ptr<TransactionProps>& props,
                                          const OutputCallback& callback) {
  auto page = std::make_shared<WebViewController>();
  page->termUrl = returnPageAddress(flow::gatewayRootURL(), props->sessionToken, isCreatePayment());
  page->acsUrl = acsUrl;
  page->challengeType = WebViewController::ThreeD1{paRequest};
  presentWebViewController(page, paymentResponse, props, false, callback);
}

// Differs from startWebChallenge in the challenge type and in the true passed on, which makes the
// mapper read the report as a 3-D Secure 2 one and choose the transaction id by other rules.
void MobileSDKInternal::startForcedWebChallenge(const std::string& acsUrl, const std::string& cReq,
                                                const json& paymentResponse,
                                                const std::shared_ptr<TransactionProps>& props,
                                                const OutputCallback& callback) {
  auto page = std::make_shared<WebViewController>();
  page->termUrl = returnPageAddress(flow::gatewayRootURL(), props->sessionToken, isCreatePayment());
  page->acsUrl = acsUrl;
  page->challengeType = WebViewController::ThreeD2ForceWeb{cReq};
  presentWebViewController(page, paymentResponse, props, true, callback);
}

// Shows the page and ties each way it can end to the callback. The early exits must call it too:
// for operations started through PeloraLinquo the busy flag is released by the wrapper around that
// callback, so a silent return would leave later operations refused as busy.
void MobileSDKInternal::presentWebViewController(const std::shared_ptr<WebViewController>& page,
                                                 const json& paymentResponse,
                                                 const std::shared_ptr<TransactionProps>& props, bool isWebChallenge,
                                                 const OutputCallback& callback) {
  // Read once and captured by value, so the handlers below keep this operation's kind even if the
  // shared object is given the fields of another one before the page reports.
  const bool isPayment = isCreatePayment();
  // The form posts to the ACS from inside a page based on the gateway's address: only an https ACS is taken.
  if (!page->acsUrl || !isHttpsAddress(*page->acsUrl)) {
    callback(pageOutcome(PublicResult::error, flowcodes::kInternal, ErrorTexts::internalError, paymentResponse,
                         isPayment));
    return;
  }
  // Props holds the host's controller weakly, so the host may have dropped it while the gateway
  // was answering. Without it there is nothing to present from.
  auto presenter = props->viewController.lock();
  if (!presenter) {
    callback(pageOutcome(PublicResult::error, flowcodes::kInternal, ErrorTexts::internalError, paymentResponse,
                         isPayment));
    return;
  }

  // The three handlers are, in order, a report from the page, a failure of the page, and the
  // user's cancellation. They capture copies and not this, so they rely on no member that a later
  // operation could change.
  auto delegate = std::make_shared<InternalWebViewControllerDelegate>(
      [callback, props, paymentResponse, isPayment, isWebChallenge](WebViewController&, const json& response) {
        // Values known before the page opened, for the mapper to use where the page's report lacks
        // them. The token key is present even without a token, as null, while the transaction id
        // is added only if the payment answer has one.
        json additions = {{"ccTempToken", props->ccTempToken ? json(*props->ccTempToken) : json(nullptr)}};
        if (const json* transactionId = flow::member(paymentResponse, "transactionId")) {
          additions["transactionId"] = *transactionId;
        }
        callback(PaymentFrameResponseToGenericOutput(additions, isPayment, isWebChallenge).map(response));
      },
      [callback, paymentResponse, isPayment](WebViewController&) {
        callback(failedToVerify(paymentResponse, isPayment));
      },
      [callback, paymentResponse, isPayment](WebViewController&) {
        callback(pageOutcome(PublicResult::cancelled, flowcodes::kCancelled, ErrorTexts::userCancelled,
                             paymentResponse, isPayment));
      });
  {
    // The member shares ownership of the delegate, so it outlives this call whatever kind of
    // pointer the page keeps. The next page presented replaces it.
    std::lock_guard lock(mutex_);
    internalWebViewControllerDelegate_ = delegate;
  }
  // Set before the page is presented, because a report that came before the delegate was in place
  // would have no receiver.
  page->delegate = delegate;
  page->isCreatePayment = isPayment;
  page->baseURL = flow::gatewayBaseURL();

  auto navigation = platform::NavigationController::make(page);
  // Just the bar's background colour is taken from the host's toolbar choices here. Without a
  // customization or a toolbar record the bar keeps its platform look.
  if (auto customization = this->customization()) {
    if (auto toolbar = customization->toolbarCustomization()) {
      navigation->navigationBar()->setBackgroundColor(toolbar->backgroundColor());
    }
  }
  navigation->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  if (!presenter->present(navigation, true)) {
    // The presenter already shows another screen: nothing would ever report, so the operation ends here.
    callback(pageOutcome(PublicResult::error, flowcodes::kInternal, ErrorTexts::internalError, paymentResponse,
                         isPayment));
  }
}

}  // namespace pelora
