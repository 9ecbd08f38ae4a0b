// What the web driver's person sends when submitting a page's form.
#include <gtest/gtest.h>

#include "platform/web/WebViewDriver.h"

namespace pelora::platform {
namespace {

// Each row's page and typed fields go through formSubmissionURL in one pass. The row's name is
// streamed into the failure message, since the loop makes every row fail at the same source line.
TEST(FormSubmission, Table) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::string html;
    // Typed values. One whose name matches an input replaces its value in place, others are
    // appended: otp and extra over a page holding id and otp=old give id, otp, extra in that
    // order.
    Fields fields;
    // Holds nullopt when the page has no form to submit.
    std::optional<std::string> url;
  } cases[] = {
      {"get with the typed field",
       "<form action=\"HTTPS://EMV3DS/challenge\" method=\"get\"><input name=\"otp\" type=\"text\"></form>",
       {{"otp", "1234"}},
       "HTTPS://EMV3DS/challenge?otp=1234"},
      {"page values kept, typed ones replace, encoded",
       "<FORM ACTION='https://a.test/x' METHOD=GET><input type=hidden name=id value='a b&c'>"
       "<input name=\"otp\" value=\"old\"></FORM><input name=\"outside\" value=\"no\">",
       {{"otp", "\xC3\xA9 1"}, {"extra", "+/"}},
       "https://a.test/x?id=a+b%26c&otp=%C3%A9+1&extra=%2B%2F"},
      {"no method means get", "<form action=\"/s\"><input name=\"a\" value=\"1\"></form>", {}, "/s?a=1"},
      {"post sends the action alone",
       "<form method=\"post\" action=\"https://a.test/p\"><input name=\"a\"></form>",
       {{"a", "1"}},
       "https://a.test/p"},
      {"no form", "<p>nothing</p>", {{"a", "1"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WebViewDriver::formSubmissionURL(c.html, c.fields), c.url) << c.name;
  }
}

// Submitting asks the delegate like any other navigation, and its refusal leaves the page where it
// was.
TEST(FormSubmission, SubmitsThroughTheDelegate) {
  struct Recorder : NavigationDelegate {
    std::vector<std::pair<std::string, NavigationAction::Type>> asked;
    void decidePolicyFor(WebView&, const NavigationAction& action,
                         std::function<void(NavigationActionPolicy)> decisionHandler) override {
      asked.emplace_back(action.request.url, action.navigationType);
      // The HTML load has no base address, so it is asked about as about:blank and must be allowed
      // for a form to be there to submit.
      decisionHandler(action.request.url == "about:blank" ? NavigationActionPolicy::allow
                                                          : NavigationActionPolicy::cancel);
    }
  };
  auto view = std::make_shared<WebView>();
  auto recorder = std::make_shared<Recorder>();
  view->setNavigationDelegate(recorder);
  EXPECT_FALSE(WebViewDriver::submitForm(view, {}));  // nothing loaded yet
  view->loadHTMLString("<form action=\"https://a.test/f\"><input name=\"q\"></form>", std::nullopt);
  EXPECT_EQ(WebViewDriver::commitLoad(view), NavigationActionPolicy::allow);
  EXPECT_EQ(WebViewDriver::submitForm(view, {{"q", "x"}}), NavigationActionPolicy::cancel);
  // Fatal on failure, because index 1 is read next; entry 0 is the page load, entry 1 the
  // submission.
  ASSERT_EQ(recorder->asked.size(), 2u);
  EXPECT_EQ(recorder->asked[1].first, "https://a.test/f?q=x");
  EXPECT_EQ(recorder->asked[1].second, NavigationAction::Type::formSubmitted);
  EXPECT_EQ(view->url(), "about:blank");
}

}  // namespace
}  // namespace pelora::platform
