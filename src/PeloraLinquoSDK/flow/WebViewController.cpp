/*
 * Runs the challenge page from form to result. viewDidLoad adds the Cancel button, creates the web
 * view and loads the form; each finished navigation then arrives in didFinish, which decides by
 * address whether the result script may run. fetchDataFromJs takes the result, sets resultRead_
 * and dismisses the page, and the delegate hears of it once the dismissal completes.
 * challengeType, acsUrl, termUrl, baseURL, isCreatePayment and the delegate must be set before the
 * view loads.
 */
#include "PeloraLinquoSDK/flow/WebViewController.h"

#include <cstdio>

#include "PeloraLinquoSDK/flow/WebForm.h"
#include "PeloraLinquoSDK/records/JsonLimits.h"
#include "platform/ui/NavigationController.h"

namespace pelora {

void WebViewController::loadView() {
  auto root = std::make_shared<platform::View>();
  root->setBackgroundColor(platform::Color::white());
  setView(root);
}

void WebViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  setTitle(std::string("Secure Checkout"));
  // The page owns the button through its navigation item, so a strong capture in the handler would
  // keep the page alive in a cycle.
  std::weak_ptr<WebViewController> weakSelf = std::static_pointer_cast<WebViewController>(shared_from_this());
  navigationItem().rightBarButtonItem = std::make_shared<platform::BarButtonItem>(
      std::string("Cancel"), platform::BarButtonItem::Style::done, [weakSelf](platform::BarButtonItem&) {
        if (auto self = weakSelf.lock()) self->close();
      });
  setupWebView();
  loadUrlOnWebView();
}

void WebViewController::setupWebView() {
  // A second call keeps the existing web view and adds no other.
  if (webView) return;
  platform::WebViewConfiguration configuration;
  // The script appends to the head element, so it has to wait until the document has been parsed.
  configuration.userContentController->addUserScript(
      {viewportScript, platform::UserScript::InjectionTime::atDocumentEnd, true});
  webView = std::make_shared<platform::WebView>(platform::Rect{}, configuration);
  webView->setTranslatesAutoresizingMaskIntoConstraints(false);
  webView->setLayoutHint(platform::LayoutHint::fill);
  auto root = view();
  root->addSubview(webView);
  platform::LayoutConstraint::activate({
      webView->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
      webView->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
      webView->widthAnchor().constraintEqualTo(root->widthAnchor()),
      webView->heightAnchor().constraintEqualTo(root->heightAnchor()),
  });
  // The page is its web view's navigation delegate; the view holds it weakly.
  webView->setNavigationDelegate(std::shared_ptr<platform::NavigationDelegate>(
      shared_from_this(), static_cast<platform::NavigationDelegate*>(this)));
}

void WebViewController::loadUrlOnWebView() {
  // termUrl is required for both challenge kinds, although the 3-D Secure 2 form does not post it:
  // didFinish needs it to recognise the return page.
  if (!challengeType || !acsUrl || !termUrl) {
    std::printf("Pelora: Unexpected error occured - unknown challenge type in webview\n");
    return;
  }
  std::string html;
  if (const auto* threeD1 = std::get_if<ThreeD1>(&*challengeType)) {
    html = threeDS1Form(*acsUrl, threeD1->paRequest, *termUrl);
  } else {
    html = threeDS2Form(*acsUrl, std::get<ThreeD2ForceWeb>(*challengeType).creq);
  }
  std::optional<std::string> base;
  if (addressOrigin(baseURL)) base = baseURL;
  webView->loadHTMLString(html, base);
}

void WebViewController::close() {
  // A result already taken from the page stands: Cancel no longer changes it.
  if (resultRead_) return;
  // Cancellation is reported before the dismissal starts, whereas a result or a script error is
  // reported after it ends.
  if (auto listener = delegate.lock()) listener->didCancel3DUserVerification(*this);
  dismissPage(nullptr);
}

void WebViewController::didFinish(platform::WebView& view, const platform::Navigation&) {
  if (shouldTerminateOnNextPageLoad) {
    // A page of another origin leaves the flag set, so a later gateway page is still read.
    if (isOnGatewayOrigin(view.url())) fetchDataFromJs();
    return;
  }
  const auto& address = view.url();
  if (!address || !termUrl || !isReturnPage(*address, *termUrl) || !isOnGatewayOrigin(address)) return;
  if (isCreatePayment) {
    // A payment's result is on the page that loads after the return page.
    shouldTerminateOnNextPageLoad = true;
    return;
  }
  fetchDataFromJs();
}

bool WebViewController::isOnGatewayOrigin(const std::optional<std::string>& address) const {
  if (!address) return false;
  auto pageOrigin = addressOrigin(*address);
  auto gatewayOrigin = addressOrigin(baseURL);
  return pageOrigin && gatewayOrigin && *pageOrigin == *gatewayOrigin;
}

void WebViewController::fetchDataFromJs() {
  if (!webView || resultRead_) return;
  std::weak_ptr<WebViewController> weakSelf = std::static_pointer_cast<WebViewController>(shared_from_this());
  webView->evaluateJavaScript(
      resultScript, [weakSelf](std::optional<nlohmann::json> result, std::optional<platform::WebError> error) {
        auto self = weakSelf.lock();
        // Several script calls can be pending when pages load in quick succession; only the first
        // usable outcome counts.
        if (!self || self->resultRead_) return;
        std::optional<nlohmann::json> object;
        // The script returns the object as JSON text, so it is parsed here; text that does not
        // parse to an object is dropped.
        if (result && result->is_string()) {
          auto parsed = jsonlimits::parseOrDiscard(result->get_ref<const std::string&>());
          if (parsed.is_object()) object = std::move(parsed);
        }
        if (object) {
          // Set before the dismissal starts, so that Cancel pressed while the page is closing has
          // no effect.
          self->resultRead_ = true;
          self->dismissPage([weakSelf, object = std::move(*object)]() mutable {
            auto page = weakSelf.lock();
            if (!page) return;
            // Gives readers that look only at "transactionStatus" a status: {"result": "APPROVED"}
            // gains "transactionStatus": "APPROVED". A value already there is kept.
            if (!object.contains("transactionStatus") && object.contains("result")) {
              object["transactionStatus"] = object["result"];
            }
            if (auto listener = page->delegate.lock()) listener->didVerify3DUser(*page, object);
          });
        } else if (error) {
          self->resultRead_ = true;
          self->dismissPage([weakSelf] {
            auto page = weakSelf.lock();
            if (!page) return;
            if (auto listener = page->delegate.lock()) listener->didFailToVerify3DUser(*page);
          });
        }
        // A result that is no JSON object, without an error, changes nothing: the card holder can still cancel.
      });
}

void WebViewController::dismissPage(std::function<void()> completion) {
  // The navigation controller around the page is what gets dismissed; the page itself is used only
  // when it has none.
  std::shared_ptr<platform::ViewController> presented = navigationController();
  if (!presented) presented = shared_from_this();
  presented->dismiss(true, std::move(completion));
}

}  // namespace pelora
