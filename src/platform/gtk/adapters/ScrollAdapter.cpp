// A scroll view: its subviews in a column that scrolls vertically.
#include "platform/gtk/adapters/Adapters.h"

namespace pelora::platform {
namespace {

class ScrollAdapter : public ViewAdapter {
 public:
  ScrollAdapter(AdapterHost& host, const std::shared_ptr<View>& view)
      : ViewAdapter(host, view, newColumnScroller()), column_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 4)) {
    gtk_widget_set_vexpand(widget(), TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(widget()), column_);
  }

 private:
  void updateContent(View& view) override {
    if (reconcile(children_, view.subviews())) placeInBox(column_, children_);
  }
  GtkWidget* column_;  // owned by the scrolled window
  AdapterList children_;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::scrollView>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<ScrollAdapter>(host, view);
}

}  // namespace pelora::platform
