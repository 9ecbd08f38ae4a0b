#include "platform/web/WebView.h"

#include <mutex>

#include "platform/dispatch/Dispatch.h"

namespace pelora::platform {
namespace {

struct AgentSetting {
  std::mutex mutex;
  std::optional<std::string> agent = std::string("Mozilla/5.0 (X11; Linux x86_64)");
};

AgentSetting& agentSetting() {
  static AgentSetting s;
  return s;
}

}  // namespace

WebView::WebView(Rect frame, WebViewConfiguration configuration) : View(frame), configuration_(std::move(configuration)) {
  if (!configuration_.userContentController) configuration_.userContentController = std::make_shared<UserContentController>();
}

WebView::~WebView() {
  // Nothing waits forever: scripts still unanswered get an error, later on the main queue.
  for (auto& s : scripts_) {
    if (!s.completion) continue;
    MainQueue::shared().post([completion = std::move(s.completion)] {
      completion(std::nullopt, WebError{"WebView", -1, "the web view was released before the script finished"});
    });
  }
}

Navigation WebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
  lastHTML_ = html;
  lastBaseURL_ = baseURL;
  lastRequest_.reset();
  ++loadCount_;
  NavigationAction action;
  action.request.url = baseURL.value_or("about:blank");
  action.navigationType = NavigationAction::Type::other;
  Navigation nav = nextNavigation();
  pending_ = PendingLoad{nav, std::move(action)};
  return nav;
}

Navigation WebView::load(const URLRequest& request) {
  lastRequest_ = request;
  lastHTML_.reset();
  lastBaseURL_.reset();
  ++loadCount_;
  NavigationAction action;
  action.request = request;
  Navigation nav = nextNavigation();
  pending_ = PendingLoad{nav, std::move(action)};
  return nav;
}

void WebView::stopLoading() { pending_.reset(); }

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  evaluated_.push_back(script);
  scripts_.push_back({nextScriptId_++, script, std::move(completion)});
}

std::optional<std::string> WebView::userAgent() const { return customUserAgent_ ? customUserAgent_ : defaultUserAgent(); }

void WebView::setDefaultUserAgent(std::optional<std::string> agent) {
  std::lock_guard lock(agentSetting().mutex);
  agentSetting().agent = std::move(agent);
}

std::optional<std::string> WebView::defaultUserAgent() {
  std::lock_guard lock(agentSetting().mutex);
  return agentSetting().agent;
}

std::shared_ptr<ScrollView> WebView::scrollView() {
  if (!scrollView_) {
    scrollView_ = std::make_shared<ScrollView>();
    if (!weak_from_this().expired()) addSubview(scrollView_);
  }
  return scrollView_;
}

}  // namespace pelora::platform
