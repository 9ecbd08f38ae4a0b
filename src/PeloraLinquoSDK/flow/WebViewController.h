// The web 3-D Secure page: a web view inside its own navigation controller, shown full screen over the host. It
// loads a form that posts itself to the ACS, lets the card holder go through the ACS's pages, recognises the
// gateway's return page, reads the result object with a script, closes itself and reports to its delegate.
//
// The return page is recognised only when the address starts with the expected return address; the result script
// runs only on pages of the gateway's own origin; once a result (or a script error) has been read, Cancel no longer
// changes the outcome. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

namespace pelora {

class WebViewController;

class WebViewControllerDelegate {
 public:
  virtual ~WebViewControllerDelegate() = default;
  virtual void didVerify3DUser(WebViewController& page, const nlohmann::json& response) = 0;
  virtual void didFailToVerify3DUser(WebViewController& page) = 0;
  virtual void didCancel3DUserVerification(WebViewController& page) = 0;
};

// The flow's delegate: each requirement calls its closure.
class InternalWebViewControllerDelegate : public WebViewControllerDelegate {
 public:
  InternalWebViewControllerDelegate(std::function<void(WebViewController&, const nlohmann::json&)> didVerify3DUserBlock,
                                    std::function<void(WebViewController&)> didFailToVerify3DUserBlock,
                                    std::function<void(WebViewController&)> didCancel3DUserVerificationBlock)
      : didVerify3DUserBlock_(std::move(didVerify3DUserBlock)),
        didFailToVerify3DUserBlock_(std::move(didFailToVerify3DUserBlock)),
        didCancel3DUserVerificationBlock_(std::move(didCancel3DUserVerificationBlock)) {}

  void didVerify3DUser(WebViewController& page, const nlohmann::json& response) override {
    didVerify3DUserBlock_(page, response);
  }
  void didFailToVerify3DUser(WebViewController& page) override { didFailToVerify3DUserBlock_(page); }
  void didCancel3DUserVerification(WebViewController& page) override { didCancel3DUserVerificationBlock_(page); }

 private:
  std::function<void(WebViewController&, const nlohmann::json&)> didVerify3DUserBlock_;
  std::function<void(WebViewController&)> didFailToVerify3DUserBlock_;
  std::function<void(WebViewController&)> didCancel3DUserVerificationBlock_;
};

class WebViewController : public platform::ViewController, public platform::NavigationDelegate {
 public:
  struct ThreeD1 {
    std::string paRequest;
  };
  struct ThreeD2ForceWeb {
    std::string creq;
  };
  using ChallengeType = std::variant<ThreeD1, ThreeD2ForceWeb>;

  static constexpr const char* resultScript = "JSON.stringify(response)";
  static constexpr const char* viewportScript =
      "var meta = document.createElement('meta'); meta.setAttribute('name', 'viewport'); "
      "meta.setAttribute('content', 'width=device-width'); "
      "document.getElementsByTagName('head')[0].appendChild(meta);";

  WebViewController() = default;

  std::shared_ptr<platform::WebView> webView;
  std::optional<std::string> acsUrl;
  std::optional<ChallengeType> challengeType;
  std::optional<std::string> termUrl;
  bool isCreatePayment = false;
  bool shouldTerminateOnNextPageLoad = false;
  std::weak_ptr<WebViewControllerDelegate> delegate;
  // The form's base address (the versioned gateway address); the result is read only from pages of its origin.
  std::string baseURL;

  void loadView() override;
  void viewDidLoad() override;
  virtual void setupWebView();
  virtual void loadUrlOnWebView();
  // The Cancel button: reports the cancellation, then closes the page.
  virtual void close();
  // Escape or closing the window: the same as Cancel.
  bool performEscape() override {
    close();
    return true;
  }

  void didFinish(platform::WebView& view, const platform::Navigation& navigation) override;

  // True once a result object or a script error has been taken from the page.
  bool hasReadResult() const { return resultRead_; }

 private:
  void fetchDataFromJs();
  bool isOnGatewayOrigin(const std::optional<std::string>& address) const;
  void dismissPage(std::function<void()> completion);

  bool resultRead_ = false;
};

}  // namespace pelora
