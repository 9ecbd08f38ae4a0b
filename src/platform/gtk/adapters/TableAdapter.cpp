// A table: a list of its section headers and cells, as the table hands them out. Activating a cell's row is the
// table's own tap (its delegate decides the selection); the selected rows are marked.
#include <algorithm>

#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/TableView.h"

namespace pelora::platform {
namespace {

class TableAdapter : public ViewAdapter {
 public:
  TableAdapter(AdapterHost& host, const std::shared_ptr<View>& view) : ViewAdapter(host, view, gtk_list_box_new()) {
    GtkListBox* list = GTK_LIST_BOX(widget());
    gtk_list_box_set_activate_on_single_click(list, TRUE);
    gtk_list_box_set_selection_mode(list, GTK_SELECTION_NONE);
    gtk_widget_add_css_class(widget(), "boxed-list");
    connect(widget(), "row-activated", [](GtkListBox*, GtkListBoxRow* row, gpointer data) {
      auto* self = static_cast<TableAdapter*>(data);
      int index = gtk_list_box_row_get_index(row);
      auto table = self->viewAs<TableView>();
      if (!table || index < 0 || static_cast<size_t>(index) >= self->paths_.size()) return;
      if (self->paths_[index].section < 0 || !receivesTouches(*table)) return;  // a section header
      table->tapRow(self->paths_[index]);
    });
  }

 private:
  void updateContent(View& view) override {
    auto& table = static_cast<TableView&>(view);
    std::vector<std::shared_ptr<View>> rows;
    std::vector<IndexPath> paths;
    // This list box shows every row, so it tells the table which rows are on screen.
    if (!table.rowsShownByDisplay()) table.setRowsShownByDisplay(true);
    for (int s = 0; s < table.numberOfSections(); ++s) {
      if (auto header = table.headerView(s)) {
        rows.push_back(header);
        paths.push_back({-1, -1});
      }
      for (int r = 0; r < table.numberOfRows(s); ++r) {
        if (auto cell = table.displayWillShowRow({s, r})) {
          rows.push_back(cell);
          paths.push_back({s, r});
        }
      }
    }
    bool changed = reconcile(children_, rows);
    if (changed || paths != paths_) relist(table, paths);
    markSelection(table);
  }

  void relist(const TableView& table, const std::vector<IndexPath>& paths) {
    GtkListBox* list = GTK_LIST_BOX(widget());
    GtkListBoxRow* row;
    while ((row = gtk_list_box_get_row_at_index(list, 0)) != nullptr) {
      gtk_list_box_row_set_child(row, nullptr);
      gtk_list_box_remove(list, GTK_WIDGET(row));
    }
    for (size_t i = 0; i < children_.size(); ++i) {
      GtkWidget* r = gtk_list_box_row_new();
      detach(children_[i]->widget());
      gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(r), children_[i]->widget());
      gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(r), paths[i].section >= 0 && table.allowsSelection());
      gtk_list_box_append(list, r);
    }
    paths_ = paths;
  }

  void markSelection(const TableView& table) {
    const auto& selected = table.indexPathsForSelectedRows();
    for (size_t i = 0; i < children_.size() && i < paths_.size(); ++i) {
      if (paths_[i].section < 0) continue;
      GtkWidget* r = gtk_widget_get_parent(children_[i]->widget());
      if (!r) continue;
      if (std::find(selected.begin(), selected.end(), paths_[i]) != selected.end())
        gtk_widget_add_css_class(r, "pelora-selected-row");
      else
        gtk_widget_remove_css_class(r, "pelora-selected-row");
    }
  }

  AdapterList children_;
  std::vector<IndexPath> paths_;  // each list row's index path ({-1, -1} for a header)
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::tableView>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<TableAdapter>(host, view);
}

}  // namespace pelora::platform
