// A label: wrapped text in the label's font size, weight, colour and alignment. An empty label takes no room, nor
// does the text of an option, which its check button shows as its own label.
#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace pelora::platform {
namespace {

PangoAttrList* textAttributes(const Font& font, const std::optional<Color>& color) {
  PangoAttrList* list = pango_attr_list_new();
  pango_attr_list_insert(list, pango_attr_size_new_absolute(static_cast<int>(font.pointSize() * PANGO_SCALE)));
  if (font.isBold()) pango_attr_list_insert(list, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  if (color) {
    auto channel = [](double v) { return static_cast<guint16>(v * 65535); };
    pango_attr_list_insert(list, pango_attr_foreground_new(channel(color->r()), channel(color->g()), channel(color->b())));
  }
  return list;
}

class LabelAdapter : public ViewAdapter {
 public:
  LabelAdapter(AdapterHost& host, const std::shared_ptr<View>& view) : ViewAdapter(host, view, newWrappingLabel()) {}

 private:
  void updateContent(View& view) override {
    auto& label = static_cast<Label&>(view);
    GtkLabel* gl = GTK_LABEL(widget());
    std::string text = label.textOrEmpty();
    if (text != text_) {
      showWrapped(gl, text);
      text_ = text;
    }
    PangoAttrList* attrs = textAttributes(label.font(), label.textColor());
    gtk_label_set_attributes(gl, attrs);
    pango_attr_list_unref(attrs);
    auto alignment = label.textAlignment();
    float x = alignment == TextAlignment::center ? 0.5f : alignment == TextAlignment::right ? 1.f : 0.f;
    gtk_label_set_xalign(gl, x);
    gtk_label_set_justify(gl, x == 0.5f ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
    if (text.empty()) gtk_widget_set_visible(widget(), FALSE);
    if (auto control = std::dynamic_pointer_cast<Button>(label.labelledControl());
        control && control->role() != Button::Role::push) {
      gtk_widget_set_visible(widget(), FALSE);
      if (text != optionText_) control->setNeedsDisplay();  // the option shows the new text
      optionText_ = text;
    }
  }

  std::string text_;  // what the label shows (without the breaks put in it)
  std::string optionText_;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::label>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<LabelAdapter>(host, view);
}

}  // namespace pelora::platform
