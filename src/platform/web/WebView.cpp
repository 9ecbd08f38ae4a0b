/*
 * Keeps a record of every load and script asked of a web view, passes them to a page engine when
 * there is one, and turns the engine's reports into delegate calls. The shared state is pending_:
 * a load sets it before the engine hears of it, decide() fills it for navigations the page starts,
 * and finished() or failed() take the navigation's identity from it and clear it. The engine is
 * made on the first load or script, not in the constructor.
 */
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

// Set at start-up on the main thread, read there only.
WebView::EngineFactory& engineFactory() {
  static WebView::EngineFactory factory;
  return factory;
}

}  // namespace

WebView::WebView(Rect frame, WebViewConfiguration configuration) : View(frame), configuration_(std::move(configuration)) {
  // A caller can pass a configuration whose controller is null, so one is put in here.
  if (!configuration_.userContentController) configuration_.userContentController = std::make_shared<UserContentController>();
}

WebView::~WebView() {
  // The engine goes first, while the view's members still exist.
  engine_.reset();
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
  // The two kinds of load clear each other's record, so only the latest one is set.
  lastRequest_.reset();
  ++loadCount_;
  NavigationAction action;
  action.request.url = baseURL.value_or("about:blank");
  action.navigationType = NavigationAction::Type::other;
  Navigation nav = nextNavigation();
  // Set before the engine is called, so a decide() made inside that call finds this navigation and
  // doesn't number a second one.
  pending_ = PendingLoad{nav, std::move(action)};
  if (auto* e = engine()) e->loadHTMLString(html, baseURL);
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
  if (auto* e = engine()) e->load(request);
  return nav;
}

void WebView::stopLoading() {
  pending_.reset();
  // Tests engine_ rather than calling engine(), so stopping never creates an engine.
  if (engine_) engine_->stopLoading();
}

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  evaluated_.push_back(script);
  if (auto* e = engine()) {
    e->evaluateJavaScript(script, std::move(completion));
    return;
  }
  scripts_.push_back({nextScriptId_++, script, std::move(completion)});
}

// A view that already has its engine keeps it; a headless one asks the new factory at its next
// load or script.
void WebView::setEngineFactory(EngineFactory factory) { engineFactory() = std::move(factory); }

bool WebView::hasEngineFactory() { return static_cast<bool>(engineFactory()); }

WebViewEngine* WebView::engine() {
  if (!engine_ && engineFactory()) {
    // A view not held by a shared_ptr can't hand itself to an engine; it stays headless.
    auto self = std::dynamic_pointer_cast<WebView>(weak_from_this().lock());
    if (self) engine_ = engineFactory()(self);
  }
  return engine_.get();
}

// ---------------------------------------------------------------------------------------------------------------
// What an engine reports back.

void WebViewEngine::decide(WebView& view, const NavigationAction& action,
                           std::function<void(NavigationActionPolicy)> decided) {
  // A navigation the page starts itself gets its own identity; the view's own load already has one.
  if (!view.pending_) view.pending_ = WebView::PendingLoad{view.nextNavigation(), action};
  // Shared because std::function copies its target: every copy of the handler must see the same
  // used-up slot.
  auto once = std::make_shared<std::function<void(NavigationActionPolicy)>>(std::move(decided));
  std::weak_ptr<View> weakView = view.weak_from_this();
  auto handler = [once, weakView](NavigationActionPolicy policy) {
    if (!*once) return;  // a decision is taken once
    // Emptied before the call, so a second answer given from inside decided() is ignored too.
    auto decided = std::move(*once);
    *once = nullptr;
    if (policy == NavigationActionPolicy::cancel) {
      if (auto v = std::dynamic_pointer_cast<WebView>(weakView.lock())) v->pending_.reset();
    }
    decided(policy);
  };
  if (auto d = view.navigationDelegate()) {
    d->decidePolicyFor(view, action, handler);
  } else {
    handler(NavigationActionPolicy::allow);
  }
}

// pending_ stays set, so isLoading() remains true until the page finishes or fails.
void WebViewEngine::committed(WebView& view, const std::string& url) { view.url_ = url; }

void WebViewEngine::finished(WebView& view) {
  // The first load has id 1; when it has finished and the page follows a link, decide() stores id
  // 2 and that is reported here. With nothing pending, a fresh id is used.
  Navigation nav = view.pending_ ? view.pending_->navigation : view.nextNavigation();
  // Cleared before the delegate is told, so a load it starts from didFinish stays pending.
  view.pending_.reset();
  if (auto d = view.navigationDelegate()) d->didFinish(view, nav);
}

void WebViewEngine::failed(WebView& view, const WebError& error, bool provisional) {
  Navigation nav = view.pending_ ? view.pending_->navigation : view.nextNavigation();
  view.pending_.reset();
  if (auto d = view.navigationDelegate()) {
    if (provisional)
      d->didFailProvisionalNavigation(view, nav, error);
    else
      d->didFail(view, nav, error);
  }
}

// Tests presence, not content: a custom agent set to an empty string still replaces the default.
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
