// A text field: an entry whose edits are the field's own editing calls (asked of its delegate, as a platform's
// keyboard input is), after which the entry shows what the field holds. Enter is the field's return key; focus
// makes it the first responder. An image in the field's right view (a card brand's mark) shows at the entry's end.
#include <cstring>

#include "platform/gtk/PointImage.h"
#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"

namespace pelora::platform {
namespace {

// Overwrites a string's whole buffer and empties it: what is typed may be a card number. (The kit's wipe helpers are
// internal to its library; the display has only the platform layer to call.)
void wipe(std::string& text) {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

class TextFieldAdapter : public ViewAdapter {
 public:
  TextFieldAdapter(AdapterHost& host, const std::shared_ptr<View>& view) : ViewAdapter(host, view, gtk_entry_new()) {
    GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(widget()));
    // GTK's undo history keeps the text of every edit and never wipes it; the field's text lives in wiping memory
    // only, and the field has no undo of its own.
    gtk_editable_set_enable_undo(GTK_EDITABLE(widget()), FALSE);
    connect(text, "insert-text", [](GtkEditable* editable, const char* chars, int length, int* position, gpointer data) {
      auto* self = static_cast<TextFieldAdapter*>(data);
      if (self->updating_) return;
      g_signal_stop_emission_by_name(editable, "insert-text");
      auto field = self->focusedField();
      if (!field) return;
      int start = 0, end = 0;
      if (gtk_editable_get_selection_bounds(editable, &start, &end))
        field->setSelectedRange({static_cast<size_t>(start), static_cast<size_t>(end - start)});
      else
        field->setCaretPosition(static_cast<size_t>(*position));
      // A paste comes as one text, on the heap once it is longer than a few characters.
      std::string typed(chars, length < 0 ? std::strlen(chars) : static_cast<size_t>(length));
      field->insertText(typed);
      wipe(typed);
      self->show(*field);
      *position = static_cast<int>(field->caretPosition());
    });
    connect(text, "delete-text", [](GtkEditable* editable, int start, int end, gpointer data) {
      auto* self = static_cast<TextFieldAdapter*>(data);
      if (self->updating_) return;
      g_signal_stop_emission_by_name(editable, "delete-text");
      auto field = self->focusedField();
      if (!field) return;
      if (end < 0) end = static_cast<int>(utf8::length(field->text()));
      field->setSelectedRange({static_cast<size_t>(start), static_cast<size_t>(end - start)});
      field->deleteBackward();
      self->show(*field);
    });
    connect(widget(), "activate", [](GtkEntry*, gpointer data) {
      auto field = static_cast<TextFieldAdapter*>(data)->viewAs<TextField>();
      if (field && field->isFirstResponder()) field->pressReturn();
    });
    GtkEventController* focus = gtk_event_controller_focus_new();
    connect(focus, "enter", [](GtkEventControllerFocus*, gpointer data) {
      auto* self = static_cast<TextFieldAdapter*>(data);
      if (!self->updating_) self->focusedField();
    });
    gtk_widget_add_controller(widget(), focus);
  }

 private:
  // The field, made the first responder as a touch on it would (none when it can't take touches or refuses).
  std::shared_ptr<TextField> focusedField() {
    auto field = viewAs<TextField>();
    if (!field || !field->acceptsTouches()) return nullptr;
    if (!field->isFirstResponder() && !field->becomeFirstResponder()) return nullptr;
    return field;
  }

  void show(const TextField& field) {
    GtkEditable* editable = GTK_EDITABLE(widget());
    updating_ = true;
    if (field.text() != gtk_editable_get_text(editable)) {
      // GTK keeps a copy of its own in the entry's buffer; this one, needed for the terminating NUL, is wiped.
      std::string text(field.text());
      gtk_editable_set_text(editable, text.c_str());
      wipe(text);
    }
    int caret = static_cast<int>(field.caretPosition());
    if (gtk_editable_get_position(editable) != caret) gtk_editable_set_position(editable, caret);
    updating_ = false;
  }

  std::optional<std::string> fallbackName(const View& view) const override {
    return static_cast<const TextField&>(view).placeholder();
  }

  std::string extraStyle(const View& view) const override {
    const auto& color = static_cast<const TextField&>(view).textColor();
    return color ? "color: " + cssColor(*color) + ";" : std::string();
  }

  void updateContent(View& view) override {
    auto& field = static_cast<TextField&>(view);
    auto placeholder = field.placeholder();
    gtk_entry_set_placeholder_text(GTK_ENTRY(widget()), placeholder ? placeholder->c_str() : nullptr);
    gtk_entry_set_visibility(GTK_ENTRY(widget()), !field.isSecureTextEntry());
    gtk_widget_set_sensitive(widget(), field.isEnabled());
    showEndImage(field);
    show(field);
  }

  // The first image of the field's right view (a card brand's mark) at the entry's end.
  void showEndImage(const TextField& field) {
    std::optional<Image> image;
    if (field.rightViewMode() != ViewMode::never) image = firstImage(field.rightView());
    const std::string* data = image ? &image->data() : nullptr;
    if (data == shownEndImage_) return;
    shownEndImage_ = data;
    auto paintable = image ? pointPaintable(*image, gtk_widget_get_scale_factor(widget())) : GObjectRef<GdkPaintable>();
    gtk_entry_set_icon_from_paintable(GTK_ENTRY(widget()), GTK_ENTRY_ICON_SECONDARY, paintable.get());
  }

  static std::optional<Image> firstImage(const std::shared_ptr<View>& view) {
    if (!view || view->isHidden()) return std::nullopt;
    if (view->kind() == ViewKind::imageView) return std::static_pointer_cast<ImageView>(view)->image();
    for (const auto& child : view->subviews())
      if (auto image = firstImage(child)) return image;
    return std::nullopt;
  }

  const std::string* shownEndImage_ = nullptr;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::textField>(AdapterHost& host, const std::shared_ptr<View>& view) {
  auto input = std::static_pointer_cast<TextField>(view)->inputView();
  if (input && input->kind() == ViewKind::pickerView) return makeChoiceFieldAdapter(host, view);
  return std::make_unique<TextFieldAdapter>(host, view);
}

}  // namespace pelora::platform
