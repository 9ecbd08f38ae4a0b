/*
 * Loads one page into a web view and turns every way out of it into a single call of onCompletion.
 * The constructor keeps or refuses the address, viewDidLoad builds the Cancel button and starts
 * the load, and the navigation callbacks then watch where the browser goes. Cancel, escape, a
 * failed navigation, a refused address and the auto-close page all run into finish(), whose
 * finished_ flag lets just the first of them through. The opener has to set onCompletion before
 * that moment, because finish() does not call a handler that is set later.
 */
#include "PeloraLinquoSDK/payment-ui/CheckoutWebViewController.h"

#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/records/KitResources.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/ResourceBundle.h"

namespace pelora {

namespace {
constexpr const char* kProductionContentOrigin = "https://cdn.pelora.example";
}

CheckoutWebViewController::CheckoutWebViewController(const std::string& urlString)
    : webView_(std::make_shared<platform::WebView>()) {
  // A refused address is not an error here: url_ stays empty, and viewDidLoad ends the page
  // instead of loading it.
  if (platform::ImageLoader::isAllowedURL(urlString)) url_ = urlString;
}

std::string CheckoutWebViewController::devCompletionRedirectUrl() {
  return GatewaySettings::gatewayOrigin(GatewayEnvironment::integration) + "/autoclose.html";
}

std::string CheckoutWebViewController::completionRedirectUrl() {
  return std::string(kProductionContentOrigin) + "/vantrel_resources/v1/vremlo/autoclose.html";
}

std::string CheckoutWebViewController::currentCompletionRedirectUrl() {
  // Asked anew at every finished navigation, so the comparison follows the environment in force at
  // that moment.
  return PeloraLinquo::environment() == PeloraLinquo::Environment::production ? completionRedirectUrl()
                                                                                : devCompletionRedirectUrl();
}

void CheckoutWebViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(platform::Color::white());

  // The page has a way out of its own: a provider page that never reaches the auto-close page must not trap the
  // person.
  cancelButton_ = platform::Button::make(platform::Button::ButtonType::system);
  cancelButton_->setTitle(platform::ResourceBundle::main().localizedString("Cancel"));
  cancelButton_->setAccessibilityIdentifier("checkout.redirect.cancel");
  // The controller owns the button and the button keeps its handler, so a strong capture would
  // keep both alive for good. shared_from_this() also requires that the controller is already held
  // by a shared_ptr.
  std::weak_ptr<CheckoutWebViewController> weak =
      std::static_pointer_cast<CheckoutWebViewController>(shared_from_this());
  cancelButton_->addTarget(platform::ControlEvent::touchUpInside, [weak](platform::Control&) {
    if (auto self = weak.lock()) self->finish();
  });
  root->addSubview(cancelButton_);
  cancelButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  platform::LayoutConstraint::activate({
      cancelButton_->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor(), 8),
      cancelButton_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
      cancelButton_->heightAnchor().constraintEqualToConstant(44),
  });

  if (!url_) {
    // Nothing to show: end on the next turn, once the presentation is under way.
    platform::MainQueue::shared().post([weak] {
      if (auto self = weak.lock()) self->finish();
    });
    return;
  }
  root->addSubview(webView_);
  webView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  platform::LayoutConstraint::activate({
      webView_->topAnchor().constraintEqualTo(cancelButton_->bottomAnchor(), 8),
      webView_->leftAnchor().constraintEqualTo(root->leftAnchor()),
      webView_->rightAnchor().constraintEqualTo(root->rightAnchor()),
      webView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
  });
  // Set before load(), so that a navigation that fails at once still reaches the failure
  // callbacks.
  webView_->setNavigationDelegate(weak);
  platform::URLRequest request;
  request.url = *url_;
  request.timeoutInterval = std::chrono::seconds(60);
  webView_->load(request);
}

void CheckoutWebViewController::didFinish(platform::WebView& webView, const platform::Navigation&) {
  // The search below starts and ends at index 0, so an auto-close address carried inside a
  // provider page's query string does not end the page.
  const auto& current = webView.url();
  if (!current) return;
  // A plain prefix test: query parameters and fragments after the page's path still match.
  if (current->rfind(currentCompletionRedirectUrl(), 0) == 0) {
    webView.stopLoading();
    finish();
  }
}

// A failed navigation ends the redirect as the auto-close page does; the status query then tells the outcome.
void CheckoutWebViewController::didFail(platform::WebView&, const platform::Navigation&, const platform::WebError&) {
  finish();
}

void CheckoutWebViewController::didFailProvisionalNavigation(platform::WebView&, const platform::Navigation&,
                                                             const platform::WebError&) {
  finish();
}

bool CheckoutWebViewController::performEscape() {
  finish();
  return true;
}

void CheckoutWebViewController::finish() {
  if (finished_) return;
  // Set before the handler runs: a handler that leads back into finish() returns at the check
  // above.
  finished_ = true;
  // The delegate is detached first, so navigation events that come in while the page is being
  // closed no longer arrive here.
  if (webView_) webView_->setNavigationDelegate({});
  if (onCompletion) onCompletion();
}

}  // namespace pelora
