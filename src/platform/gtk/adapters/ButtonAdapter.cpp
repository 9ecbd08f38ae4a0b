// A button: its current title, or its image; a click is the button's touch-up-inside when it takes touches.
#include "platform/gtk/adapters/Adapters.h"
#include "platform/gtk/adapters/Textures.h"
#include "platform/ui/Button.h"

namespace pelora::platform {
namespace {

class ButtonAdapter : public ViewAdapter {
 public:
  ButtonAdapter(AdapterHost& host, const std::shared_ptr<View>& view) : ViewAdapter(host, view, gtk_button_new()) {
    connect(widget(), "clicked", [](GtkButton*, gpointer data) {
      auto* self = static_cast<ButtonAdapter*>(data);
      if (self->updating_) return;
      auto button = self->viewAs<Button>();
      if (!button || !button->acceptsTouches()) return;
      fireTapRecognizers(*button);
      button->sendActions(ControlEvent::touchUpInside);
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
    if (title && !title->empty()) {
      std::string shown = (button.isSelected() ? "\u2611 " : "") + *title;
      const char* current = gtk_button_get_label(gb);
      if (!current || shown != current) gtk_button_set_label(gb, shown.c_str());
    } else if (auto image = button.currentImage()) {
      if (shownImage_ != &image->data()) {
        auto texture = textureOf(*image);
        GtkWidget* picture = gtk_picture_new_for_paintable(texture ? GDK_PAINTABLE(texture.get()) : nullptr);
        gtk_widget_set_size_request(picture, 24, 24);
        gtk_button_set_child(gb, picture);
        shownImage_ = &image->data();
      }
    } else if (button.isSelected() || button.targetCount(ControlEvent::touchUpInside) > 0) {
      gtk_button_set_label(gb, button.isSelected() ? "\u2611" : "\u2610");
    }
    updating_ = false;
    gtk_widget_set_sensitive(widget(), button.isEnabled());
    if (button.isSelected())
      gtk_widget_add_css_class(widget(), "suggested-action");
    else
      gtk_widget_remove_css_class(widget(), "suggested-action");
  }

  const std::string* shownImage_ = nullptr;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::button>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<ButtonAdapter>(host, view);
}

}  // namespace pelora::platform
