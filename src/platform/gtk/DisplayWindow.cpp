#include "platform/gtk/DisplayWindow.h"

#include <algorithm>
#include <cmath>

#include <webkit/webkit.h>

#include "platform/gtk/GtkMainLoop.h"
#include "platform/gtk/ScreenPlacement.h"
#include "platform/pay/PaymentAuthorizationViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace pelora::platform {

namespace {

// A window in the role assistive tools read it by: an alert (the delete confirmation) is an alert dialog, the wallet
// sheet a dialog, a screen a plain window. The toolkit takes the role only at construction.
GtkWidget* newWindow(const std::shared_ptr<ViewController>& controller) {
  GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_WINDOW;
  if (std::dynamic_pointer_cast<AlertController>(controller))
    role = GTK_ACCESSIBLE_ROLE_ALERT_DIALOG;
  else if (std::dynamic_pointer_cast<PaymentAuthorizationViewController>(controller))
    role = GTK_ACCESSIBLE_ROLE_DIALOG;
  return GTK_WIDGET(g_object_new(GTK_TYPE_WINDOW, "accessible-role", role, nullptr));
}

}  // namespace

std::shared_ptr<ViewController> DisplayWindow::shownController(const std::shared_ptr<ViewController>& controller) {
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(controller)) return nav->topViewController();
  return controller;
}

DisplayWindow::DisplayWindow(AdapterHost& host, const std::shared_ptr<ViewController>& controller, GtkWindow* parent,
                             const std::string& title)
    : host_(host),
      controller_(controller),
      raw_(controller.get()),
      initialTitle_(title),
      window_(GObjectRef<GtkWidget>::take(newWindow(controller))) {
  GtkWindow* w = window();
  gtk_window_set_title(w, title.c_str());
  gtk_window_set_default_size(w, 440, -1);
  header_ = gtk_header_bar_new();
  gtk_window_set_titlebar(w, header_);
  // The bar shows the kit's title; the window's own title (what a window list or a screen reader names) may differ.
  headerTitle_ = gtk_label_new(title.c_str());
  gtk_widget_add_css_class(headerTitle_, "title");
  gtk_label_set_ellipsize(GTK_LABEL(headerTitle_), PANGO_ELLIPSIZE_END);
  gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header_), headerTitle_);
  start_ = barButton(true);
  end_ = barButton(false);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header_), start_);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header_), end_);
  // A presented screen outside a navigation controller draws its own header, if any: no bar above it, nor buttons
  // in it. Where the bar shows, its close button is live: it leaves the screen as Escape does.
  bool ownHeader = parent && !std::dynamic_pointer_cast<NavigationController>(controller);
  gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(header_), !ownHeader);
  if (ownHeader) gtk_widget_set_visible(header_, FALSE);
  if (parent) {
    gtk_window_set_transient_for(w, parent);
    gtk_window_set_modal(w, TRUE);
  }
  // A person closing the window, or pressing Escape, leaves the screen its own way (its Cancel or close); the
  // window goes when the kit dismisses the screen. A root window without a way out ends the loop.
  g_signal_connect(w, "close-request", reinterpret_cast<GCallback>(+[](GtkWindow* window, gpointer data) -> gboolean {
                     if (!static_cast<DisplayWindow*>(data)->escape() && !gtk_window_get_transient_for(window))
                       GtkMainLoop::quit();
                     return TRUE;
                   }),
                   this);
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                       gtk_callback_action_new(
                           [](GtkWidget*, GVariant*, gpointer data) -> gboolean {
                             return static_cast<DisplayWindow*>(data)->escape();
                           },
                           this, nullptr)));
  gtk_widget_add_controller(GTK_WIDGET(w), keys);
  // Every key event comes here before the focused widget and the window's shortcuts get it: the window notes the keys
  // it takes (for the window below, should it close) and stops the rest of a closed window's keys. A press of the
  // pointer or a scroll means the person has taken the content in hand: rows still settling no longer land.
  GtkEventController* allKeys = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(allKeys, GTK_PHASE_CAPTURE);
  g_signal_connect(
      allKeys, "event",
      reinterpret_cast<GCallback>(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer data) -> gboolean {
        auto* self = static_cast<DisplayWindow*>(data);
        GdkEventType type = gdk_event_get_event_type(event);
        if (type == GDK_BUTTON_PRESS || type == GDK_SCROLL || type == GDK_TOUCH_BEGIN) self->leaveRowsToPerson();
        return self->takeKeyEvent(event);
      }),
      this);
  gtk_widget_add_controller(GTK_WIDGET(w), allKeys);
  // GTK drops the focus of a widget turned off: the widget that had it is still known.
  g_signal_connect(w, "notify::focus-widget",
                   reinterpret_cast<GCallback>(+[](GtkWindow* window, GParamSpec*, gpointer data) {
                     if (GtkWidget* focus = gtk_window_get_focus(window))
                       static_cast<DisplayWindow*>(data)->lastFocus_ = GObjectRef<GtkWidget>::take(focus);
                   }),
                   this);
  // Keys held while the keyboard goes to another window are released there: they are no longer this window's.
  g_signal_connect(w, "notify::is-active",
                   reinterpret_cast<GCallback>(+[](GtkWindow* window, GParamSpec*, gpointer data) {
                     if (gtk_window_is_active(window)) return;
                     auto* self = static_cast<DisplayWindow*>(data);
                     self->keys_.down.clear();
                     self->closedKeys_ = {};
                   }),
                   this);
  frame_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_margin_start(frame_, 12);
  gtk_widget_set_margin_end(frame_, 12);
  gtk_widget_set_margin_top(frame_, 12);
  gtk_widget_set_margin_bottom(frame_, 12);
  GtkWidget* focus = nullptr;
  if (auto alert = std::dynamic_pointer_cast<AlertController>(controller)) {
    focus = buildAlertContent(frame_, controller);
    setTitles(alert->title() ? *alert->title() : alert->message().value_or(""), std::string());
    builtOnce_ = true;
  } else if (std::dynamic_pointer_cast<PaymentAuthorizationViewController>(controller)) {
    focus = buildWalletSheetContent(frame_, controller);
    setTitles(walletSheetTitle, std::string());
    builtOnce_ = true;
  }
  if (builtOnce_) gtk_window_set_default_size(w, 360, -1);
  // The content scrolls when it is taller than a small laptop's screen (768 pixels, less the desktop's bars).
  scroller_ = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller_), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller_), listContentHeight);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller_), frame_);
  layers_ = newLayersWidget();
  gtk_overlay_set_child(GTK_OVERLAY(layers_), scroller_);
  gtk_window_set_child(w, layers_);
  if (focus) {
    gtk_window_set_default_widget(w, focus);
    gtk_window_set_focus(w, focus);
  }
  // Shown by the first fit(), once its content is in and sized: the window manager places a window with the size it
  // has when shown, and keeps its top-left corner as it grows.
}

DisplayWindow::~DisplayWindow() {
  if (focusIdle_) g_source_remove(focusIdle_);
  if (rowsWait_) g_source_remove(rowsWait_);
  if (landingTick_) gtk_widget_remove_tick_callback(window_.get(), landingTick_);
  if (landingIdle_) g_source_remove(landingIdle_);
  if (afterPaint_) g_signal_handler_disconnect(clock_.get(), afterPaint_);
  if (surfaceMapped_) g_signal_handler_disconnect(surface_.get(), surfaceMapped_);
  if (surfaceResized_) g_signal_handler_disconnect(surface_.get(), surfaceResized_);
  content_.reset();
  if (start_) g_signal_handlers_disconnect_matched(start_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  if (end_) g_signal_handlers_disconnect_matched(end_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  g_signal_handlers_disconnect_matched(window(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  gtk_window_destroy(window());
}

GtkWidget* DisplayWindow::barButton(bool atStart) {
  GtkWidget* button = gtk_button_new();
  gtk_widget_set_visible(button, FALSE);  // until the shown controller gives it an item
  g_object_set_data(G_OBJECT(button), "pelora-start", GINT_TO_POINTER(atStart ? 1 : 0));
  g_signal_connect(button, "clicked", reinterpret_cast<GCallback>(+[](GtkButton* b, gpointer data) {
                     auto* self = static_cast<DisplayWindow*>(data);
                     bool start = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "pelora-start")) != 0;
                     if (auto item = (start ? self->startItem_ : self->endItem_).lock()) item->tap();
                   }),
                   this);
  return button;
}

void DisplayWindow::updateBarButton(GtkWidget* button, std::weak_ptr<BarButtonItem>& held,
                                    const std::shared_ptr<BarButtonItem>& item) {
  held = item;
  gtk_widget_set_visible(button, item != nullptr && item->title().has_value());
  if (!item) return;
  gtk_button_set_label(GTK_BUTTON(button), item->title().value_or("").c_str());
  gtk_widget_set_sensitive(button, item->isEnabled());
}

void DisplayWindow::setTitles(const std::string& window, const std::string& bar) {
  const char* shown = gtk_window_get_title(this->window());
  if (!shown || window != shown) gtk_window_set_title(this->window(), window.c_str());
  if (bar != gtk_label_get_text(GTK_LABEL(headerTitle_))) gtk_label_set_text(GTK_LABEL(headerTitle_), bar.c_str());
  gtk_widget_set_visible(headerTitle_, !bar.empty());  // an empty title has nothing to show, nor to read
}

void DisplayWindow::updateHeader(const std::shared_ptr<ViewController>& controller,
                                 const std::shared_ptr<ViewController>& shown) {
  if (shown) {
    auto& item = shown->navigationItem();
    std::string bar = (item.title ? item.title : shown->title()).value_or(initialTitle_);
    setTitles(shown->windowTitle().value_or(bar), bar);
    updateBarButton(start_, startItem_, item.leftBarButtonItem);
    updateBarButton(end_, endItem_, item.rightBarButtonItem);
  }
  auto nav = std::dynamic_pointer_cast<NavigationController>(controller);
  if (!nav) return;
  gtk_widget_set_visible(header_, !nav->isNavigationBarHidden());
  // The bar's colours, as the kit's toolbar customisation sets them: its background (or its bar tint), its title's
  // colour, and on each bar button the item's tint, else the bar's.
  auto bar = nav->navigationBar();
  auto background = bar->backgroundColor() ? bar->backgroundColor() : bar->barTintColor();
  std::string rules;
  if (background) rules += "background: " + cssColor(*background) + "; background-image: none;";
  if (bar->titleTextAttributes().foregroundColor)
    rules += "color: " + cssColor(*bar->titleTextAttributes().foregroundColor) + ";";
  styleWidget(header_, headerStyle_, rules);
  auto tint = [&](const std::weak_ptr<BarButtonItem>& held) {
    auto item = held.lock();
    auto color = item && item->tintColor() ? item->tintColor() : bar->tintColor();
    return color ? "color: " + cssColor(*color) + ";" : std::string();
  };
  styleWidget(start_, startStyle_, tint(startItem_));
  styleWidget(end_, endStyle_, tint(endItem_));
}

void DisplayWindow::styleWidget(GtkWidget* widget, Style& style, const std::string& rules) {
  if (style.provider && rules == style.rules) return;
  style.rules = rules;
  if (!style.provider) {
    style.provider = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(style.provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  std::string sheet = rules.empty() ? std::string() : "* {" + rules + "}";
  gtk_css_provider_load_from_data(style.provider.get(), sheet.c_str(), -1);
}

namespace {
// The longest a held key takes to repeat its press, in milliseconds (desktops' repeat delays are around half a second).
constexpr guint32 heldKeyRepeatsWithin = 2000;
}  // namespace

GObjectRef<GtkWidget> DisplayWindow::focusToReturn() const {
  if (GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window()))) return GObjectRef<GtkWidget>::take(focus);
  // Nothing has the focus: the widget that had it last, when it was turned off since (GTK then drops its focus).
  GtkWidget* last = lastFocus_.get();
  if (last && gtk_widget_get_root(last) == GTK_ROOT(window()) && !gtk_widget_is_sensitive(last))
    return GObjectRef<GtkWidget>::take(last);
  return {};
}

DisplayWindow::KeySequence DisplayWindow::keySequence() const {
  // The later of the two (X server times wrap around), with the keys held in either.
  bool closedLater = closedKeys_.last && (!keys_.last || static_cast<gint32>(*closedKeys_.last - *keys_.last) > 0);
  KeySequence sequence = closedLater ? closedKeys_ : keys_;
  const auto& other = closedLater ? keys_ : closedKeys_;
  sequence.down.insert(other.down.begin(), other.down.end());  // a key held in both: its press here is later
  return sequence;
}

void DisplayWindow::continueKeySequence(KeySequence sequence) { closedKeys_ = std::move(sequence); }

bool DisplayWindow::takeKeyEvent(GdkEvent* event) {
  GdkEventType type = gdk_event_get_event_type(event);
  if (type != GDK_KEY_PRESS && type != GDK_KEY_RELEASE) return false;
  bool press = type == GDK_KEY_PRESS;
  guint key = gdk_key_event_get_keycode(event);
  guint32 time = gdk_event_get_time(event);
  if (continuesClosedSequence(key, time, press)) return true;
  if (press) {
    keys_.down[key] = time;
    keys_.lastPressed = key;
  } else {
    keys_.down.erase(key);
  }
  keys_.last = time;
  return false;
}

bool DisplayWindow::continuesClosedSequence(guint key, guint32 time, bool press) {
  // A button acts on a key's release too (and a held key repeats its press): neither belongs here when the press
  // went to the closed window.
  if (!press) return closedKeys_.down.erase(key) > 0;
  if (auto held = closedKeys_.down.find(key); held != closedKeys_.down.end()) {
    // A held key repeats its press soon. Pressed again after longer, it was let go where this window could not see it
    // (its release went to the closed window, which was gone before it was read): this is a new press.
    if (time - held->second <= heldKeyRepeatsWithin) {
      held->second = time;
      return true;
    }
    closedKeys_.down.erase(held);
  }
  if (closedKeys_.last && closedKeys_.lastPressed == key) {
    int quick = 0;
    g_object_get(gtk_widget_get_settings(window_.get()), "gtk-double-click-time", &quick, nullptr);
    if (time - *closedKeys_.last <= static_cast<guint32>(std::max(quick, 0))) {
      closedKeys_.down[key] = time;  // its release (and repeats) too
      return true;
    }
  }
  // The person went on: the closed window's sequence is over, but for the releases of keys still held.
  closedKeys_.last.reset();
  closedKeys_.lastPressed.reset();
  return false;
}

bool DisplayWindow::escape() {
  auto controller = controller_.lock();
  return controller && controller->performEscape();
}

namespace {

// A field or choice: an entry, a check box or radio button, a drop-down.
bool isInput(GtkAccessibleRole role) {
  switch (role) {
    case GTK_ACCESSIBLE_ROLE_TEXT_BOX:
    case GTK_ACCESSIBLE_ROLE_CHECKBOX:
    case GTK_ACCESSIBLE_ROLE_RADIO:
    case GTK_ACCESSIBLE_ROLE_COMBO_BOX:
      return true;
    default:
      return false;
  }
}

// Anything a person works: an input, a button, a link, a row that is a stop of its own.
bool isControl(GtkAccessibleRole role) {
  switch (role) {
    case GTK_ACCESSIBLE_ROLE_BUTTON:
    case GTK_ACCESSIBLE_ROLE_LINK:
    case GTK_ACCESSIBLE_ROLE_LIST_ITEM:
      return true;
    default:
      return isInput(role);
  }
}

// The first visible, enabled widget that takes the focus in a role `wanted` accepts, depth first.
GtkWidget* firstFocusable(GtkWidget* root, bool (*wanted)(GtkAccessibleRole)) {
  if (!gtk_widget_get_visible(root) || !gtk_widget_get_sensitive(root) || !gtk_widget_get_can_focus(root))
    return nullptr;
  // A web page takes the keyboard itself once it has painted; inside the engine's widget is only its own machinery.
  if (WEBKIT_IS_WEB_VIEW(root)) return nullptr;
  if (wanted(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(root))) &&
      (gtk_widget_get_focusable(root) || GTK_IS_ENTRY(root)))
    return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = firstFocusable(c, wanted)) return found;
  return nullptr;
}

}  // namespace

void DisplayWindow::update() {
  auto controller = controller_.lock();
  if (!controller || builtOnce_) return;
  auto shown = shownController(controller);
  updateHeader(controller, shown);
  auto view = shown ? shown->viewIfLoaded() : nullptr;
  if (!view) {
    content_.reset();
    return;
  }
  if (!content_ || content_->raw() != view.get() || content_->view() != view) {
    content_.reset();
    content_ = host_.makeAdapter(view);
    gtk_widget_set_vexpand(content_->widget(), TRUE);
    gtk_box_append(GTK_BOX(frame_), content_->widget());
    placingFocus_ = true;
    openedOn_.reset();
  }
  fitContent(*view);
  if (placingFocus_) placeOpeningFocus();
  // Again once the display drew what this turn changed: the rows of a list are made after this call.
  if (placingFocus_ && !focusIdle_) {
    focusIdle_ = g_idle_add_once(
        [](gpointer data) {
          auto* self = static_cast<DisplayWindow*>(data);
          self->focusIdle_ = 0;
          self->placeOpeningFocus();
        },
        this);
  }
}

void DisplayWindow::placeOpeningFocus() {
  // A new screen opens on its first field or choice, else on its first control: not on the header's buttons, nor on
  // the scrolled area around the content (which takes the focus while nothing in it can), which has nothing to read.
  // Content that arrives later (the checkout's rows, after its methods loaded) may bring a field, which then takes
  // the focus, until the person moved it.
  if (!placingFocus_ || !content_) return;
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window()));
  if (focus && focus != openedOn_.get() && !GTK_IS_SCROLLED_WINDOW(focus) && !GTK_IS_VIEWPORT(focus)) {
    placingFocus_ = false;  // the person moved it
    return;
  }
  GtkWidget* target = firstFocusable(content_->widget(), isInput);
  if (target)
    placingFocus_ = false;
  else
    target = firstFocusable(content_->widget(), isControl);
  if (!target) return;
  if (target != focus) gtk_window_set_focus(window(), target);
  openedOn_ = GObjectRef<GtkWidget>::take(target);
}

namespace {
bool holdsTable(const View& view) {
  if (view.kind() == ViewKind::tableView) return true;
  for (const auto& child : view.subviews())
    if (child && holdsTable(*child)) return true;
  return false;
}

// Whether `view` holds a table without a row.
bool holdsEmptyTable(View& view) {
  if (view.kind() == ViewKind::tableView) {
    auto& table = static_cast<TableView&>(view);
    for (int s = 0, sections = table.numberOfSections(); s < sections; ++s)
      if (table.numberOfRows(s) > 0) return false;
    return true;
  }
  for (const auto& child : view.subviews())
    if (child && holdsEmptyTable(*child)) return true;
  return false;
}
}  // namespace

void DisplayWindow::fit() {
  workArea_ = workAreaFor(window());
  grow();
  if (!presented_ && !waitingForRows()) present();
  watchRows();
}

bool DisplayWindow::waitingForRows() {
  // The window manager places a window with the size it has when shown, and a list's rows may make it taller: a
  // window that showed before they came would grow (and move) a moment later.
  auto view = !builtOnce_ && content_ ? content_->view() : nullptr;
  if (rowsLate_ || !view || !holdsEmptyTable(*view)) {
    if (rowsWait_) g_source_remove(rowsWait_);
    rowsWait_ = 0;
    return false;
  }
  if (!rowsWait_) {
    rowsWait_ = g_timeout_add_once(
        listRowsWaitMs,
        [](gpointer data) {
          auto* self = static_cast<DisplayWindow*>(data);
          self->rowsWait_ = 0;
          self->rowsLate_ = true;
          self->fit();
        },
        this);
  }
  return true;
}

void DisplayWindow::watchRows() {
  // Called once the content's adapters are up to date: a table that has its rows now has their widgets too. Rows that
  // came in time show with the window; late ones come into it. Either way their first place is decided once, by the
  // same rule, when their layout has settled.
  if (!presented_ || rowsCame_ || !content_) return;
  auto view = content_->view();
  if (!view || !holdsTable(*view) || holdsEmptyTable(*view)) return;
  rowsCame_ = true;
  // A tick asks for the frames that lay them out, which nothing else may paint.
  landingTick_ = gtk_widget_add_tick_callback(
      window_.get(),
      +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        return static_cast<DisplayWindow*>(data)->settleRows() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      this, nullptr);
}

bool DisplayWindow::settleRows() {
  // Their layout takes a few frames: a list catches up with each layout of its rows (measures them, asks for its new
  // height) in the loop's idle time between frames, which frames following closely may put off. So the areas are
  // looked at in a frame only when the loop went idle since the last one (an idle call of the least priority ran),
  // and what they ask for is known once two such looks agree.
  if (!landingIdled_) {
    if (!landingIdle_)
      landingIdle_ = g_idle_add_full(
          G_PRIORITY_LOW,
          [](gpointer data) -> gboolean {
            auto* self = static_cast<DisplayWindow*>(data);
            self->landingIdle_ = 0;
            self->landingIdled_ = true;
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
    return true;
  }
  landingIdled_ = false;
  auto landings = rowsLandings();
  // And the window has the size it asked for: the visible parts are those it shows at.
  bool settled = ++landingLooks_ > 1 && landings == lastLandings_ && gtk_widget_get_height(scroller_) >= fittedHeight_;
  lastLandings_ = std::move(landings);
  if (!settled && landingLooks_ < rowsLandingMostLooks) return true;
  landingTick_ = 0;
  landRows(lastLandings_);
  return false;
}

void DisplayWindow::leaveRowsToPerson() {
  if (!landingTick_) return;
  gtk_widget_remove_tick_callback(window_.get(), landingTick_);
  landingTick_ = 0;
  if (landingIdle_) g_source_remove(landingIdle_);
  landingIdle_ = 0;
  // The focus stays where it is, as does the content: revealFocus() takes it as already seen, not as newly focused.
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window()));
  focused_ = focus ? GObjectRef<GtkWidget>::take(focus) : GObjectRef<GtkWidget>();
  focusPlaces_.clear();
  revealing_ = false;
  placingFocus_ = false;
}

namespace {
// The scrolled areas in `root` (itself, when it is one), not those inside them.
void scrolledAreasIn(GtkWidget* root, std::vector<GtkWidget*>& areas) {
  if (!gtk_widget_get_mapped(root)) return;
  if (GTK_IS_SCROLLED_WINDOW(root)) {
    areas.push_back(root);
    return;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
    scrolledAreasIn(c, areas);
}

// The rows of the lists below `root`, not those inside a row or in a scrolled area of their own.
void listRowsIn(GtkWidget* root, std::vector<GtkWidget*>& rows) {
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (!gtk_widget_get_mapped(c) || GTK_IS_SCROLLED_WINDOW(c)) continue;
    if (GTK_IS_LIST_BOX_ROW(c))
      rows.push_back(c);
    else
      listRowsIn(c, rows);
  }
}

// The last shown widget below `root` (depth first) in a role `wanted` accepts, not counting those inside it.
GtkWidget* lastShown(GtkWidget* root, bool (*wanted)(GtkAccessibleRole)) {
  GtkWidget* last = nullptr;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (!gtk_widget_get_mapped(c)) continue;
    if (wanted(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(c))))
      last = c;
    else if (GtkWidget* inner = lastShown(c, wanted))
      last = inner;
  }
  return last;
}

// The primary control of the open form in `area`'s lists: the last control of the first row holding a field (a form
// ends with its primary button). None where no such row is made.
GtkWidget* formsPrimaryControl(GtkWidget* area) {
  std::vector<GtkWidget*> rows;
  listRowsIn(area, rows);
  for (GtkWidget* row : rows)
    if (lastShown(row, isInput)) return lastShown(row, isControl);
  return nullptr;
}

// The top of the first row of `area`'s lists (scrolled to `value`) that starts from `from` to `to`, where the area
// can scroll to it (`most` at the most): the area scrolled there starts on that row's top edge.
std::optional<double> rowTopWithin(GtkWidget* area, double value, double from, double to, double most) {
  std::vector<GtkWidget*> rows;
  listRowsIn(area, rows);
  std::optional<double> first;
  for (GtkWidget* row : rows) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(row, area, &bounds)) continue;
    double top = value + bounds.origin.y;
    if (top >= from - 0.5 && top <= to + 0.5 && top <= most + 0.5 && (!first || top < *first)) first = top;
  }
  return first;
}

// Where `widget`, inside `area` scrolled to `value`, lies in the area's content; none when it has no place there.
std::optional<std::pair<double, double>> spanIn(GtkWidget* widget, GtkWidget* area, double value) {
  graphene_rect_t bounds;
  if (!widget || !gtk_widget_is_ancestor(widget, area) || !gtk_widget_compute_bounds(widget, area, &bounds))
    return std::nullopt;
  return std::pair{value + bounds.origin.y, value + bounds.origin.y + bounds.size.height};
}
}  // namespace

int DisplayWindow::heightFor(int natural, bool holdsList) const {
  int wanted = std::min(natural, allowedHeight_);
  if (holdsList) wanted = std::max(wanted, std::min(listContentHeight, allowedHeight_));
  return wanted;
}

std::vector<DisplayWindow::Landing> DisplayWindow::rowsLandings() const {
  std::vector<GtkWidget*> areas;
  if (content_) scrolledAreasIn(content_->widget(), areas);
  // How much taller the window would be had its rows come in time (nothing, where they did): each area's visible part
  // would be that much taller.
  int natural = 0;
  gtk_widget_measure(frame_, GTK_ORIENTATION_VERTICAL, contentWidth(), nullptr, &natural, nullptr, nullptr);
  double taller = std::max(0, heightFor(natural, true) - fittedHeight_);
  std::vector<Landing> landings;
  for (GtkWidget* area : areas) {
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(area));
    double value = gtk_adjustment_get_value(adjustment), page = gtk_adjustment_get_page_size(adjustment);
    double lower = gtk_adjustment_get_lower(adjustment), upper = gtk_adjustment_get_upper(adjustment);
    double most = std::max(lower, upper - page);
    double target = lower;
    // Shown whole in time (from the area's top), but not from its top here.
    auto primary = spanIn(formsPrimaryControl(area), area, value);
    if (primary && primary->second <= lower + page + taller + 0.5 && primary->second > lower + page + 0.5)
      target = rowTopWithin(area, value, primary->second - page, primary->first, most).value_or(lower);
    landings.push_back({area, value, page, upper, target});
  }
  return landings;
}

void DisplayWindow::landRows(const std::vector<Landing>& landings) {
  // The opening focus is settled here: a field made later, as the person scrolls to it, does not take it.
  placingFocus_ = false;
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window()));
  // Placed by the window, where the person has not moved it (a field's focus is on the text inside it).
  GtkWidget* opened = openedOn_.get();
  bool placed = focus && opened && (focus == opened || gtk_widget_is_ancestor(focus, opened));
  // A field is seen as its whole box.
  GtkWidget* control = placed ? opened : focus;
  bool focusHidden = false;
  for (const auto& landing : landings) {
    auto span = spanIn(control, landing.area, landing.value);
    bool hidden = span && (span->first < landing.target - 0.5 || span->second > landing.target + landing.page + 0.5);
    if (hidden && !placed) continue;
    focusHidden = focusHidden || hidden;
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(landing.area));
    if (std::abs(landing.target - landing.value) >= 0.5) gtk_adjustment_set_value(adjustment, landing.target);
  }
  if (!focusHidden || !content_) return;
  // The content's first control lies at its top, in sight there; the field the window would have opened on stays
  // out of the person's way until they go to it.
  GtkWidget* first = firstFocusable(content_->widget(), isControl);
  if (first && first != focus) gtk_window_set_focus(window(), first);
  openedOn_ = first ? GObjectRef<GtkWidget>::take(first) : GObjectRef<GtkWidget>();
}

void DisplayWindow::grow() {
  if (!builtOnce_ && content_)
    if (auto view = content_->view()) fitContent(*view);
}

void DisplayWindow::present() {
  presented_ = true;
  // The toolkit gives a window shown without a focus its first control's: the content's is for placeOpeningFocus()
  // to choose (or for a web page to take once it has painted), so it is shown as if its content were not there yet.
  bool unfocused = !gtk_root_get_focus(GTK_ROOT(window()));
  if (unfocused) gtk_widget_set_can_focus(frame_, FALSE);
  gtk_window_present(window());
  if (unfocused) gtk_widget_set_can_focus(frame_, TRUE);
  // After each frame: content drawn or measured in it may ask for more height, and the focus may have moved.
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(window_.get())) {
    clock_ = GObjectRef<GdkFrameClock>::take(clock);
    afterPaint_ = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](gpointer data) { static_cast<DisplayWindow*>(data)->afterFrame(); }),
        this);
  }
  // Where the window manager put it, and as it resizes: within the work area.
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window()))) {
    surface_ = GObjectRef<GdkSurface>::take(surface);
    auto keep = G_CALLBACK(+[](GdkSurface*, GParamSpec*, gpointer data) {
      auto* self = static_cast<DisplayWindow*>(data);
      keepWithin(self->window(), workAreaFor(self->window()), 0);
    });
    surfaceMapped_ = g_signal_connect(surface, "notify::mapped", keep, this);
    surfaceResized_ = g_signal_connect(surface, "notify::height", keep, this);
  }
}

void DisplayWindow::afterFrame() {
  int asked = fittedHeight_;
  grow();
  // The focus comes into sight in the size the window is growing to, not in the one it leaves: a list scrolled to
  // its field in a window still small would stay scrolled once it has room. A window held smaller than it asked
  // (by the window manager) waits a few frames only.
  if (fittedHeight_ != asked) framesAsked_ = 0;
  // Rows being laid out land once, with the focus (landRows()): nothing scrolls them before.
  if (landingTick_) return;
  if (gtk_widget_get_height(scroller_) >= fittedHeight_ || ++framesAsked_ > 3) revealFocus();
}

void DisplayWindow::fitContent(const View& content) {
  const GdkRectangle& area = workArea_;
  // The content's height, with the header's and the window's own border (drawn by the window itself where the
  // desktop draws none), stays within the work area.
  int allowed = listContentHeight;
  if (area.height > 0) {
    int header = 0;
    if (gtk_widget_get_visible(header_))
      gtk_widget_measure(header_, GTK_ORIENTATION_VERTICAL, -1, nullptr, &header, nullptr, nullptr);
    double borderX = 0, borderY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window()), &borderX, &borderY);
    allowed = std::max(1, area.height - header - 2 * static_cast<int>(std::ceil(borderY)));
  }
  if (allowed != allowedHeight_) {
    allowedHeight_ = allowed;
    fittedHeight_ = std::min(fittedHeight_, allowed);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller_), fittedHeight_);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller_), allowed);
  }
  // A shown window does not grow to a scrolled area's natural height, so the area asks for as much of its content
  // as fits (content that arrives or opens later too); beyond that it scrolls. The content's natural height reaches
  // down to its primary control (a table asks for its rows down to its open form), measured at the width the content
  // is given: wrapped texts take their lines. A window holding a table is never less than listContentHeight tall: it
  // makes only the rows it has room for. One that showed before its rows came keeps that height: the rows scroll
  // within it when they come, rather than grow a window already on screen, or leave one sized for no rows half empty
  // (once they are laid out, they land once: see rowsLandings()).
  if (fittedHeight_ >= allowedHeight_) return;
  int natural = 0;
  gtk_widget_measure(frame_, GTK_ORIENTATION_VERTICAL, contentWidth(), nullptr, &natural, nullptr, nullptr);
  bool table = holdsTable(content);
  int wanted = rowsLate_ && table ? std::min(listContentHeight, allowedHeight_) : heightFor(natural, table);
  if (wanted <= fittedHeight_) return;
  // A shown window grows downwards: first it moves up as far as it would reach past the work area.
  if (presented_ && gtk_widget_get_mapped(window_.get()))
    keepWithin(window(), area, wanted - gtk_widget_get_height(scroller_));
  fittedHeight_ = wanted;
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller_), wanted);
}

int DisplayWindow::contentWidth() const {
  if (int laidOut = gtk_widget_get_width(scroller_); laidOut > 0) return laidOut;
  // Not laid out yet: the window's default width, unless its content or its header needs more.
  int width = 0, height = 0;  // the toolkit writes both
  gtk_window_get_default_size(window(), &width, &height);
  for (GtkWidget* part : {layers_, header_}) {
    if (!gtk_widget_get_visible(part)) continue;
    int minimum = 0;
    gtk_widget_measure(part, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
    width = std::max(width, minimum);
  }
  return width;
}

void DisplayWindow::revealFocus() {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window()));
  if (!focus || !gtk_widget_get_mapped(focus)) {
    focused_.reset();
    focusPlaces_.clear();
    revealing_ = false;
    return;
  }
  if (focus != focused_.get()) {
    focused_ = GObjectRef<GtkWidget>::take(focus);
    focusPlaces_.clear();
    revealing_ = true;
  }
  std::vector<FocusPlace> places;
  for (GtkWidget* area = gtk_widget_get_parent(focus); area; area = gtk_widget_get_parent(area)) {
    graphene_rect_t bounds;
    if (!GTK_IS_SCROLLED_WINDOW(area) || !gtk_widget_compute_bounds(focus, area, &bounds)) continue;
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(area));
    places.push_back({area, gtk_adjustment_get_value(adjustment), bounds.origin.y, bounds.origin.y + bounds.size.height,
                      static_cast<double>(gtk_widget_get_height(area))});
  }
  // The control was in sight and moved while no area around it scrolled: the content changed around it.
  bool wasInSight = !focusPlaces_.empty(), scrolled = false, moved = false;
  for (const auto& before : focusPlaces_) {
    wasInSight = wasInSight && before.inSight();
    for (const auto& now : places) {
      if (before.area != now.area) continue;
      scrolled = scrolled || std::abs(before.value - now.value) >= 0.5;
      moved = moved || std::abs(before.top - now.top) >= 0.5 || std::abs(before.bottom - now.bottom) >= 0.5;
    }
  }
  if (wasInSight && moved && !scrolled) revealing_ = true;
  focusPlaces_ = places;
  if (!revealing_) return;
  // The innermost area that does not show it scrolls now; those around it once this has been laid out.
  for (const auto& place : places) {
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(place.area));
    double value = scrollShowing(place.value, place.page, place.value + place.top, place.value + place.bottom);
    value = std::clamp(value, gtk_adjustment_get_lower(adjustment),
                       std::max(gtk_adjustment_get_lower(adjustment),
                                gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment)));
    if (std::abs(value - place.value) >= 0.5) {
      gtk_adjustment_set_value(adjustment, value);
      return;
    }
  }
  revealing_ = false;
}

}  // namespace pelora::platform
