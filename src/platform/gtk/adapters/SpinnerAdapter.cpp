// An activity indicator: a spinner that turns while the view animates.
#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/ActivityIndicatorView.h"

namespace pelora::platform {
namespace {

class SpinnerAdapter : public ViewAdapter {
 public:
  SpinnerAdapter(AdapterHost& host, const std::shared_ptr<View>& view) : ViewAdapter(host, view, gtk_spinner_new()) {
    gtk_widget_set_size_request(widget(), 32, 32);
  }

 private:
  void updateContent(View& view) override {
    gtk_spinner_set_spinning(GTK_SPINNER(widget()), static_cast<ActivityIndicatorView&>(view).isAnimating());
  }
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::activityIndicator>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<SpinnerAdapter>(host, view);
}

}  // namespace pelora::platform
