#include "platform/gtk/adapters/Adapters.h"

namespace pelora::platform {
namespace {

// The navigation bar is drawn as the window's header bar; in the tree it takes no room.
class NavigationBarAdapter : public ViewAdapter {
 public:
  NavigationBarAdapter(AdapterHost& host, const std::shared_ptr<View>& view)
      : ViewAdapter(host, view, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {}

 private:
  bool paintsAppearance() const override { return false; }
  void updateContent(View&) override { gtk_widget_set_visible(widget(), FALSE); }
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::navigationBar>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<NavigationBarAdapter>(host, view);
}

}  // namespace pelora::platform
