// A radio or check-box option: a real check button (a radio one joins a group), checked as the button is selected,
// labelled with the option's text so a click on the text is a click on the option. The kit decides what a click
// does (a radio option stays checked, the others of its screen are unchecked); the widget then shows that.
#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/Button.h"

namespace pelora::platform {
namespace {

bool isRadio(const View& view) { return static_cast<const Button&>(view).role() == Button::Role::radio; }

class OptionAdapter : public ViewAdapter {
 public:
  OptionAdapter(AdapterHost& host, const std::shared_ptr<View>& view)
      // Its own role: the toolkit's check button says "check box" whether or not it is in a group.
      : ViewAdapter(host, view, newButtonWidget(GTK_TYPE_CHECK_BUTTON, *view)) {
    // The box or circle the toolkit draws is part of the option, which tells its state: nothing of its own to read.
    if (GtkWidget* mark = gtk_widget_get_first_child(widget()))
      gtk_accessible_update_state(GTK_ACCESSIBLE(mark), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    if (isRadio(*view)) {
      // A group draws the button as a radio button; its other member is never shown, the kit keeps the choice.
      groupLeader_ = GObjectRef<GtkWidget>::take(gtk_check_button_new());
      gtk_check_button_set_group(GTK_CHECK_BUTTON(widget()), GTK_CHECK_BUTTON(groupLeader_.get()));
    }
    connect(widget(), "toggled", [](GtkCheckButton*, gpointer data) {
      auto* self = static_cast<OptionAdapter*>(data);
      if (self->updating_) return;
      if (auto button = self->viewAs<Button>()) press(*button);
      self->update();  // a refused click leaves the box as the kit has it
    });
  }

 private:
  // The option's text keeps the colour the kit gave its label.
  std::string extraStyle(const View& view) const override {
    auto label = static_cast<const Button&>(view).textLabel();
    return label && label->textColor() ? "color: " + cssColor(*label->textColor()) + ";" : std::string();
  }

  void updateContent(View& view) override {
    auto& button = static_cast<Button&>(view);
    GtkCheckButton* check = GTK_CHECK_BUTTON(widget());
    auto label = button.textLabel();
    std::string text = label ? label->textOrEmpty() : button.currentTitle().value_or("");
    updating_ = true;
    if (text != text_) {
      // The text is shown by a label of the display's own, which wraps (inside a word too) rather than widening the
      // window; the box is named by the text, as the toolkit's own label names it.
      GtkAccessible* box = GTK_ACCESSIBLE(widget());
      if (text.empty()) {
        gtk_check_button_set_child(check, nullptr);
        gtk_widget_remove_css_class(widget(), "text-button");
        gtk_accessible_reset_property(box, GTK_ACCESSIBLE_PROPERTY_LABEL);
      } else {
        GtkWidget* shown = gtk_check_button_get_child(check);
        if (!shown) {
          shown = newWrappingLabel();
          gtk_widget_set_hexpand(shown, TRUE);
          gtk_label_set_xalign(GTK_LABEL(shown), 0);
          gtk_check_button_set_child(check, shown);
          gtk_widget_add_css_class(widget(), "text-button");
        }
        showWrapped(GTK_LABEL(shown), text);
        gtk_accessible_update_property(box, GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
      }
      text_ = text;
    }
    if (static_cast<bool>(gtk_check_button_get_active(check)) != button.isSelected()) {
      if (!button.isSelected() && groupLeader_)
        gtk_check_button_set_active(GTK_CHECK_BUTTON(groupLeader_.get()), TRUE);
      else
        gtk_check_button_set_active(check, button.isSelected());
    }
    updating_ = false;
    gtk_widget_set_sensitive(widget(), button.isEnabled());
    gtk_widget_set_hexpand(widget(), TRUE);
  }

  GObjectRef<GtkWidget> groupLeader_;
  std::string text_;  // the option's text (without the breaks put in it)
};

}  // namespace

std::unique_ptr<ViewAdapter> makeOptionAdapter(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<OptionAdapter>(host, view);
}

}  // namespace pelora::platform
