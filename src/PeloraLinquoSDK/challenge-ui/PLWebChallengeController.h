// The HTML challenge (acsUiType "05"): the ACS's page (acsHTML, base64url) shown in a web view that may not leave
// it. The page's form submission to "HTTPS://EMV3DS/challenge" is caught and the part after its "?" is sent as
// challengeHTMLDataEntry. This screen keeps the executor's delegate role, so the next CRes of the challenge loads
// into the same web view. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"
#include "platform/web/WebView.h"

namespace pelora {

// base64url text ("-" and "_", padding optional; "+" and "/" accepted too) to UTF-8 text. None when the text is
// not base64 or the bytes are not UTF-8.
std::optional<std::string> decodeBase64Url(const std::string& text);

// The form data of a navigation to the pseudo-address: the address with "HTTPS://EMV3DS/challenge?" stripped from
// its start (compared without regard to case). An address without the "?" right after the pseudo-address is sent
// whole. None for any other address.
std::optional<std::string> htmlChallengeData(const std::string& url);

class PLWebChallengeController : public PLBaseViewController, public platform::NavigationDelegate {
 public:
  static constexpr const char* CHALLENGE_TYPE_WEB_CHALLENGE = "05";
  const char* acsUiTypeCode() const override { return CHALLENGE_TYPE_WEB_CHALLENGE; }

  PLWebChallengeController();

  void loadView() override;
  void viewDidLoad() override;
  void showCRes(const CRes& cres, bool isOobRefresh) override;

  // Loads the page with no base address ("about:blank").
  void initWebview(const std::string& acsHTML);
  // Sends the data of a navigation to the pseudo-address; ignores every other address.
  void handleWebViewUrl(const std::string& url);

  void decidePolicyFor(platform::WebView&, const platform::NavigationAction& action,
                       std::function<void(platform::NavigationActionPolicy)> decisionHandler) override;
  void didFinish(platform::WebView&, const platform::Navigation&) override { webViewDidFinishLoad_ = true; }

  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  bool webViewDidFinishLoad() const { return webViewDidFinishLoad_; }

 protected:
  bool refreshesOnResume(const CRes& last) const override { return last.acsHTMLRefresh.has_value(); }
  // The page has no heading of the kit's above it: where the host's bar text is empty, the bar shows the screen's name.
  void applyToolbarCustomization(const std::shared_ptr<Transaction>& transaction) override;

 private:
  const std::shared_ptr<platform::WebView> webView_;
  bool webViewDidFinishLoad_ = false;
};

}  // namespace pelora
