// The redirect page's address checks: the address the gateway gives (opened only when it is https with a host) and
// the addresses the page then reaches (the page ends on the gateway's auto-close page). Input: the redirect address,
// a line break, then the address the page navigates to.
#include <cctype>
#include <cstdlib>

#include "FuzzInput.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutWebViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ImageLoader.h"
#include "platform/web/WebViewDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora;
  const std::string input = fuzz::text(data, size);
  const auto newline = input.find('\n');
  const std::string redirect = input.substr(0, newline);
  const std::string reached = newline == std::string::npos ? std::string() : input.substr(newline + 1);

  const bool allowed = platform::ImageLoader::isAllowedURL(redirect);
  if (allowed) {
    // An allowed address is https with a host and holds no blank or control character.
    if (redirect.size() <= 8) std::abort();
    std::string scheme = redirect.substr(0, 8);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "https://") std::abort();
    for (unsigned char c : redirect) {
      if (c <= 0x20 || c == 0x7F) std::abort();
    }
  }
  int completions = 0;
  auto page = std::make_shared<CheckoutWebViewController>(redirect);
  page->onCompletion = [&completions] { ++completions; };
  page->loadViewIfNeeded();
  if (page->url().has_value() != allowed) std::abort();
  if (allowed && !reached.empty()) {
    platform::WebViewDriver::commitLoad(page->webView());
    platform::WebViewDriver::navigate(page->webView(), reached);
    const bool ends = reached.rfind(CheckoutWebViewController::currentCompletionRedirectUrl(), 0) == 0;
    if (ends && completions != 1) std::abort();
  }
  platform::MainQueue::shared().runUntilIdle();
  if (completions > 1) std::abort();
  if (!allowed && completions != 1) std::abort();  // nothing to show ends the page at once
  return 0;
}
