// The WebKitGTK page engine behind a WebView: real page loads, the page's own navigations asked of the view's
// delegate, scripts run in the page.
//
// Only `https` pages (and the blank page of an HTML string without a base address) are loaded; every other address is
// refused before the delegate is asked. Certificates are verified by the engine; a certificate it refuses is accepted
// only when it chains to the kit's extra trust anchors (NetSettings::setExtraTrustAnchorsFile) in force for that very
// host, and only for the views opened while those anchors stay in force. The web engine's own process sandbox stays
// on. GTK main thread only: the thread that runs the kit's main queue.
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
