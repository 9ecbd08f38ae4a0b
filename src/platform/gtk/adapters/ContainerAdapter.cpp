// A plain view (and a table's cells and headers): a column of its subviews. Views hinted to the top or bottom go
// first or last, whatever order they were added in. Views hinted as covers lie over the column, edge to edge, the last
// in front: the column is the base of a layers widget, which takes its size from the column alone, so a cover neither
// moves nor resizes what it covers. A section that opens and closes is a flat button holding the layers, so the
// keyboard reaches it and presses it.
#include <algorithm>

#include "platform/gtk/adapters/Adapters.h"

namespace pelora::platform {
namespace {

int rank(const std::shared_ptr<View>& view) {
  switch (view->layoutHint()) {
    case LayoutHint::top: return 0;
    case LayoutHint::bottom: return 2;
    default: return 1;
  }
}

GtkWidget* containerWidget(const std::shared_ptr<View>& view) {
  GtkWidget* layers = newLayersWidget();
  gtk_overlay_set_child(GTK_OVERLAY(layers), gtk_box_new(GTK_ORIENTATION_VERTICAL, 4));
  if (!view->accessibility().expanded) return layers;
  GtkWidget* button = gtk_button_new();
  gtk_widget_add_css_class(button, "flat");
  gtk_button_set_child(GTK_BUTTON(button), layers);
  return button;
}

class ContainerAdapter : public ViewAdapter {
 public:
  ContainerAdapter(AdapterHost& host, const std::shared_ptr<View>& view)
      : ViewAdapter(host, view, containerWidget(view)),
        layers_(GTK_IS_BUTTON(widget()) ? gtk_button_get_child(GTK_BUTTON(widget())) : widget()),
        column_(gtk_overlay_get_child(GTK_OVERLAY(layers_))) {}

 private:
  void updateContent(View& view) override {
    std::vector<std::shared_ptr<View>> rows, covers;
    for (const auto& v : view.subviews())
      if (v) (v->layoutHint() == LayoutHint::cover ? covers : rows).push_back(v);
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return rank(a) < rank(b); });
    if (reconcile(rows_, rows)) placeInBox(column_, rows_);
    if (reconcile(covers_, covers)) {
      for (const auto& cover : covers_) {
        GtkWidget* w = cover->widget();
        detach(w);
        // It takes the size of what it covers and asks for no room of its own (a centred spinner inside it would).
        gtk_widget_set_hexpand(w, FALSE);
        gtk_widget_set_vexpand(w, FALSE);
        gtk_overlay_add_overlay(GTK_OVERLAY(layers_), w);
      }
    }
  }
  GtkWidget* layers_;  // the widget, or the button's child
  GtkWidget* column_;  // the layers' base
  AdapterList rows_, covers_;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::view>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<ContainerAdapter>(host, view);
}

}  // namespace pelora::platform
