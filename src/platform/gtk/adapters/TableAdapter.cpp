// A table: a scrolled list that holds widgets only for the rows on screen (and a margin), as a platform's table
// does. Spacers above and below stand for the rows scrolled away, at the heights those rows had when shown (or an
// estimate), so the scroll bar covers the whole list. The display tells the table which rows it shows and which it
// stopped showing, so the table hands out its own cells (reused through its pool) only for those: a list of
// thousands of rows costs a screenful of widgets, and a row's logo is fetched only when the row comes on screen.
// Activating a row is the table's own tap (its delegate decides the selection); the selected rows are marked. The
// table's content offset and the scroll position follow each other: a scroll by the kit moves the list, a person's
// scroll moves the offset. The table asks its window for the height of its rows down to the end of its open form
// (whose primary button comes last); the rows below scroll into view.
//
// From the keyboard the rows are one group, as a list of choices is: Tab enters it once, on its current row (the one
// last used, else the one the table's delegate names, such as its open form, wherever it lies; else the open form,
// else the first), and goes through the controls in that row before it leaves; Up and Down move between the rows. A row
// is itself a stop when activating it is what it offers (it has something to read and no field of its own); a row
// holding fields is entered at its fields. Headings are never stops. Rows are kept as they are while the list is remade
// around them, and the row holding the focus stays made when it scrolls away, so the focus never drops back to the
// window's start.
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/TableView.h"

namespace pelora::platform {
namespace {

// Rows (and headers) kept beyond the top and bottom of the page, so a short scroll finds them made.
constexpr double marginPx = 200;
// Heights of rows and headers not shown yet, until one was measured.
constexpr int estimatedRowPx = 48;
constexpr int estimatedHeaderPx = 28;
// The page assumed before GTK has allocated the list.
constexpr double unallocatedPagePx = 800;
// However small the rows measure, no more than this many get widgets at once.
constexpr size_t maxShownEntries = 200;
// The most height the table asks of its window before it scrolls.
constexpr int maxNaturalHeightPx = 900;

// The height a laid-out row takes in its list: its frame (the theme's border and padding) included, which its content
// height leaves out (a heading with nothing in it is its frame alone). 0 before its first layout, which gives it the
// list's width.
int heightInList(GtkWidget* row) {
  graphene_rect_t bounds;
  if (gtk_widget_get_width(row) <= 0 || !gtk_widget_compute_bounds(row, row, &bounds)) return 0;
  return static_cast<int>(std::lround(bounds.size.height)) + gtk_widget_get_margin_top(row) +
         gtk_widget_get_margin_bottom(row);
}

// A section header ({section, -1}) or a row.
using Entry = IndexPath;
bool isHeader(const Entry& e) { return e.row < 0; }

bool takesFocus(GtkWidget* w) {
  return gtk_widget_get_focusable(w) && gtk_widget_get_can_focus(w) && gtk_widget_is_sensitive(w);
}

// Fields and choices (the widget that takes their focus may be a part inside them).
bool isInput(GtkWidget* w) {
  switch (gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(w))) {
    case GTK_ACCESSIBLE_ROLE_TEXT_BOX:
    case GTK_ACCESSIBLE_ROLE_SEARCH_BOX:
    case GTK_ACCESSIBLE_ROLE_SPIN_BUTTON:
    case GTK_ACCESSIBLE_ROLE_CHECKBOX:
    case GTK_ACCESSIBLE_ROLE_RADIO:
    case GTK_ACCESSIBLE_ROLE_COMBO_BOX:
      return true;
    default:
      return false;
  }
}

// The field `focus` is part of (an entry's focus is on the text inside it), else `focus` itself: what a person sees
// of it is the whole field.
GtkWidget* fieldOf(GtkWidget* focus) {
  for (GtkWidget* w = focus; w && !GTK_IS_LIST_BOX_ROW(w); w = gtk_widget_get_parent(w))
    if (isInput(w)) return w;
  return focus;
}

// Keys that bring the keyboard into the list from a control outside it.
bool entersByKey(guint key) {
  switch (key) {
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return true;
    default:
      return false;
  }
}

// Whether a shown widget under `root` takes the focus: any control, or only fields and choices.
bool holdsControl(GtkWidget* root, bool inputsOnly) {
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (!gtk_widget_get_visible(c) || !gtk_widget_get_can_focus(c)) continue;
    if (inputsOnly && isInput(c)) {
      if (takesFocus(c) || holdsControl(c, false)) return true;
    } else if (!inputsOnly && takesFocus(c)) {
      return true;
    }
    if (holdsControl(c, inputsOnly)) return true;
  }
  return false;
}

// The current row is the list's selection, so that Tab enters the list on it; the selection is not drawn (the rows
// the kit selected are marked by a style of their own).
void styleCurrentRows() {
  static bool installed = false;
  if (installed || !gdk_display_get_default()) return;
  installed = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, "list.pelora-table > row:selected:not(.pelora-selected-row) { background-color: transparent; }", -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

class TableAdapter : public ViewAdapter {
 public:
  TableAdapter(AdapterHost& host, const std::shared_ptr<View>& view)
      : ViewAdapter(host, view, gtk_scrolled_window_new()),
        column_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)),
        above_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)),
        list_(gtk_list_box_new()),
        below_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {
    GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(widget());
    gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(scrolled, TRUE);
    gtk_scrolled_window_set_max_content_height(scrolled, maxNaturalHeightPx);
    gtk_widget_set_vexpand(widget(), TRUE);
    gtk_box_append(GTK_BOX(column_), above_);
    gtk_box_append(GTK_BOX(column_), list_);
    gtk_box_append(GTK_BOX(column_), below_);
    // Rows come and go as the list scrolls: the focus moving between them must not scroll it.
    GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
    gtk_viewport_set_scroll_to_focus(GTK_VIEWPORT(viewport), FALSE);
    gtk_viewport_set_child(GTK_VIEWPORT(viewport), column_);
    gtk_scrolled_window_set_child(scrolled, viewport);

    GtkListBox* list = GTK_LIST_BOX(list_);
    gtk_list_box_set_activate_on_single_click(list, TRUE);
    gtk_list_box_set_selection_mode(list, GTK_SELECTION_SINGLE);
    // A group of stops, never a stop itself: a focus the toolkit moves up from a control taken out of the list (to the
    // first ancestor that takes it) goes past it to the scrolled area, which passes it on into the list.
    gtk_widget_set_focusable(list_, FALSE);
    gtk_widget_add_css_class(list_, "boxed-list");
    gtk_widget_add_css_class(list_, "pelora-table");
    styleCurrentRows();
    // A row chosen by a click (or by GTK) becomes the current one.
    connect(list_, "row-selected", [](GtkListBox*, GtkListBoxRow* row, gpointer data) {
      auto* self = static_cast<TableAdapter*>(data);
      if (!self->selecting_ && row) self->makeCurrent(GTK_WIDGET(row));
    });
    // Up and Down move between the rows, wherever the focus is in the list.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect(keys, "key-pressed", +[](GtkEventControllerKey*, guint key, guint, GdkModifierType state, gpointer data) -> gboolean {
      if (state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK)) return FALSE;
      int step = key == GDK_KEY_Up || key == GDK_KEY_KP_Up ? -1 : key == GDK_KEY_Down || key == GDK_KEY_KP_Down ? 1 : 0;
      return step != 0 && static_cast<TableAdapter*>(data)->step(step);
    });
    // The viewport does not follow the focus (rows come and go): a Tab that landed on a control in the list brings
    // it onto the page itself. By the key's release the focus has moved.
    connect(keys, "key-released", +[](GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer data) {
      if (key == GDK_KEY_Tab || key == GDK_KEY_ISO_Left_Tab || key == GDK_KEY_KP_Tab)
        static_cast<TableAdapter*>(data)->revealFocusSoon();
    });
    gtk_widget_add_controller(list_, keys);
    // Tab came into the list: on a row standing in for a row too far to be made, it goes on to that row once GTK is
    // done moving the focus (the window tells it, watchWindowKeys()).
    GtkEventController* entering = gtk_event_controller_focus_new();
    connect(entering, "enter", [](GtkEventControllerFocus*, gpointer data) {
      auto* self = static_cast<TableAdapter*>(data);
      auto wanted = self->wantedEntry();
      if (!self->tabbing_ || !wanted || self->rowOf(*wanted) || self->bringing_) return;
      // The row standing in becomes the current one meanwhile, as any row the focus is in.
      self->bringing_ = wanted;
    });
    gtk_widget_add_controller(list_, entering);
    connect(list_, "map", [](GtkWidget*, gpointer data) { static_cast<TableAdapter*>(data)->watchWindowKeys(); });
    // A press makes its row the current one before the control under it takes the focus (only the current row's
    // controls can).
    GtkGesture* press = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
    connect(press, "pressed", [](GtkGestureClick*, int, double x, double y, gpointer data) {
      auto* self = static_cast<TableAdapter*>(data);
      GtkWidget* hit = gtk_widget_pick(self->list_, x, y, GTK_PICK_DEFAULT);
      if (GtkWidget* row = hit ? gtk_widget_get_ancestor(hit, GTK_TYPE_LIST_BOX_ROW) : nullptr) self->makeCurrent(row);
    });
    gtk_widget_add_controller(list_, GTK_EVENT_CONTROLLER(press));
    connect(list_, "row-activated", [](GtkListBox*, GtkListBoxRow* row, gpointer data) {
      auto* self = static_cast<TableAdapter*>(data);
      int index = gtk_list_box_row_get_index(row);
      auto table = self->viewAs<TableView>();
      if (!table || index < 0 || static_cast<size_t>(index) >= self->shown_.size()) return;
      if (isHeader(self->shown_[index]) || !receivesTouches(*table)) return;
      table->tapRow(self->shown_[index]);
    });

    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(scrolled);
    // A person's scroll: the table's offset follows, and the rows that came on screen are made.
    connect(adjustment, "value-changed", [](GtkAdjustment* a, gpointer data) {
      auto* self = static_cast<TableAdapter*>(data);
      if (self->settingValue_) return;
      auto table = self->viewAs<TableView>();
      if (!table) return;
      double value = gtk_adjustment_get_value(a);
      self->holdPlace(value, value > 0 && value >= gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a) - 0.5);
      double y = self->kitOffsetFor(value);
      self->appliedKitY_ = y;
      if (std::abs(table->contentOffset().y - y) > 0.5) table->setContentOffset({table->contentOffset().x, y});
      self->refreshSoon();
    });
    // The page or the content was laid out anew: the rows on the page may have changed. GTK's own layout, not a
    // change of the table, so the list catches up by itself.
    connect(adjustment, "changed", [](GtkAdjustment* a, gpointer data) {
      auto* self = static_cast<TableAdapter*>(data);
      double page = gtk_adjustment_get_page_size(a), upper = gtk_adjustment_get_upper(a);
      if (page == self->laidOutPage_ && upper == self->laidOutUpper_) return;
      self->laidOutPage_ = page;
      self->laidOutUpper_ = upper;
      self->refreshSoon();
    });
  }
  ~TableAdapter() override {
    if (refresh_) g_source_remove(refresh_);
    if (tabbed_) g_source_remove(tabbed_);
    if (GtkWidget* window = windowKeys_ ? gtk_event_controller_get_widget(windowKeys_) : nullptr)
      gtk_widget_remove_controller(window, windowKeys_);
    if (revealTick_) gtk_widget_remove_tick_callback(list_, revealTick_);
    if (focusTick_) gtk_widget_remove_tick_callback(list_, focusTick_);
  }

 private:
  // The list is what a screen reader enters and reads by the table's name; the area scrolling it is only a frame.
  GtkWidget* accessibleWidget() const override { return list_; }

  // Brings the list up to date on the next idle turn (not inside GTK's signal emission).
  void refreshSoon() {
    if (refresh_) return;
    refresh_ = g_idle_add_once(
        [](gpointer data) {
          auto* self = static_cast<TableAdapter*>(data);
          self->refresh_ = 0;
          if (auto table = self->viewAs<TableView>()) self->updateContent(*table);
        },
        this);
  }

  void updateContent(View& view) override {
    auto& table = static_cast<TableView&>(view);
    // The control with the focus, held so it can be given back should the list be remade under it.
    GtkWidget* focus = focusInList();
    auto held = focus ? GObjectRef<GtkWidget>::take(focus) : GObjectRef<GtkWidget>();
    std::optional<Entry> focused = focus ? entryOf(focus) : std::nullopt;
    if (!table.rowsShownByDisplay()) table.setRowsShownByDisplay(true);
    if (table.reloadCount() != reloads_) {
      reloads_ = table.reloadCount();
      rowHeights_.clear();
      headerHeights_.clear();
      anchor_.reset();
      atEnd_ = false;
    }
    listEntries(table);
    measureShown();
    placeEntries();
    preferred_ = preferredEntry(table);
    layOut(table, focused);
    markSelection(table);
    markRows(focused);
    if (held) keepFocus(held.get(), focused);
    followPage(focused);
    askHeight();
  }

  // What the table asks of its window: its rows down to the end of the open form (the row holding fields, its
  // primary button last), not the rows after it, which scroll into view; without one, every row. Never more than
  // maxNaturalHeightPx.
  void askHeight() {
    double bottom = maxNaturalHeightPx;
    auto first = shown_.empty() ? entries_.end() : std::lower_bound(entries_.begin(), entries_.end(), shown_.front());
    // From the first row made down: rows laid out at their heights, new ones at the heights the list will give them
    // (their least, for its width).
    double y = first != entries_.end() ? tops_[static_cast<size_t>(first - entries_.begin())] : 0;
    int width = gtk_widget_get_width(list_) > 0 ? gtk_widget_get_width(list_) : -1;
    for (size_t i = 0; i < rows_.size(); ++i) {
      int height = heightInList(rows_[i]);
      bool laidOut = height > 0;
      if (!laidOut) gtk_widget_measure(rows_[i], GTK_ORIENTATION_VERTICAL, width, &height, nullptr, nullptr, nullptr);
      y += height;
      if (isHeader(shown_[i]) || !holdsControl(rows_[i], true)) continue;
      // Once laid out, exactly where it ends (the list's frame included).
      graphene_rect_t bounds;
      if (laidOut && gtk_widget_compute_bounds(rows_[i], column_, &bounds)) y = bounds.origin.y + bounds.size.height;
      bottom = std::min(bottom, y);
      break;
    }
    int height = static_cast<int>(std::ceil(bottom));
    if (height == askedHeight_) return;
    askedHeight_ = height;
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(widget()), height);
  }

  // Every header and row of the table, in order.
  void listEntries(TableView& table) {
    entries_.clear();
    int sections = table.numberOfSections();
    rowHeights_.resize(static_cast<size_t>(std::max(0, sections)));
    headerHeights_.resize(static_cast<size_t>(std::max(0, sections)), 0);
    for (int s = 0; s < sections; ++s) {
      if (table.headerView(s)) entries_.push_back({s, -1});
      int rows = table.numberOfRows(s);
      rowHeights_[s].resize(static_cast<size_t>(std::max(0, rows)), 0);
      for (int r = 0; r < rows; ++r) entries_.push_back({s, r});
    }
  }

  // Where each entry starts: measured heights where known, else the rows' average (or an estimate).
  void placeEntries() {
    int rowEstimate = measuredRows_ > 0 ? static_cast<int>(measuredRowPx_ / measuredRows_) : estimatedRowPx;
    tops_.assign(entries_.size() + 1, 0);
    for (size_t i = 0; i < entries_.size(); ++i) {
      const auto& e = entries_[i];
      int h = isHeader(e) ? headerHeights_[e.section] : rowHeights_[e.section][e.row];
      if (h <= 0) h = isHeader(e) ? estimatedHeaderPx : rowEstimate;
      tops_[i + 1] = tops_[i] + h;
    }
  }

  // The heights the shown rows and headers were given at the last layout.
  void measureShown() {
    for (size_t i = 0; i < shown_.size() && i < rows_.size(); ++i) {
      int h = heightInList(rows_[i]);
      if (h <= 0) continue;
      const auto& e = shown_[i];
      if (e.section < 0 || static_cast<size_t>(e.section) >= rowHeights_.size()) continue;
      if (isHeader(e)) {
        headerHeights_[e.section] = h;
      } else if (static_cast<size_t>(e.row) < rowHeights_[e.section].size()) {
        int& known = rowHeights_[e.section][e.row];
        if (known == 0) ++measuredRows_;
        measuredRowPx_ += h - known;
        known = h;
      }
    }
  }

  // Shows the entries on the page: where the kit scrolled the table, else where the list was scrolled to, held at
  // the same entry (or at the end) while the heights above it go from estimated to measured.
  void layOut(TableView& table, const std::optional<Entry>& focused) {
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget()));
    double page = gtk_adjustment_get_page_size(adjustment);
    if (page <= 1) page = unallocatedPagePx;
    double total = tops_.back();
    // The list's own frame adds to the content: the end is the laid-out one when that lies further.
    double end = std::max(0.0, std::max(total, gtk_adjustment_get_upper(adjustment)) - page);
    double top = gtk_adjustment_get_value(adjustment);
    double kitY = table.contentOffset().y;
    if (appliedKitY_ && std::abs(*appliedKitY_ - kitY) > 0.5) {
      top = gtkOffsetFor(table, kitY, end);
      atEnd_ = top > 0 && top >= end - 0.5;
    } else if (atEnd_) {
      top = end;
    } else if (anchor_ && anchor_->index < entries_.size()) {
      top = tops_[anchor_->index] + anchor_->delta;
    }
    appliedKitY_ = kitY;
    top = std::clamp(top, 0.0, end);
    holdPlace(top, atEnd_);

    // The entries meeting the page and its margins.
    auto first = std::upper_bound(tops_.begin(), tops_.end() - 1, top - marginPx) - tops_.begin();
    size_t from = static_cast<size_t>(std::max<std::ptrdiff_t>(0, first - 1));
    size_t to = from;
    while (to < entries_.size() && tops_[to] < top + page + marginPx && to - from < maxShownEntries) ++to;
    // The entry holding the focus stays made however far it scrolled, so its control keeps the focus; so does the
    // row the keyboard enters the list on while no row was used, so that Tab finds it there.
    for (const auto& kept : {focused, current_ ? std::nullopt : preferred_}) {
      auto at = kept ? indexOf(*kept) : std::nullopt;
      if (!at) continue;
      size_t index = *at;
      size_t newFrom = std::min(from, index), newTo = std::max(to, index + 1);
      if (newTo - newFrom <= maxShownEntries) from = newFrom, to = newTo;
    }
    std::vector<Entry> wanted(entries_.begin() + static_cast<std::ptrdiff_t>(from),
                              entries_.begin() + static_cast<std::ptrdiff_t>(to));

    // Rows that left the page give their cells back first, so the rows that came in can take them.
    for (const auto& ip : table.indexPathsForVisibleRows())
      if (!std::binary_search(wanted.begin(), wanted.end(), ip)) table.displayDidHideRow(ip);
    std::vector<std::shared_ptr<View>> views;
    std::vector<Entry> paths;
    for (const auto& e : wanted) {
      auto v = isHeader(e) ? table.headerView(e.section) : std::shared_ptr<View>(table.displayWillShowRow(e));
      if (!v) continue;
      views.push_back(std::move(v));
      paths.push_back(e);
    }
    bool changed = reconcile(children_, views);
    if (changed || paths != shown_) relist(table, paths);

    gtk_widget_set_size_request(above_, -1, static_cast<int>(tops_[from]));
    gtk_widget_set_size_request(below_, -1, static_cast<int>(total - tops_[to]));
    if (std::abs(gtk_adjustment_get_value(adjustment) - top) > 0.5) scrollTo(adjustment, top, total);
  }

  // Keeps the list at the entry `value` falls in (and as far into it), or at the end.
  void holdPlace(double value, bool atEnd) {
    atEnd_ = atEnd;
    if (entries_.empty()) {
      anchor_.reset();
      return;
    }
    size_t i = static_cast<size_t>(std::upper_bound(tops_.begin(), tops_.end() - 1, value) - tops_.begin());
    i = std::min(entries_.size() - 1, i > 0 ? i - 1 : 0);
    anchor_ = Anchor{i, value - tops_[i]};
  }

  // Moves the list to `value`, even before the spacers just set were laid out.
  void scrollTo(GtkAdjustment* adjustment, double value, double total) {
    settingValue_ = true;
    if (gtk_adjustment_get_upper(adjustment) < total)
      gtk_adjustment_configure(adjustment, value, 0, total, gtk_adjustment_get_step_increment(adjustment),
                               gtk_adjustment_get_page_increment(adjustment), gtk_adjustment_get_page_size(adjustment));
    else
      gtk_adjustment_set_value(adjustment, value);
    settingValue_ = false;
  }

  // Where the kit's content offset `kitY` lies in the list: at the same point of the same entry (the ends at the
  // ends, as the two measure rows differently).
  double gtkOffsetFor(TableView& table, double kitY, double end) {
    double kitEnd = std::max(0.0, table.contentSize().height - table.visibleSize().height);
    if (kitY <= 0) return 0;
    if (kitY >= kitEnd - 0.5) return end;
    for (size_t i = 0; i < entries_.size(); ++i) {
      auto rect = kitRect(table, entries_[i]);
      if (!rect || rect->maxY() <= kitY) continue;
      double within = rect->height() > 0 ? std::clamp((kitY - rect->minY()) / rect->height(), 0.0, 1.0) : 0;
      return tops_[i] + within * (tops_[i + 1] - tops_[i]);
    }
    return end;
  }

  // The kit's content offset for the list scrolled to `value`.
  double kitOffsetFor(double value) {
    auto table = viewAs<TableView>();
    if (!table || entries_.empty()) return 0;
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget()));
    double kitEnd = std::max(0.0, table->contentSize().height - table->visibleSize().height);
    if (value <= 0) return 0;
    if (value >= gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment) - 0.5) return kitEnd;
    size_t i = static_cast<size_t>(std::upper_bound(tops_.begin(), tops_.end() - 1, value) - tops_.begin());
    i = std::min(entries_.size() - 1, i > 0 ? i - 1 : 0);
    auto rect = kitRect(*table, entries_[i]);
    if (!rect) return 0;
    double h = tops_[i + 1] - tops_[i];
    double within = h > 0 ? std::clamp((value - tops_[i]) / h, 0.0, 1.0) : 0;
    return std::clamp(rect->minY() + within * rect->height(), 0.0, kitEnd);
  }

  static std::optional<Rect> kitRect(TableView& table, const Entry& e) {
    if (!isHeader(e)) return table.rectForRow(e);
    auto header = table.headerView(e.section);
    return header ? std::optional<Rect>(header->frame()) : std::nullopt;
  }

  // Brings the list's rows in line with the children. A row still showing its entry by the same child stays as it
  // is (a control in it keeps the focus); the other rows go, a row whose cell went to another entry too (a focus in it
  // would be left on a row the person never visited), and the new children get rows of their own. The entries are in
  // order on both sides, so the rows kept are too.
  void relist(const TableView& table, const std::vector<Entry>& paths) {
    GtkListBox* list = GTK_LIST_BOX(list_);
    std::vector<GtkWidget*> kept(children_.size(), nullptr);
    for (size_t i = 0; i < rows_.size(); ++i) {
      GtkWidget* row = rows_[i];
      GtkWidget* child = gtk_list_box_row_get_child(GTK_LIST_BOX_ROW(row));
      auto at = static_cast<size_t>(std::lower_bound(paths.begin(), paths.end(), shown_[i]) - paths.begin());
      if (child && at < paths.size() && paths[at] == shown_[i] && children_[at]->widget() == child) {
        kept[at] = row;
      } else {
        if (child) gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), nullptr);
        gtk_list_box_remove(list, row);
      }
    }
    rows_.clear();
    for (size_t i = 0; i < children_.size(); ++i) {
      GtkWidget* r = kept[i];
      if (!r) {
        r = gtk_list_box_row_new();
        detach(children_[i]->widget());
        gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(r), children_[i]->widget());
        gtk_list_box_insert(list, r, static_cast<int>(i));
      }
      gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(r), !isHeader(paths[i]) && table.allowsSelection());
      rows_.push_back(r);
    }
    shown_ = paths;
  }

  // The widget in the list that has the focus, if one does.
  GtkWidget* focusInList() const {
    GtkRoot* root = gtk_widget_get_root(list_);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    return focus && gtk_widget_is_ancestor(focus, list_) ? focus : nullptr;
  }

  // The entry of the row `w` is in.
  std::optional<Entry> entryOf(GtkWidget* w) const {
    GtkWidget* row = w ? gtk_widget_get_ancestor(w, GTK_TYPE_LIST_BOX_ROW) : nullptr;
    auto it = std::find(rows_.begin(), rows_.end(), row);
    if (!row || it == rows_.end()) return std::nullopt;
    return shown_[static_cast<size_t>(it - rows_.begin())];
  }

  GtkWidget* rowOf(const Entry& e) const {
    auto it = std::find(shown_.begin(), shown_.end(), e);
    return it == shown_.end() ? nullptr : rows_[static_cast<size_t>(it - shown_.begin())];
  }

  // A row a person can be on: one that is itself a stop, or one holding a control.
  bool canBeCurrent(size_t i) const {
    return !isHeader(shown_[i]) && (isStop(i) || holdsControl(rows_[i], false));
  }

  // A row the focus stops on itself: activating it does something, it has something to read and no field.
  bool isStop(size_t i) const {
    if (isHeader(shown_[i]) || !gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(rows_[i]))) return false;
    auto v = i < children_.size() ? children_[i]->view() : nullptr;
    return v && shownText(*v) && !holdsControl(rows_[i], true);
  }

  // The row the table's delegate has the keyboard enter on, while none was used.
  std::optional<Entry> preferredEntry(TableView& table) const {
    auto delegate = table.delegate();
    auto preferred = delegate ? delegate->indexPathForPreferredFocusedView(table) : std::nullopt;
    if (!preferred || !std::binary_search(entries_.begin(), entries_.end(), *preferred)) return std::nullopt;
    return preferred;
  }

  // Which row is current, and what each row offers the keyboard and assistive tools.
  void markRows(const std::optional<Entry>& focused) {
    if (focused && rowOf(*focused)) current_ = focused;
    if (current_) {
      auto it = std::find(shown_.begin(), shown_.end(), *current_);
      if (it == shown_.end() || !canBeCurrent(static_cast<size_t>(it - shown_.begin()))) current_.reset();
    }
    auto entered = enteredAt();
    for (size_t i = 0; i < rows_.size(); ++i) {
      GtkWidget* row = rows_[i];
      bool current = entered == i;
      gtk_widget_set_can_focus(row, current);
      gtk_widget_set_focusable(row, current && isStop(i));
      gtk_list_box_row_set_selectable(GTK_LIST_BOX_ROW(row), canBeCurrent(i));
      if (isHeader(shown_[i])) {
        // A heading is read by its text (its view names the row); one with nothing to read is left out.
        auto v = i < children_.size() ? children_[i]->view() : nullptr;
        if (v && shownText(*v))
          gtk_accessible_reset_state(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_STATE_HIDDEN);
        else
          gtk_accessible_update_state(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
      }
    }
    GtkWidget* current = entered ? rows_[*entered] : nullptr;
    if (current != GTK_WIDGET(gtk_list_box_get_selected_row(GTK_LIST_BOX(list_)))) {
      selecting_ = true;
      if (current)
        gtk_list_box_select_row(GTK_LIST_BOX(list_), GTK_LIST_BOX_ROW(current));
      else
        gtk_list_box_unselect_all(GTK_LIST_BOX(list_));
      selecting_ = false;
    }
  }

  // The row the keyboard enters the list on, where it was told: the one last used, else the delegate's.
  std::optional<Entry> wantedEntry() const { return current_ ? current_ : preferred_; }

  // The made row the keyboard enters the list on: the wanted one; while that lies too far from the page to be made,
  // the made row nearest to it that a person can be on, which passes Tab on to it (bringWanted()). Else the open form
  // (the row with fields), else the first row a person can be on.
  std::optional<size_t> enteredAt() const {
    if (auto wanted = wantedEntry(); wanted && !rowOf(*wanted)) {
      std::optional<size_t> nearest;
      for (size_t i = 0; i < rows_.size(); ++i)
        if (canBeCurrent(i) && (shown_[i] < *wanted || !nearest)) nearest = i;
      return nearest;
    } else if (wanted) {
      size_t i = static_cast<size_t>(std::find(shown_.begin(), shown_.end(), *wanted) - shown_.begin());
      if (canBeCurrent(i)) return i;
    }
    for (int pass = 0; pass < 2; ++pass)
      for (size_t i = 0; i < rows_.size(); ++i)
        if (canBeCurrent(i) && (pass == 1 || holdsControl(rows_[i], true))) return i;
    return std::nullopt;
  }

  // Tab came into the list on a row standing in for the wanted one, which was too far to be made: the list goes to
  // the wanted row, whose control takes the focus.
  void bringWanted() {
    auto table = viewAs<TableView>();
    auto wanted = std::exchange(bringing_, std::nullopt);
    if (!table || !wanted || rowOf(*wanted) || !focusInList()) return;
    auto at = indexOf(*wanted);
    if (!at) return;
    // As a person's scroll to it: the table's offset follows, and the rows there are made now.
    goTo(*table, tops_[*at]);
    // The row standing in still holds the focus, so it was kept current: the wanted row takes over.
    if (GtkWidget* row = rowOf(*wanted)) {
      makeCurrent(row);
      enter(row);
      revealFocusSoon();
    }
  }

  // Notes each Tab (or Up or Down) the window takes, before GTK moves the focus by it: the keyboard coming into the
  // list meanwhile comes by a key, and enters it as Tab does. Follows the window's focus once it has moved.
  void watchWindowKeys() {
    GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(list_));
    GtkWidget* watched = windowKeys_ ? gtk_event_controller_get_widget(windowKeys_) : nullptr;
    if (!window || window == watched) return;
    if (watched) {
      gtk_widget_remove_controller(watched, windowKeys_);
      disconnect(watched);
    }
    // Told once the window's focus has moved (the toolkit done with the move, so the focus may move on from there):
    // the keyboard does not rest on a row standing in for the wanted one, nor on the scrolled area itself (Up or Down
    // from a control before the list, which the toolkit moves to a row only when that row is itself a stop, or a focus
    // the toolkit moved up from a control taken out of the list), which has nothing to read and draws no focus: it
    // goes on into the list as Tab enters it. A focus moved anywhere but where the list placed it is the person's.
    connect(window, "notify::focus-widget", +[](GObject*, GParamSpec*, gpointer data) {
      auto* self = static_cast<TableAdapter*>(data);
      GtkRoot* root = gtk_widget_get_root(self->list_);
      GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
      if (focus != self->placedFocus_.get()) self->placedFocus_ = GObjectRef<GtkWidget>();
      if (focus == self->widget()) self->enterAsTab();
      if (self->bringing_) self->bringWanted();
    });
    windowKeys_ = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(windowKeys_, GTK_PHASE_CAPTURE);
    connect(
        windowKeys_, "key-pressed",
        +[](GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer data) -> gboolean {
          auto* self = static_cast<TableAdapter*>(data);
          if (!entersByKey(key)) return FALSE;
          self->tabbing_ = true;
          if (!self->tabbed_)
            self->tabbed_ = g_idle_add_once(
                [](gpointer data) {
                  auto* self = static_cast<TableAdapter*>(data);
                  self->tabbed_ = 0;
                  self->tabbing_ = false;
                },
                self);
          return FALSE;
        });
    gtk_widget_add_controller(window, windowKeys_);
  }

  // Gives the focus back to `focus` when remaking the list took it, else to the row it was in.
  void keepFocus(GtkWidget* focus, const std::optional<Entry>& entry) {
    GtkRoot* root = gtk_widget_get_root(list_);
    if (!root) return;
    if (gtk_root_get_focus(root) == focus) {
      // Taken out of the list with its row (too far from the page to stay made, or made anew), or gone with its cell
      // to another row: GTK names it the focus until its next frame.
      if (!gtk_widget_is_ancestor(focus, list_) || entryOf(focus) != entry) focusOnPageSoon(focus, entry);
      return;
    }
    GtkWidget* now = gtk_root_get_focus(root);
    if (now && now != GTK_WIDGET(root) && !gtk_widget_is_ancestor(list_, now) && now != list_) return;  // moved on
    if (gtk_widget_is_ancestor(focus, list_) && gtk_widget_grab_focus(focus)) return;
    if (GtkWidget* row = entry ? rowOf(*entry) : nullptr) enter(row);
  }

  // The focus went with its row. On its next frame GTK moves it on along the window's focus chain, into the list at
  // its current row among those made for the page the list was last laid out for, and the window scrolls that row
  // into sight: back from where the list went meanwhile, as when a person's drag of its scroll bar goes on. Instead, in
  // that frame, with its scroll taken in and before the window looks at the focus, the list catches up and the focus
  // goes to a row on the page.
  void focusOnPageSoon(GtkWidget* removed, const std::optional<Entry>& entry) {
    removedFocus_ = GObjectRef<GtkWidget>::take(removed);
    removedEntry_ = entry;
    if (focusTick_) return;
    focusTick_ = gtk_widget_add_tick_callback(
        list_,
        +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
          auto* self = static_cast<TableAdapter*>(data);
          self->focusTick_ = 0;
          auto removed = std::move(self->removedFocus_);
          auto entry = std::exchange(self->removedEntry_, std::nullopt);
          GtkRoot* root = gtk_widget_get_root(self->list_);
          if (!root) return G_SOURCE_REMOVE;
          // Placed meanwhile: by the person, or by the window, which may already have moved it on along its focus
          // chain to the list's current row, wherever that lies. A row off the page is no place for it, nor, for the
          // focus the list placed itself, one the page does not show whole.
          auto placed = [&] {
            GtkWidget* now = gtk_root_get_focus(root);
            auto at = now && gtk_widget_is_ancestor(now, self->list_) ? self->entryOf(now) : std::nullopt;
            if (now == removed.get() && (!at || (entry && at != entry))) return false;  // out, or in another row
            return !at || self->onPage(*at, now == self->placedFocus_.get());
          };
          if (placed()) return G_SOURCE_REMOVE;
          if (self->refresh_) {
            g_source_remove(std::exchange(self->refresh_, 0));
            if (auto table = self->viewAs<TableView>()) self->updateContent(*table);
          }
          if (!placed()) self->focusOnPage(root, entry);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  // Puts the focus on the row of `entry` while it is on the page, else on the row a person can be on that lies whole
  // on the page nearest its middle (where it stays as the rows above get their measured heights); with none, into the
  // list as Tab enters it.
  void focusOnPage(GtkRoot* root, const std::optional<Entry>& entry) {
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget()));
    double top = gtk_adjustment_get_value(adjustment), page = gtk_adjustment_get_page_size(adjustment);
    GtkWidget* chosen = nullptr;
    double distance = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
      auto at = indexOf(shown_[i]);
      if (!at || !canBeCurrent(i)) continue;
      size_t k = *at;
      bool held = entry && shown_[i] == *entry;
      if (!onPage(shown_[i], !held)) continue;
      double d = held ? -1 : std::abs((tops_[k] + tops_[k + 1] - page) / 2 - top);
      if (!chosen || d < distance) chosen = rows_[i], distance = d;
    }
    GtkWidget* before = gtk_root_get_focus(root);
    if (chosen) {
      makeCurrent(chosen);
      enter(chosen);
    }
    if (gtk_root_get_focus(root) == before) enterAsTab();
    GtkWidget* now = gtk_root_get_focus(root);
    placedFocus_ =
        now && gtk_widget_is_ancestor(now, list_) ? GObjectRef<GtkWidget>::take(now) : GObjectRef<GtkWidget>();
  }

  // The focus the list placed on a row on the page while a person scrolls it keeps to the page as the scroll goes on
  // (on the page nearest its middle, once the scroll has left it), until the person moves it (watchWindowKeys()).
  void followPage(const std::optional<Entry>& focused) {
    if (placedFocus_ && focused && !onPage(*focused, true)) focusOnPageSoon(placedFocus_.get(), std::nullopt);
  }

  // Whether the list, where it is scrolled, places `entry` on the page: wholly, or in part.
  bool onPage(const Entry& entry, bool whole) const {
    auto k = indexOf(entry);
    if (!k) return false;
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget()));
    double top = gtk_adjustment_get_value(adjustment), bottom = top + gtk_adjustment_get_page_size(adjustment);
    return whole ? tops_[*k] >= top && tops_[*k + 1] <= bottom : tops_[*k + 1] > top && tops_[*k] < bottom;
  }

  // Puts the focus on the row, or on its first control when the row is not a stop itself.
  void enter(GtkWidget* row) {
    if (gtk_widget_get_focusable(row) && gtk_widget_grab_focus(row)) return;
    gtk_widget_child_focus(row, GTK_DIR_TAB_FORWARD);
  }

  // Makes `row` the current one (when a person can be on it): the only row Tab goes into.
  void makeCurrent(GtkWidget* row) {
    auto entry = entryOf(row);
    if (!entry || (current_ && *current_ == *entry)) return;
    auto it = std::find(rows_.begin(), rows_.end(), row);
    if (!canBeCurrent(static_cast<size_t>(it - rows_.begin()))) return;
    current_ = entry;
    markRows(std::nullopt);
  }

  // Up or Down: the focus goes to the next row a person can be on, shown on the page.
  bool step(int direction) {
    // Not for a pop-up of a control in a row (a drop-down's list), whose keys pass through here too.
    GtkRoot* root = gtk_widget_get_root(list_);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    if (focus && gtk_widget_get_native(focus) != gtk_widget_get_native(list_)) return false;
    auto entered = enteredAt();
    if (!entered) return false;
    if (stepFrom(*entered, direction)) return true;
    // The rows made end here, the list does not: the row the keyboard is on was kept made away from the page (a
    // person scrolled the list away from it). The list goes to the next row, as a person's scroll to it would.
    auto table = viewAs<TableView>();
    auto k = table ? indexOf(shown_[*entered]) : std::nullopt;
    if (!k) return true;
    auto next = static_cast<std::ptrdiff_t>(*k) + direction;
    while (next >= 0 && next < static_cast<std::ptrdiff_t>(entries_.size()) && isHeader(entries_[next]))
      next += direction;
    if (next < 0 || next >= static_cast<std::ptrdiff_t>(entries_.size())) return true;  // at an end: the focus stays
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget()));
    size_t at = static_cast<size_t>(next);
    goTo(*table, direction > 0 ? std::max(0.0, tops_[at + 1] - gtk_adjustment_get_page_size(adjustment)) : tops_[at]);
    // The rows made now reach past the row the keyboard is on (which stays made, next to the page).
    if (auto again = enteredAt()) stepFrom(*again, direction);
    return true;
  }

  // Moves the keyboard from the made row `from` to the next made row a person can be on, shown on the page; false
  // when there is none among the rows made.
  bool stepFrom(size_t from, int direction) {
    for (auto i = static_cast<std::ptrdiff_t>(from) + direction;
         i >= 0 && i < static_cast<std::ptrdiff_t>(rows_.size()); i += direction) {
      if (!canBeCurrent(static_cast<size_t>(i))) continue;
      GtkWidget* row = rows_[static_cast<size_t>(i)];
      makeCurrent(row);
      enter(row);
      reveal(row);
      return true;
    }
    return false;
  }

  // Scrolls the list to `value` as a person's scroll does (the table's offset follows), and makes the rows there now.
  void goTo(TableView& table, double value) {
    scrollTo(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget())), value, tops_.back());
    holdPlace(value, false);
    appliedKitY_ = kitOffsetFor(value);
    table.setContentOffset({table.contentOffset().x, *appliedKitY_});
    updateContent(table);
  }

  // Where `entry` is among every header and row.
  std::optional<size_t> indexOf(const Entry& entry) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), entry);
    if (it == entries_.end() || *it != entry) return std::nullopt;
    return static_cast<size_t>(it - entries_.begin());
  }

  // Puts the keyboard into the list as Tab enters it (a row standing in for the wanted one passes it on), and brings
  // what it lands on into view.
  void enterAsTab() {
    tabbing_ = true;
    bool entered = gtk_widget_child_focus(list_, GTK_DIR_TAB_FORWARD);
    if (!tabbed_) tabbing_ = false;
    if (entered) revealFocusSoon();
  }

  // Brings the focused control onto the page once the list is laid out: the move that gave it the focus may have
  // changed the rows (the current one), so its place is known only after the next frame's layout.
  void revealFocusSoon() {
    revealTicks_ = 0;
    if (revealTick_) return;
    revealTick_ = gtk_widget_add_tick_callback(
        list_,
        +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
          auto* self = static_cast<TableAdapter*>(data);
          if (++self->revealTicks_ < 2) return G_SOURCE_CONTINUE;  // this frame lays the list out
          self->revealTick_ = 0;
          if (GtkWidget* focus = self->focusInList()) self->reveal(fieldOf(focus));
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  // Scrolls the list so the whole row (or control) is on the page (its top, when it is taller than the page). Where
  // the list places its row, not where GTK last laid it out: the rows' heights, measured as they come, move the rows
  // far below the page before the next layout catches up.
  void reveal(GtkWidget* control) {
    GtkWidget* row = GTK_IS_LIST_BOX_ROW(control) ? control : gtk_widget_get_ancestor(control, GTK_TYPE_LIST_BOX_ROW);
    auto entry = row ? entryOf(row) : std::nullopt;
    auto at = entry ? indexOf(*entry) : std::nullopt;
    graphene_rect_t bounds;
    if (!at || !gtk_widget_compute_bounds(control, row, &bounds) || bounds.size.height <= 0) return;
    // The list's own frame lies above its first row.
    graphene_rect_t first;
    double frame = gtk_widget_compute_bounds(rows_.front(), list_, &first) ? first.origin.y : 0;
    double top = tops_[*at] + frame + bounds.origin.y;
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget()));
    gtk_adjustment_set_value(adjustment, scrollShowing(gtk_adjustment_get_value(adjustment),
                                                       gtk_adjustment_get_page_size(adjustment), top,
                                                       top + bounds.size.height));
  }

  void markSelection(const TableView& table) {
    const auto& selected = table.indexPathsForSelectedRows();
    for (size_t i = 0; i < rows_.size() && i < shown_.size(); ++i) {
      if (isHeader(shown_[i])) continue;
      if (std::find(selected.begin(), selected.end(), shown_[i]) != selected.end())
        gtk_widget_add_css_class(rows_[i], "pelora-selected-row");
      else
        gtk_widget_remove_css_class(rows_[i], "pelora-selected-row");
    }
  }

  GtkWidget* column_;  // the spacers and the list, owned by the scrolled window
  GtkWidget* above_;
  GtkWidget* list_;
  GtkWidget* below_;
  AdapterList children_;
  std::vector<Entry> shown_;     // each list row's entry
  std::vector<GtkWidget*> rows_;  // the list's rows (owned by the list)
  std::vector<Entry> entries_;   // every header and row
  std::vector<double> tops_;     // where each entry starts in the list; the last is the content's height
  std::vector<std::vector<int>> rowHeights_;  // measured heights per section and row (0: not yet)
  std::vector<int> headerHeights_;
  long long measuredRowPx_ = 0;
  int measuredRows_ = 0;
  int reloads_ = -1;
  std::optional<double> appliedKitY_;  // the table's offset the list last followed or set
  struct Anchor {
    size_t index;  // the entry at the top of the page
    double delta;  // how far into it the page starts
  };
  std::optional<Anchor> anchor_;
  bool atEnd_ = false;  // scrolled to the end, where it stays as heights change
  bool settingValue_ = false;
  double laidOutPage_ = -1;
  double laidOutUpper_ = -1;
  guint refresh_ = 0;
  std::optional<Entry> bringing_;             // the row a pending bringWanted() brings
  GtkEventController* windowKeys_ = nullptr;  // on the window, held through connect()
  bool tabbing_ = false;                      // while the window handles a Tab
  guint tabbed_ = 0;                          // its end
  int askedHeight_ = maxNaturalHeightPx;  // the natural height the table asks of its window
  std::optional<Entry> current_;    // the row last used, while on the page: the keyboard is on it, or enters on it
  std::optional<Entry> preferred_;  // the row the table's delegate has the keyboard enter on, while none was used
  guint revealTick_ = 0;  // a pending reveal of the focused control
  guint focusTick_ = 0;   // a pending focusOnPage()
  GObjectRef<GtkWidget> removedFocus_;  // the widget that went with its row, named the focus until then (or one
                                        // placedFocus_ that the page left)
  std::optional<Entry> removedEntry_;   // and its entry
  GObjectRef<GtkWidget> placedFocus_;   // the control focusOnPage() gave the focus to, while it keeps it
  int revealTicks_ = 0;
  bool selecting_ = false;        // set while the list's selection follows the current row
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::tableView>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<TableAdapter>(host, view);
}

}  // namespace pelora::platform
