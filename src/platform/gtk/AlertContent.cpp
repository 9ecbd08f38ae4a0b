// An alert: its title, message and a row of action buttons; a click is the alert's own action tap.
#include "platform/gtk/ControllerHandle.h"
#include "platform/gtk/DisplayWindow.h"
#include "platform/ui/AlertController.h"

namespace pelora::platform {
namespace {

GtkWidget* wrappedLabel(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  return label;
}

}  // namespace

// The cast is unchecked, so the caller must already know that the controller is an alert;
// DisplayWindow's constructor tests it with a dynamic cast first.
GtkWidget* buildAlertContent(GtkWidget* frame, const std::shared_ptr<ViewController>& controller) {
  auto alert = std::static_pointer_cast<AlertController>(controller);
  if (alert->title()) {
    GtkWidget* title = wrappedLabel(*alert->title());
    gtk_widget_add_css_class(title, "title-3");
    gtk_box_append(GTK_BOX(frame), title);
  }
  if (alert->message()) gtk_box_append(GTK_BOX(frame), wrappedLabel(*alert->message()));
  GtkWidget* safe = nullptr;  // the cancel action: what Enter does until the person moves
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(row, GTK_ALIGN_END);
  for (const auto& action : alert->actions()) {
    GtkWidget* b = gtk_button_new_with_label(action->title().c_str());
    // Read once, as the row is built: DisplayWindow::update() returns early for an alert.
    gtk_widget_set_sensitive(b, action->isEnabled());
    if (action->style() == AlertAction::Style::destructive) gtk_widget_add_css_class(b, "destructive-action");
    // The first enabled cancel action wins. With none the result stays null, and the constructor
    // sets neither a default widget nor a focus.
    if (action->style() == AlertAction::Style::cancel && action->isEnabled() && !safe) safe = b;
    // Pass `alert`, not `controller`: the stored pointer's type is deduced here and must match the
    // heldController<AlertController>() cast below.
    holdController(b, alert);
    g_signal_connect(b, "clicked", reinterpret_cast<GCallback>(+[](GtkButton* button, gpointer) {
                       // The lock keeps the alert alive through the tap; once it is gone, a click
                       // does nothing.
                       if (auto a = heldController<AlertController>(button))
                         a->tapAction(gtk_button_get_label(button));
                     }),
                     nullptr);
    gtk_box_append(GTK_BOX(row), b);
  }
  gtk_box_append(GTK_BOX(frame), row);
  return safe;
}

}  // namespace pelora::platform
