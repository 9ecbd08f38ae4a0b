// The WebKitGTK page engine behind a WebView: real page loads, the page's own navigations asked of the view's
// delegate, scripts run in the page.
//
// Only `https` pages (and the blank page of an HTML string without a base address) are loaded; every other address is
// refused before the delegate is asked. Certificates are verified by the engine against the system store. While the
// kit has extra trust anchors (NetSettings::setExtraTrustAnchorsFile), and once the engine accepted a certificate on
// them, an https navigation the delegate allowed (the view's own load, a form the page posts, a server's redirect)
// first waits for a TLS handshake of the engine's own with the page's server, which is sent nothing else and ends
// within 30 seconds. The anchors in force when it ends decide: a certificate that chains to them and names the host is
// accepted for that host in the view's web session (one per reading of the anchors, for the views opened under it),
// and the page loads at its first try; one the system store vouches for loads as ever; for any other server (and one
// whose handshake did not end) the navigation fails with the untrusted-certificate error before any request leaves,
// so a TLS session the engine could take up again carries nothing to it. A file of anchors that can't be read or holds
// no certificate trusts nothing, as for the kit's own requests. A page is never asked for twice, so no form is sent
// again, and a page that arrives is shown only while the anchors in force vouch for its certificate. A request loaded
// with a time-out fails with a time-out error when its page has not arrived by then, counted from when the request
// (or a redirect's) goes to the server, the kit's check aside; a page that arrives after that is not taken, so each
// load ends with one result and nothing of a timed-out one is shown, run or sent. The web engine's own process
// sandbox stays on. GTK main thread only: the thread that runs the kit's main queue.
#pragma once

#include <memory>

#include "platform/web/WebView.h"

typedef struct _GtkWidget GtkWidget;

namespace pelora::platform {

class WebKitWebEngine : public WebViewEngine {
 public:
  // Installs the factory that gives every web view this engine. GTK must be initialised.
  static void install();
  static std::unique_ptr<WebViewEngine> make(const std::shared_ptr<WebView>& view);

  ~WebKitWebEngine() override;

  void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
  void load(const URLRequest& request) override;
  void stopLoading() override;
  void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;

  // The engine's widget, for the display to place where the web view sits. Owned by the engine.
  GtkWidget* widget() const;

  struct Impl;

 private:
  explicit WebKitWebEngine(const std::shared_ptr<WebView>& view);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelora::platform
