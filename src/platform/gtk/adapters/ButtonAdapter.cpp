// A button: its current title, else its current image or background image (at its size in points); a click is the
// button's touch-up-inside when it takes touches. A radio or check-box option with a text of its own is drawn by the
// option adapter; a box the kit draws with its own artwork stays a picture button that reads as a check box.
#include "platform/gtk/PointImage.h"
#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/Button.h"

namespace pelora::platform {
namespace {

class ButtonAdapter : public ViewAdapter {
 public:
  ButtonAdapter(AdapterHost& host, const std::shared_ptr<View>& view)
      : ViewAdapter(host, view, newButtonWidget(GTK_TYPE_BUTTON, *view)) {
    connect(widget(), "clicked", [](GtkButton*, gpointer data) {
      auto* self = static_cast<ButtonAdapter*>(data);
      if (self->updating_) return;
      if (auto button = self->viewAs<Button>()) press(*button);
    });
  }

 private:
  std::string extraStyle(const View& view) const override {
    const auto& button = static_cast<const Button&>(view);
    if (!button.titleColor(button.state()) && !button.titleColor()) return {};
    return "color: " + cssColor(button.currentTitleColor()) + ";";
  }

  void updateContent(View& view) override {
    auto& button = static_cast<Button&>(view);
    GtkButton* gb = GTK_BUTTON(widget());
    auto title = button.currentTitle();
    updating_ = true;
    bool titled = title && !title->empty();
    if (titled) {
      std::string shown = (button.isSelected() ? "\u2611 " : "") + *title;
      if (!gtk_button_get_label(gb) || shown != shownTitle_) {
        gtk_button_set_label(gb, shown.c_str());  // which names the button by it
        shownTitle_ = shown;
        // A long title wraps (inside a word too) rather than widening the window; a short one looks as before.
        if (GtkWidget* label = gtk_button_get_child(gb); label && GTK_IS_LABEL(label)) {
          showWrapped(GTK_LABEL(label), shown);
          gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        }
      }
      picture_ = nullptr;
    } else {
      // The image in front, else the background image (a glyph such as delete or a check box drawn by the kit).
      auto image = button.currentImage();
      if (!image) image = button.currentBackgroundImage();
      showImage(image, effectiveTint(button));
    }
    updating_ = false;
    gtk_widget_set_sensitive(widget(), button.isEnabled());
    if (button.role() != Button::Role::push) {
      gtk_accessible_update_state(GTK_ACCESSIBLE(widget()), GTK_ACCESSIBLE_STATE_CHECKED,
                                  button.isSelected() ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
    }
    // A picture shows its own selected state (a ticked box); a titled button is highlighted.
    if (titled && button.isSelected())
      gtk_widget_add_css_class(widget(), "suggested-action");
    else
      gtk_widget_remove_css_class(widget(), "suggested-action");
  }

  void showImage(const std::optional<Image>& image, const std::optional<Color>& tint) {
    const std::string* data = image ? &image->data() : nullptr;
    if (picture_ && data == shownImage_ && tint == shownTint_) return;
    if (!picture_) {
      picture_ = newDecorativePicture();  // the button is named by its label
      gtk_button_set_child(GTK_BUTTON(widget()), picture_);
      gtk_widget_add_css_class(widget(), "flat");
      gtk_widget_add_css_class(widget(), "image-button");
    }
    showPointImage(GTK_PICTURE(picture_), image ? &*image : nullptr, widget(), {.tint = tint});
    shownImage_ = data;
    shownTint_ = tint;
  }

  GtkWidget* picture_ = nullptr;  // owned by the button
  std::string shownTitle_;        // what the button shows (without the breaks put in it)
  const std::string* shownImage_ = nullptr;
  std::optional<Color> shownTint_;
};

}  // namespace

GtkWidget* newButtonWidget(GType type, const View& view) {
  GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_BUTTON;
  switch (static_cast<const Button&>(view).role()) {
    case Button::Role::push:
      break;
    case Button::Role::radio:
      role = GTK_ACCESSIBLE_ROLE_RADIO;
      break;
    case Button::Role::checkBox:
      role = GTK_ACCESSIBLE_ROLE_CHECKBOX;
      break;
  }
  return GTK_WIDGET(g_object_new(type, "accessible-role", role, nullptr));
}

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::button>(AdapterHost& host, const std::shared_ptr<View>& view) {
  auto button = std::static_pointer_cast<Button>(view);
  if (button->role() != Button::Role::push && button->textLabel()) return makeOptionAdapter(host, view);
  return std::make_unique<ButtonAdapter>(host, view);
}

}  // namespace pelora::platform
