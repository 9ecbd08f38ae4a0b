// A text field whose input is a picker (a field with fixed choices, such as a bank): a drop-down of the picker's
// rows, headed by the field's placeholder while nothing is chosen. Choosing a row is what a person does on a
// platform: the field takes focus, the picker's row is picked (the field's owner fills it in), and focus leaves.
#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TextField.h"

namespace pelora::platform {
namespace {

class ChoiceFieldAdapter : public ViewAdapter {
 public:
  ChoiceFieldAdapter(AdapterHost& host, const std::shared_ptr<View>& view)
      : ViewAdapter(host, view, gtk_drop_down_new_from_strings(nullptr)) {
    connect(widget(), "notify::selected", [](GObject*, GParamSpec*, gpointer data) {
      static_cast<ChoiceFieldAdapter*>(data)->chosen();
    });
  }

 private:
  std::shared_ptr<PickerView> picker(const TextField& field) const {
    auto input = field.inputView();
    return input && input->kind() == ViewKind::pickerView ? std::static_pointer_cast<PickerView>(input) : nullptr;
  }

  void chosen() {
    if (updating_) return;
    guint index = gtk_drop_down_get_selected(GTK_DROP_DOWN(widget()));
    auto field = viewAs<TextField>();
    auto rows = field ? picker(*field) : nullptr;
    if (index == GTK_INVALID_LIST_POSITION || index == 0 || !rows || !field->acceptsTouches()) return update();
    if (!field->isFirstResponder() && !field->becomeFirstResponder()) return update();
    rows->pickRow(static_cast<int>(index) - 1);
    field->resignFirstResponder();
    update();
  }

  std::string extraStyle(const View& view) const override {
    const auto& color = static_cast<const TextField&>(view).textColor();
    return color ? "color: " + cssColor(*color) + ";" : std::string();
  }

  void updateContent(View& view) override {
    auto& field = static_cast<TextField&>(view);
    std::vector<std::string> titles{field.placeholder().value_or("")};
    if (auto rows = picker(field))
      for (int r = 0; r < rows->numberOfRows(0); ++r) titles.push_back(rows->titleForRow(r, 0).value_or(""));
    updating_ = true;
    if (titles != titles_) {
      std::vector<const char*> strings;
      for (const auto& t : titles) strings.push_back(t.c_str());
      strings.push_back(nullptr);
      GtkStringList* list = gtk_string_list_new(strings.data());
      gtk_drop_down_set_model(GTK_DROP_DOWN(widget()), G_LIST_MODEL(list));
      g_object_unref(list);
      titles_ = std::move(titles);
    }
    guint shown = 0;  // the placeholder while the field holds no choice
    for (size_t i = 1; i < titles_.size(); ++i)
      if (!field.text().empty() && titles_[i] == field.text()) shown = static_cast<guint>(i);
    if (gtk_drop_down_get_selected(GTK_DROP_DOWN(widget())) != shown)
      gtk_drop_down_set_selected(GTK_DROP_DOWN(widget()), shown);
    updating_ = false;
    gtk_widget_set_sensitive(widget(), field.isEnabled());
  }

  std::vector<std::string> titles_;
};

}  // namespace

std::unique_ptr<ViewAdapter> makeChoiceFieldAdapter(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<ChoiceFieldAdapter>(host, view);
}

}  // namespace pelora::platform
