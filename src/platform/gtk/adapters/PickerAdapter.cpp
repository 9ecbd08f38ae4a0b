// A picker: one drop-down per component; choosing a row is the picker's own pick, as a person's choice.
#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/PickerView.h"

namespace pelora::platform {
namespace {

// Collects the titles of every component, remakes the drop-downs only when those titles differ
// from the ones last built, then moves each drop-down to the picker's selected row. A person's
// choice travels the other way, through notify::selected to pickRow(). The updating_ flag
// separates the two directions, so a selection set from the picker is not reported back as a pick.
class PickerAdapter : public ViewAdapter {
 public:
  PickerAdapter(AdapterHost& host, const std::shared_ptr<View>& view)
      : ViewAdapter(host, view, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6)) {}

 private:
  void updateContent(View& view) override {
    auto& picker = static_cast<PickerView&>(view);
    std::vector<std::vector<std::string>> titles;
    for (int c = 0; c < picker.numberOfComponents(); ++c) {
      std::vector<std::string> column;
      for (int r = 0; r < picker.numberOfRows(c); ++r) column.push_back(picker.titleForRow(r, c).value_or(""));
      titles.push_back(std::move(column));
    }
    if (titles != titles_) rebuild(titles);
    updating_ = true;
    int c = 0;
    for (GtkWidget* drop = gtk_widget_get_first_child(widget()); drop; drop = gtk_widget_get_next_sibling(drop), ++c) {
      int row = picker.selectedRow(c);
      // A negative row is skipped, as the cast would turn -1 into a huge position; the drop-down
      // then keeps what it shows.
      if (row >= 0 && gtk_drop_down_get_selected(GTK_DROP_DOWN(drop)) != static_cast<guint>(row))
        gtk_drop_down_set_selected(GTK_DROP_DOWN(drop), static_cast<guint>(row));
    }
    updating_ = false;
  }

  void rebuild(const std::vector<std::vector<std::string>>& titles) {
    GtkWidget* child;
    while ((child = gtk_widget_get_first_child(widget())) != nullptr) {
      // Disconnected first, since removal may drop the last reference to the child.
      disconnect(child);
      gtk_box_remove(GTK_BOX(widget()), child);
    }
    for (size_t c = 0; c < titles.size(); ++c) {
      std::vector<const char*> strings;
      for (auto& t : titles[c]) strings.push_back(t.c_str());
      strings.push_back(nullptr);
      GtkWidget* drop = gtk_drop_down_new_from_strings(strings.data());
      // The handler captures nothing, so the drop-down carries its component, which equals its
      // position among the box's children, as updateContent() counts them.
      g_object_set_data(G_OBJECT(drop), "pelora-component", GINT_TO_POINTER(static_cast<int>(c)));
      gtk_box_append(GTK_BOX(widget()), drop);
      // Connected after the drop-down has its rows, so its initial selection makes no pick.
      connect(drop, "notify::selected", [](GObject* object, GParamSpec*, gpointer data) {
        auto* self = static_cast<PickerAdapter*>(data);
        if (self->updating_) return;
        int component = GPOINTER_TO_INT(g_object_get_data(object, "pelora-component"));
        guint row = gtk_drop_down_get_selected(GTK_DROP_DOWN(object));
        if (auto picker = self->viewAs<PickerView>(); picker && row != GTK_INVALID_LIST_POSITION)
          picker->pickRow(static_cast<int>(row), component);
      });
    }
    titles_ = titles;
  }

  std::vector<std::vector<std::string>> titles_;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::pickerView>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<PickerAdapter>(host, view);
}

}  // namespace pelora::platform
