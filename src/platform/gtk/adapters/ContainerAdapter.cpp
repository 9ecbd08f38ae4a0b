// A plain view (and a table's cells and headers): a column of its subviews. Views hinted to the top or bottom go
// first or last, whatever order they were added in. A section that opens and closes is a flat button holding the
// column, so the keyboard reaches it and presses it.
#include <algorithm>

#include "platform/gtk/adapters/Adapters.h"

namespace pelora::platform {
namespace {

int rank(const std::shared_ptr<View>& view) {
  if (!view) return 1;
  switch (view->layoutHint()) {
    case LayoutHint::top: return 0;
    case LayoutHint::bottom: return 2;
    default: return 1;
  }
}

GtkWidget* containerWidget(const std::shared_ptr<View>& view) {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  if (!view->accessibility().expanded) return column;
  GtkWidget* button = gtk_button_new();
  gtk_widget_add_css_class(button, "flat");
  gtk_button_set_child(GTK_BUTTON(button), column);
  return button;
}

class ContainerAdapter : public ViewAdapter {
 public:
  ContainerAdapter(AdapterHost& host, const std::shared_ptr<View>& view)
      : ViewAdapter(host, view, containerWidget(view)),
        column_(GTK_IS_BUTTON(widget()) ? gtk_button_get_child(GTK_BUTTON(widget())) : widget()) {}

 private:
  void updateContent(View& view) override {
    auto views = view.subviews();
    std::stable_sort(views.begin(), views.end(), [](const auto& a, const auto& b) { return rank(a) < rank(b); });
    if (reconcile(children_, views)) placeInBox(column_, children_);
  }
  GtkWidget* column_;  // the widget, or the button's child
  AdapterList children_;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::view>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<ContainerAdapter>(host, view);
}

}  // namespace pelora::platform
