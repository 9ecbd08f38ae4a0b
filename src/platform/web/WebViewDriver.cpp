#include "platform/web/WebViewDriver.h"

namespace pelora::platform {

std::optional<NavigationActionPolicy> WebViewDriver::decide(const std::shared_ptr<WebView>& view,
                                                            Navigation navigation, const NavigationAction& action) {
  struct Decision {
    bool made = false;
    std::optional<NavigationActionPolicy> policy;
  };
  auto decision = std::make_shared<Decision>();
  std::weak_ptr<WebView> weakView = view;
  std::string url = action.request.url;
  auto handler = [decision, weakView, navigation, url](NavigationActionPolicy policy) {
    if (decision->made) return;  // a decision is taken once
    decision->made = true;
    decision->policy = policy;
    auto v = weakView.lock();
    if (!v || !v->pending_ || v->pending_->navigation != navigation) return;  // stopped or superseded
    v->pending_.reset();
    if (policy == NavigationActionPolicy::cancel) return;
    v->url_ = url;
    if (auto d = v->navigationDelegate()) d->didFinish(*v, navigation);
  };
  if (auto d = view->navigationDelegate()) {
    d->decidePolicyFor(*view, action, handler);
  } else {
    handler(NavigationActionPolicy::allow);
  }
  return decision->made ? decision->policy : std::nullopt;
}

std::optional<NavigationActionPolicy> WebViewDriver::commitLoad(const std::shared_ptr<WebView>& view) {
  if (!view || !view->pending_) return std::nullopt;
  auto pending = *view->pending_;
  return decide(view, pending.navigation, pending.action);
}

std::optional<NavigationActionPolicy> WebViewDriver::navigate(const std::shared_ptr<WebView>& view,
                                                              const std::string& url, NavigationAction::Type type) {
  if (!view) return std::nullopt;
  NavigationAction action;
  action.request.url = url;
  action.navigationType = type;
  Navigation nav = view->nextNavigation();
  view->pending_ = WebView::PendingLoad{nav, action};
  return decide(view, nav, action);
}

void WebViewDriver::finishNavigation(const std::shared_ptr<WebView>& view, const std::string& url) {
  if (!view) return;
  Navigation nav = view->pending_ ? view->pending_->navigation : view->nextNavigation();
  view->pending_.reset();
  view->url_ = url;
  if (auto d = view->navigationDelegate()) d->didFinish(*view, nav);
}

void WebViewDriver::failNavigation(const std::shared_ptr<WebView>& view, const WebError& error) {
  if (!view) return;
  bool provisional = view->pending_.has_value();
  Navigation nav = provisional ? view->pending_->navigation : view->nextNavigation();
  view->pending_.reset();
  if (auto d = view->navigationDelegate()) {
    if (provisional)
      d->didFailProvisionalNavigation(*view, nav, error);
    else
      d->didFail(*view, nav, error);
  }
}

std::vector<std::string> WebViewDriver::pendingScripts(const WebView& view) {
  std::vector<std::string> all;
  for (auto& s : view.scripts_) all.push_back(s.source);
  return all;
}

bool WebViewDriver::answer(const std::shared_ptr<WebView>& view, const std::string& source,
                           std::optional<nlohmann::json> result, std::optional<WebError> error) {
  if (!view) return false;
  auto& scripts = view->scripts_;
  for (auto it = scripts.begin(); it != scripts.end(); ++it) {
    if (!source.empty() && it->source != source) continue;
    auto completion = std::move(it->completion);
    scripts.erase(it);
    if (completion) completion(std::move(result), std::move(error));
    return true;
  }
  return false;
}

bool WebViewDriver::completeScript(const std::shared_ptr<WebView>& view, std::optional<nlohmann::json> result,
                                   const std::string& source) {
  return answer(view, source, std::move(result), std::nullopt);
}

bool WebViewDriver::failScript(const std::shared_ptr<WebView>& view, const WebError& error, const std::string& source) {
  return answer(view, source, std::nullopt, error);
}

}  // namespace pelora::platform
