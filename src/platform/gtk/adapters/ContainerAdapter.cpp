// A plain view (and a table's cells and headers): a column of its subviews. Views hinted to the top or bottom go
// first or last, whatever order they were added in.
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

class ContainerAdapter : public ViewAdapter {
 public:
  ContainerAdapter(AdapterHost& host, const std::shared_ptr<View>& view)
      : ViewAdapter(host, view, gtk_box_new(GTK_ORIENTATION_VERTICAL, 4)) {}

 private:
  void updateContent(View& view) override {
    auto views = view.subviews();
    std::stable_sort(views.begin(), views.end(), [](const auto& a, const auto& b) { return rank(a) < rank(b); });
    if (reconcile(children_, views)) placeInBox(widget(), children_);
  }
  AdapterList children_;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::view>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<ContainerAdapter>(host, view);
}

}  // namespace pelora::platform
