// Test driver of WebView: plays the page's side (loads committing, navigations, script answers).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/WebView.h"

namespace pelora::platform {

class WebViewDriver {
 public:
  // What the view was last asked to load.
  static std::optional<std::string> lastHTML(const WebView& view) { return view.lastHTML_; }
  static std::optional<std::string> lastBaseURL(const WebView& view) { return view.lastBaseURL_; }
  static std::optional<URLRequest> lastRequest(const WebView& view) { return view.lastRequest_; }
  static int loadCount(const WebView& view) { return view.loadCount_; }
  // Every script evaluated so far, in order (answered or not).
  static std::vector<std::string> evaluatedScripts(const WebView& view) { return view.evaluated_; }

  // Lets the pending load happen: asks the delegate's policy for it and, when allowed, commits its address and
  // reports didFinish. Returns the decision (none while the delegate has not decided, or when nothing was
  // pending; a late decision is applied when it comes).
  static std::optional<NavigationActionPolicy> commitLoad(const std::shared_ptr<WebView>& view);
  // The page navigates by itself (a link, a form, a script, a redirect): policy, then commit and didFinish.
  static std::optional<NavigationActionPolicy> navigate(
      const std::shared_ptr<WebView>& view, const std::string& url,
      NavigationAction::Type type = NavigationAction::Type::other);
  // What a person does with the shown page's first form: fills the named fields (the others keep the values the page
  // gave them), then submits it. A "get" form navigates to its action with the fields as a URL-encoded query; a
  // "post" form to its action alone (the body is not modelled). The page is the last HTML loaded into the view.
  // None when the page has no form.
  static std::optional<NavigationActionPolicy> submitForm(const std::shared_ptr<WebView>& view,
                                                          const std::vector<std::pair<std::string, std::string>>& fields);
  // The address submitForm would navigate to, or none when the page has no form.
  static std::optional<std::string> formSubmissionURL(const std::string& html,
                                                      const std::vector<std::pair<std::string, std::string>>& fields);
  // A navigation to `url` finished without a policy question (for example the end of a server redirect).
  static void finishNavigation(const std::shared_ptr<WebView>& view, const std::string& url);
  // The pending (or current) navigation failed.
  static void failNavigation(const std::shared_ptr<WebView>& view, const WebError& error);

  // Scripts waiting for an answer, oldest first.
  static std::vector<std::string> pendingScripts(const WebView& view);
  // Answers the oldest waiting script whose source equals `source` (any, when empty). False when none waits.
  static bool completeScript(const std::shared_ptr<WebView>& view, std::optional<nlohmann::json> result,
                             const std::string& source = {});
  static bool failScript(const std::shared_ptr<WebView>& view, const WebError& error, const std::string& source = {});

 private:
  static bool answer(const std::shared_ptr<WebView>& view, const std::string& source,
                     std::optional<nlohmann::json> result, std::optional<WebError> error);
  static std::optional<NavigationActionPolicy> decide(const std::shared_ptr<WebView>& view, Navigation navigation,
                                                      const NavigationAction& action);
};

}  // namespace pelora::platform
