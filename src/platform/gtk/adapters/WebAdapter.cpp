// A web view: the engine's own widget, placed where the view sits.
#include "platform/gtk/adapters/Adapters.h"
#include "platform/web/WebKitWebEngine.h"

namespace pelora::platform {
namespace {

GtkWidget* engineWidget(const std::shared_ptr<View>& view) {
  auto* engine = dynamic_cast<WebKitWebEngine*>(std::static_pointer_cast<WebView>(view)->engine());
  if (!engine) return gtk_label_new("(web page)");
  GtkWidget* widget = engine->widget();
  ViewAdapter::detach(widget);
  return widget;
}

class WebAdapter : public ViewAdapter {
 public:
  WebAdapter(AdapterHost& host, const std::shared_ptr<View>& view) : ViewAdapter(host, view, engineWidget(view)) {
    gtk_widget_set_vexpand(widget(), TRUE);
    gtk_widget_set_size_request(widget(), -1, 360);
  }

 private:
  bool paintsAppearance() const override { return false; }
  void updateContent(View&) override {}
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::webView>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<WebAdapter>(host, view);
}

}  // namespace pelora::platform
