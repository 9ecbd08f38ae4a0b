// An activity indicator: a spinner that turns while the view animates.
#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ResourceBundle.h"

namespace pelora::platform {
namespace {

// What a spinner stands for, in the host's language when its main bundle translates it.
std::string loadingText() { return ResourceBundle::main().localizedString("Loading"); }

class SpinnerAdapter : public ViewAdapter {
 public:
  SpinnerAdapter(AdapterHost& host, const std::shared_ptr<View>& view) : ViewAdapter(host, view, newLoadingSpinner()) {}

 private:
  void updateContent(View& view) override {
    gtk_spinner_set_spinning(GTK_SPINNER(widget()), static_cast<ActivityIndicatorView&>(view).isAnimating());
  }
  std::optional<std::string> fallbackName(const View&) const override { return loadingText(); }
};

}  // namespace

GtkWidget* newLoadingSpinner() {
  // Read as a progress bar (the toolkit takes the role only at construction), named.
  GtkWidget* spinner =
      GTK_WIDGET(g_object_new(GTK_TYPE_SPINNER, "accessible-role", GTK_ACCESSIBLE_ROLE_PROGRESS_BAR, nullptr));
  gtk_widget_set_size_request(spinner, 32, 32);
  gtk_accessible_update_property(GTK_ACCESSIBLE(spinner), GTK_ACCESSIBLE_PROPERTY_LABEL, loadingText().c_str(), -1);
  return spinner;
}

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::activityIndicator>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<SpinnerAdapter>(host, view);
}

}  // namespace pelora::platform
