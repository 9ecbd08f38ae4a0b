// A stack view: a box along its axis, with its spacing; equal distribution makes the box homogeneous.
#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/StackView.h"

namespace pelora::platform {
namespace {

// Carries the stack's axis, spacing and distribution over to a single box, then brings the child
// adapters in line with the subviews. The box settings are written on every update, while the
// children are placed again only when reconcile() reports a change.
class StackAdapter : public ViewAdapter {
 public:
  // Starting values only: updateContent() overwrites both the orientation and the spacing.
  StackAdapter(AdapterHost& host, const std::shared_ptr<View>& view)
      : ViewAdapter(host, view, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {}

 private:
  void updateContent(View& view) override {
    auto& stack = static_cast<StackView&>(view);
    gtk_orientable_set_orientation(GTK_ORIENTABLE(widget()), stack.axis() == LayoutAxis::horizontal
                                                                 ? GTK_ORIENTATION_HORIZONTAL
                                                                 : GTK_ORIENTATION_VERTICAL);
    // The box takes whole pixels, so a fraction is cut off: 7.5 becomes 7.
    gtk_box_set_spacing(GTK_BOX(widget()), static_cast<int>(stack.spacing()));
    gtk_box_set_homogeneous(GTK_BOX(widget()), stack.distribution() == StackView::Distribution::fillEqually);
    if (reconcile(children_, view.subviews())) placeInBox(widget(), children_);
  }
  AdapterList children_;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::stackView>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<StackAdapter>(host, view);
}

}  // namespace pelora::platform
