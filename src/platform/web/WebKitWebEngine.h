// The WebKitGTK page engine behind a WebView: real page loads, the page's own navigations asked of the view's
// delegate, scripts run in the page.
//
// Only `https` pages (and the blank page of an HTML string without a base address) are loaded; every other address is
// refused before the delegate is asked. Certificates are verified by the engine against the system store. While the
// kit has extra trust anchors (NetSettings::setExtraTrustAnchorsFile), an https navigation the delegate allowed (the
// view's own load, a form the page posts, a server's redirect) first waits for a TLS handshake of the engine's own
// with the page's server, which is sent nothing else: a certificate that chains to the anchors in force and names the
// host is then accepted for that host in the view's web session (one per reading of the anchors, for the views opened
// under it), and the page loads at its first try. A page is never asked for twice, so no form is sent again. A
// certificate that neither the system store nor the anchors vouch for is refused, and a page that arrives is shown
// only while the anchors in force vouch for its certificate. The web engine's own process sandbox stays on. GTK main
// thread only: the thread that runs the kit's main queue.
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
