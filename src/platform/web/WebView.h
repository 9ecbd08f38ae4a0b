// A web view: it records what it is asked to load and run, and reports navigations to its delegate.
//
// Without an engine (the default) it is headless: it never fetches or executes page code. A test drives it through WebViewDriver: it lets a requested load
// happen, makes the page navigate, finishes or fails navigations, and answers scripts. Delegate calls and script
// completions happen on the main thread, inside the driver's calls. With an engine installed
// (WebView::setEngineFactory, the WebKitGTK one for example) loads and scripts also go to a real page engine, which
// reports the page's navigations back through the same delegate calls. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace pelora::platform {

class WebView;

struct URLRequest {
  enum class CachePolicy { useProtocolCachePolicy, reloadIgnoringLocalCacheData };
  std::string url;
  std::chrono::duration<double> timeoutInterval{60};
  CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
  std::string httpMethod = "GET";
};

struct UserScript {
  enum class InjectionTime { atDocumentStart, atDocumentEnd };
  std::string source;
  InjectionTime injectionTime = InjectionTime::atDocumentEnd;
  bool forMainFrameOnly = true;
};

class UserContentController {
 public:
  void addUserScript(UserScript script) { scripts_.push_back(std::move(script)); }
  void removeAllUserScripts() { scripts_.clear(); }
  const std::vector<UserScript>& userScripts() const { return scripts_; }

 private:
  std::vector<UserScript> scripts_;
};

struct WebViewConfiguration {
  std::shared_ptr<UserContentController> userContentController = std::make_shared<UserContentController>();
};

enum class NavigationActionPolicy { cancel, allow };

struct NavigationAction {
  enum class Type { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };
  URLRequest request;
  Type navigationType = Type::other;
  bool targetIsMainFrame = true;
};

struct Navigation {
  uint64_t id = 0;
  friend bool operator==(const Navigation&, const Navigation&) = default;
};

struct WebError {
  std::string domain;
  long code = 0;
  std::string message;
};

class NavigationDelegate {
 public:
  virtual ~NavigationDelegate() = default;
  // Call `decisionHandler` once (now or later); without a delegate every navigation is allowed.
  virtual void decidePolicyFor(WebView&, const NavigationAction& action,
                               std::function<void(NavigationActionPolicy)> decisionHandler) {
    decisionHandler(NavigationActionPolicy::allow);
  }
  virtual void didFinish(WebView&, const Navigation&) {}
  virtual void didFail(WebView&, const Navigation&, const WebError&) {}
  virtual void didFailProvisionalNavigation(WebView&, const Navigation&, const WebError&) {}
};

class WebView;

// A real page engine behind one WebView. It loads and runs what the view is asked to, and reports back through
// WebViewEngine's protected calls, on the main thread. It never calls a completion twice; scripts still waiting when
// the engine goes away complete with an error.
class WebViewEngine {
 public:
  using ScriptCompletion = std::function<void(std::optional<nlohmann::json> result, std::optional<WebError> error)>;
  virtual ~WebViewEngine() = default;
  virtual void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) = 0;
  virtual void load(const URLRequest& request) = 0;
  virtual void stopLoading() = 0;
  virtual void evaluateJavaScript(const std::string& script, ScriptCompletion completion) = 0;

 protected:
  // The page wants to navigate (a load, a link, a form, a redirect): the delegate decides; `decided` gets the policy
  // exactly once (allow without a delegate).
  static void decide(WebView& view, const NavigationAction& action,
                     std::function<void(NavigationActionPolicy)> decided);
  // The page at `url` is now the view's page.
  static void committed(WebView& view, const std::string& url);
  static void finished(WebView& view);
  // `provisional`: the navigation failed before its page was committed.
  static void failed(WebView& view, const WebError& error, bool provisional);
};

class WebView : public View {
 public:
  // Result of a script: a JSON value, none (undefined / no value), or an error.
  using ScriptCompletion = std::function<void(std::optional<nlohmann::json> result, std::optional<WebError> error)>;

  explicit WebView(Rect frame = {}, WebViewConfiguration configuration = {});
  ~WebView() override;
  ViewKind kind() const override { return ViewKind::webView; }

  const WebViewConfiguration& configuration() const { return configuration_; }
  std::shared_ptr<NavigationDelegate> navigationDelegate() const { return delegate_.lock(); }
  void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) { delegate_ = std::move(delegate); }

  // An HTML document; the page's address is `baseURL`, or "about:blank" without one.
  Navigation loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL);
  Navigation load(const URLRequest& request);
  void stopLoading();
  bool isLoading() const { return pending_.has_value(); }
  // The current page's address; none before the first navigation is committed.
  const std::optional<std::string>& url() const { return url_; }

  // Queued for the driver to answer; the completion runs exactly once (with an error if the view goes away first).
  void evaluateJavaScript(const std::string& script, ScriptCompletion completion);

  // The user agent: the custom one when set, else the process-wide default (which may be none).
  std::optional<std::string> userAgent() const;
  const std::optional<std::string>& customUserAgent() const { return customUserAgent_; }
  void setCustomUserAgent(std::optional<std::string> agent) { customUserAgent_ = std::move(agent); }
  static void setDefaultUserAgent(std::optional<std::string> agent);
  static std::optional<std::string> defaultUserAgent();

  std::shared_ptr<ScrollView> scrollView();

  // Makes the engine each web view gets once it first loads or runs something; nullptr (the default) keeps web
  // views headless. Main thread, at set-up.
  using EngineFactory = std::function<std::unique_ptr<WebViewEngine>(const std::shared_ptr<WebView>& view)>;
  static void setEngineFactory(EngineFactory factory);
  static bool hasEngineFactory();
  // This view's engine (made now when a factory is installed); nullptr when headless.
  WebViewEngine* engine();

 private:
  friend class WebViewDriver;
  friend class WebViewEngine;
  struct PendingLoad {
    Navigation navigation;
    NavigationAction action;
  };
  struct PendingScript {
    uint64_t id;
    std::string source;
    ScriptCompletion completion;
  };
  Navigation nextNavigation() { return Navigation{nextNavigationId_++}; }

  WebViewConfiguration configuration_;
  std::weak_ptr<NavigationDelegate> delegate_;
  std::optional<std::string> url_;
  std::optional<PendingLoad> pending_;
  std::optional<std::string> lastHTML_;
  std::optional<std::string> lastBaseURL_;
  std::optional<URLRequest> lastRequest_;
  int loadCount_ = 0;
  std::vector<PendingScript> scripts_;
  std::vector<std::string> evaluated_;
  uint64_t nextScriptId_ = 1;
  uint64_t nextNavigationId_ = 1;
  std::optional<std::string> customUserAgent_;
  std::shared_ptr<ScrollView> scrollView_;
  std::unique_ptr<WebViewEngine> engine_;
};

}  // namespace pelora::platform
