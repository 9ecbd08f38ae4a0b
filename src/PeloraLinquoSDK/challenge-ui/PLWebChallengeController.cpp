/*
 * Shows an HTML challenge page and carries its form data back to the ACS. showCRes chooses the
 * page, decodes it and hands it to initWebview, and the web view then asks decidePolicyFor about
 * navigations. That method lets the blank address load and passes other addresses to
 * handleWebViewUrl before cancelling them. htmlChallengeData decides whether such an address
 * carries an answer, and only then does the executor receive it.
 */
#include "PeloraLinquoSDK/challenge-ui/PLWebChallengeController.h"

#include "PeloraLinquoSDK/jose/SecretText.h"

#include <cctype>

#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/records/TextChecks.h"
#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "platform/ui/Screen.h"

namespace pelora {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The text is rewritten to the standard alphabet and padded to a multiple of four, because the
// strict decoder is given plain base64: "YWI" has three characters, becomes "YWI=" and decodes to
// "ab".
std::optional<std::string> decodeBase64Url(const std::string& text) {
  std::string standard = text;
  for (char& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (standard.size() % 4 != 0) standard += '=';
  auto bytes = Base64::decodeStrict(standard);
  if (!bytes) return std::nullopt;
  std::string out(bytes->begin(), bytes->end());
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

std::optional<std::string> htmlChallengeData(const std::string& url) {
  const std::string verify = lower(PLBaseViewController::htmlVerify);
  if (lower(url).compare(0, verify.size(), verify) != 0) return std::nullopt;
  // The data is cut from the original address, not from the lower-cased copy, so an answer keeps
  // its case. Lower-casing works byte by byte and keeps the length, so the offset fits both.
  if (url.size() > verify.size() && url[verify.size()] == '?') return url.substr(verify.size() + 1);
  return url;
}

PLWebChallengeController::PLWebChallengeController() : webView_(std::make_shared<platform::WebView>()) {}

void PLWebChallengeController::loadView() {
  auto root = platform::View::make(platform::Screen::main().bounds());
  root->setBackgroundColor(platform::Color::white());
  setView(root);
  root->addSubview(webView_);
  pinEdges(webView_, 0, 0, 0, 0);
}

void PLWebChallengeController::viewDidLoad() {
  PLBaseViewController::viewDidLoad();
  // The delegate is passed as a weak pointer because this controller owns the web view; a strong
  // one would form a cycle. shared_from_this() needs the controller to be held by a shared_ptr
  // already.
  webView_->setNavigationDelegate(std::weak_ptr<platform::NavigationDelegate>(
      std::static_pointer_cast<PLWebChallengeController>(shared_from_this())));
  webView_->scrollView()->setContentInsetAdjustmentBehavior(
      platform::ScrollView::ContentInsetAdjustmentBehavior::automatic);
  // A CRes already held when the view loads is shown here, once the delegate is set, so that the
  // page's navigations reach decidePolicyFor.
  if (cres()) handleCRes(*cres(), shouldRefreshUI());
}

void PLWebChallengeController::applyToolbarCustomization(const std::shared_ptr<Transaction>& transaction) {
  PLBaseViewController::applyToolbarCustomization(transaction);
  if (!title() || title()->empty()) navigationItem().title = windowTitle();
}

void PLWebChallengeController::showCRes(const CRes& cres, bool isOobRefresh) {
  setChallengeType(ChallengeType::html);
  std::optional<std::string> source;
  // A refresh without acsHTMLRefresh falls back to acsHTML. A page that is absent and one that
  // does not decode both end in error -1013 below.
  if (isOobRefresh && cres.acsHTMLRefresh) {
    source = cres.acsHTMLRefresh;
  } else if (cres.acsHTML) {
    source = cres.acsHTML;
  }
  std::optional<std::string> page = source ? decodeBase64Url(*source) : std::nullopt;
  if (page) {
    initWebview(*page);
    return;
  }
  if (auto tx = transaction()) {
    tx->runtimeError("-1013", "Failed to parse CRes message - acsUiType is \"05\" but \"acsHTML\" is null");
  }
}

void PLWebChallengeController::initWebview(const std::string& acsHTML) {
  webView_->loadHTMLString(acsHTML, std::nullopt);
}

void PLWebChallengeController::handleWebViewUrl(const std::string& url) {
  auto data = htmlChallengeData(url);
  if (!data) return;
  if (auto executor = challengeExecutor()) executor->submitHTMLDataEntry(*data);
  wipeString(*data);  // the form's data may be a one-time code
}

void PLWebChallengeController::decidePolicyFor(platform::WebView&, const platform::NavigationAction& action,
                                               std::function<void(platform::NavigationActionPolicy)> decisionHandler) {
  const std::string& url = action.request.url;
  // A page loaded without a base address navigates to "about:blank", so cancelling that would stop
  // the challenge itself from showing. The handler is called exactly once on either path.
  if (url.empty() || url == "about:blank") {
    decisionHandler(platform::NavigationActionPolicy::allow);
    return;
  }
  handleWebViewUrl(url);
  decisionHandler(platform::NavigationActionPolicy::cancel);
}

}  // namespace pelora
