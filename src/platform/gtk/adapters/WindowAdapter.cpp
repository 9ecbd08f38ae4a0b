// A platform window: its first view is the content, the views above it (an overlay) cover it.
#include "platform/gtk/adapters/Adapters.h"

namespace pelora::platform {
namespace {

class WindowAdapter : public ViewAdapter {
 public:
  WindowAdapter(AdapterHost& host, const std::shared_ptr<View>& view) : ViewAdapter(host, view, newLayersWidget()) {}

 private:
  void updateContent(View& view) override {
    if (!reconcile(children_, view.subviews())) return;
    GtkOverlay* overlay = GTK_OVERLAY(widget());
    for (size_t i = 0; i < children_.size(); ++i) {
      GtkWidget* w = children_[i]->widget();
      if (gtk_widget_get_parent(w) == widget()) continue;
      detach(w);
      if (i == 0)
        gtk_overlay_set_child(overlay, w);
      else
        gtk_overlay_add_overlay(overlay, w);
    }
  }
  AdapterList children_;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::window>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<WindowAdapter>(host, view);
}

}  // namespace pelora::platform
