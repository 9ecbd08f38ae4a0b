// The redirect page of alternative and saved non-card methods: shows the provider's https page in a web view and
// ends when the browser reaches the gateway's auto-close page, when a navigation fails, or when the person taps
// Cancel. It reads no result: the opener closes it and asks the gateway for the payment's status.
//
// `onCompletion` runs at most once, on the main thread. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

namespace pelora {

namespace platform {
class Button;
}

class CheckoutWebViewController : public platform::ViewController, public platform::NavigationDelegate {
 public:
  // `urlString` is opened only when it is an absolute https address with a host.
  explicit CheckoutWebViewController(const std::string& urlString);

  // The auto-close page per environment: the integration gateway's host, and the production content host.
  static std::string devCompletionRedirectUrl();
  static std::string completionRedirectUrl();
  // The one that ends the page now (production: the content host; integration or no set-up: the dev host).
  static std::string currentCompletionRedirectUrl();

  const std::optional<std::string>& url() const { return url_; }
  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  std::shared_ptr<platform::Button> cancelButton() const { return cancelButton_; }

  std::function<void()> onCompletion;

  void viewDidLoad() override;
  // Escape or closing the window: the same as the page's Cancel.
  bool performEscape() override;
  std::optional<std::string> windowTitle() const override { return std::string("Secure Checkout"); }

  // platform::NavigationDelegate
  void didFinish(platform::WebView& webView, const platform::Navigation& navigation) override;
  void didFail(platform::WebView& webView, const platform::Navigation& navigation,
               const platform::WebError& error) override;
  void didFailProvisionalNavigation(platform::WebView& webView, const platform::Navigation& navigation,
                                    const platform::WebError& error) override;

 private:
  void finish();

  std::optional<std::string> url_;
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::Button> cancelButton_;
  bool finished_ = false;
};

}  // namespace pelora
