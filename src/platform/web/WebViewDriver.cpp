/*
 * Drives a WebView from the page's side by reaching straight into its state: the pending load, the
 * address and the queue of unanswered scripts. submitForm turns the last HTML into an address and
 * hands it to navigate, which records a pending load and passes it to decide; commitLoad enters
 * decide with a load that is already pending. decide asks the delegate, and the answer takes
 * effect only while that same navigation is still the pending one. finishNavigation and
 * failNavigation skip the policy question and report the end directly. Script answers are matched
 * against the queue, and each one removes its entry.
 */
#include "platform/web/WebViewDriver.h"

#include <cctype>

namespace pelora::platform {
namespace {

std::string lowerCopy(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value of attribute `name` in one tag's text ("<input name=otp value='1'>"), quoted or bare.
std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
  // The search runs on the lower-case copy while values are cut from the original, so a value
  // keeps its case. Both strings have the same length, so positions carry over. `name` itself must
  // be passed in lower case.
  std::string lower = lowerCopy(tag);
  size_t at = 0;
  while ((at = lower.find(name, at)) != std::string::npos) {
    // Whitespace must come before the name, or "name" would match inside "data-name". In "<input
    // data-name=a name=b>" the first hit follows '-' and is skipped, and the second gives "b".
    bool startsWord = at > 0 && std::isspace(static_cast<unsigned char>(lower[at - 1]));
    size_t p = at + name.size();
    while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
    if (!startsWord || p >= tag.size() || tag[p] != '=') {
      at += name.size();
      continue;
    }
    ++p;
    while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
    if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
      // The value ends at the same kind of quote that opened it, so the other kind may appear
      // inside. With no closing quote, the rest of the tag is the value.
      size_t end = tag.find(tag[p], p + 1);
      return tag.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
    }
    size_t end = p;
    while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
    return tag.substr(p, end - p);
  }
  return std::nullopt;
}

// Works byte by byte on unsigned values, so that a byte above 127 still gives valid indexes into
// the digits. '&' is 0x26: the high half is 2 and the low half 6, giving "%26", so "a b&c" becomes
// "a+b%26c".
std::string formEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> WebViewDriver::formSubmissionURL(
    const std::string& html, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string lower = lowerCopy(html);
  size_t formStart = lower.find("<form");
  if (formStart == std::string::npos) return std::nullopt;
  size_t formTagEnd = lower.find('>', formStart);
  // Without a closing form tag this stays npos, and the inputs are then read to the end of the
  // page.
  size_t formEnd = lower.find("</form", formStart);
  if (formTagEnd == std::string::npos) return std::nullopt;
  std::string formTag = html.substr(formStart, formTagEnd - formStart + 1);
  std::string action = attribute(formTag, "action").value_or("");
  std::string method = lowerCopy(attribute(formTag, "method").value_or("get"));

  // The page's own fields and values, in order, then the person's.
  std::vector<std::pair<std::string, std::string>> values;
  size_t at = formTagEnd;
  while ((at = lower.find("<input", at)) != std::string::npos && (formEnd == std::string::npos || at < formEnd)) {
    size_t end = lower.find('>', at);
    std::string tag = html.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    // Moves past the tag just read so the loop advances; an unclosed tag jumps to the end, where
    // the next search fails.
    at = end == std::string::npos ? lower.size() : end;
    auto name = attribute(tag, "name");
    if (!name) continue;
    values.emplace_back(*name, attribute(tag, "value").value_or(""));
  }
  // A given value replaces every page field of that name in its place, and an unknown name goes at
  // the end. Page fields otp="" and id="7" with otp set to "123" give "otp=123&id=7".
  for (const auto& [name, value] : fields) {
    bool found = false;
    for (auto& v : values) {
      if (v.first == name) {
        v.second = value;
        found = true;
      }
    }
    if (!found) values.emplace_back(name, value);
  }
  if (method == "post") return action;
  std::string query;
  for (const auto& [name, value] : values) {
    if (!query.empty()) query += '&';
    query += formEncode(name) + "=" + formEncode(value);
  }
  return action + "?" + query;
}

std::optional<NavigationActionPolicy> WebViewDriver::submitForm(
    const std::shared_ptr<WebView>& view, const std::vector<std::pair<std::string, std::string>>& fields) {
  if (!view || !view->lastHTML_) return std::nullopt;
  auto url = formSubmissionURL(*view->lastHTML_, fields);
  if (!url) return std::nullopt;
  return navigate(view, *url, NavigationAction::Type::formSubmitted);
}

std::optional<NavigationActionPolicy> WebViewDriver::decide(const std::shared_ptr<WebView>& view,
                                                            Navigation navigation, const NavigationAction& action) {
  struct Decision {
    bool made = false;
    std::optional<NavigationActionPolicy> policy;
  };
  // Shared with the handler, because a delegate may keep the handler and call it after this method
  // has returned.
  auto decision = std::make_shared<Decision>();
  // Held weakly so that a handler kept by the delegate does not keep the view alive.
  std::weak_ptr<WebView> weakView = view;
  std::string url = action.request.url;
  auto handler = [decision, weakView, navigation, url](NavigationActionPolicy policy) {
    if (decision->made) return;  // a decision is taken once
    decision->made = true;
    decision->policy = policy;
    auto v = weakView.lock();
    if (!v || !v->pending_ || v->pending_->navigation != navigation) return;  // stopped or superseded
    // Cleared before didFinish, so a load that the delegate starts from that callback is not wiped
    // out. A cancelled load is cleared too, but leaves the address as it was and reports nothing.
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
  // Copied because the handler may reset pending_ while the delegate is still using the action.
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
  // Must be set before decide, whose handler ignores an answer for a navigation that is not
  // pending. It also replaces an earlier pending load, so a late answer to that one has no effect.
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
  // Read before the reset below, since it selects both the navigation to report and the delegate
  // method.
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
    // The completion is moved out and its entry erased before the call, because the completion may
    // change the queue itself, which could invalidate the iterator. The loop is left right after
    // for the same reason.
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
