// The checkout's list used from the keyboard after the person moved it with the pointer, followed as a screen reader
// follows the focus: the keys (through the X server, XTest) act on a control the person can see, drawn whole on the
// page. What has the focus is read twice: through AT-SPI, by a reader in another process (the system Python) that
// follows the focus events for the test's whole life, and by the pixels the window paints. These tests need an
// accessibility bus: ctest runs them under a D-Bus session of their own (dbus-run-session).
#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/HeaderView.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/testing/PlatformTesting.h"
#include "tests/support/HostileLists.h"
#include "tests/gtk/KitOnScreen.h"
#include "tests/gtk/ListScrollBar.h"  // last: X11 macros

namespace pelora {
namespace {

using nlohmann::json;
using platform::GtkDisplay;
using platform::IndexPath;
using testsupport::runUntil;
using namespace std::chrono_literals;

// A screen reader following the focus: the checker's follow_focus, started once and asked each time what has the
// focus. Its answers come over a pipe while this process keeps its loop turning (the reader asks this process over
// D-Bus).
class FocusFollower {
 public:
  ~FocusFollower() { stop(); }

  // Empty once the reader listens, else why it does not.
  std::string start() {
    std::string dir = std::string(PELORA_SOURCE_DIR) + "/tests/gtk";
    std::string code = "import sys; sys.path.insert(0, '" + dir +
                       "'); import screen_reader_check as c; sys.exit(c.follow_focus(*sys.argv[1:]))";
    // What AT-SPI names this program: its application name, else its program name.
    const char* program = g_get_application_name() ? g_get_application_name() : g_get_prgname();
    const char* argv[] = {"/usr/bin/python3", "-c", code.c_str(), program ? program : "", nullptr};
    GError* error = nullptr;
    process_ = g_subprocess_newv(argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
                                 &error);
    if (!process_) {
      std::string why = error ? error->message : "?";
      g_clear_error(&error);
      return "the reader did not start: " + why;
    }
    out_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    auto ready = readLine(90s);
    if (!ready || !ready->value("ready", false)) return "the reader never listened: " + (ready ? ready->dump() : "");
    return "";
  }

  // What the reader finds focused now (see follow_focus in the checker); null when it did not answer.
  std::optional<json> ask() {
    if (!process_) return std::nullopt;
    static const char line[] = "focus\n";
    GError* error = nullptr;
    if (!g_output_stream_write_all(g_subprocess_get_stdin_pipe(process_), line, sizeof line - 1, nullptr, nullptr,
                                   &error)) {
      g_clear_error(&error);
      return std::nullopt;
    }
    return readLine(60s);
  }

  void stop() {
    if (!process_) return;
    g_output_stream_close(g_subprocess_get_stdin_pipe(process_), nullptr, nullptr);
    bool ended = false;
    g_subprocess_wait_async(
        process_, nullptr, [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &ended);
    if (!runUntil([&] { return ended; }, 10s)) {
      g_subprocess_force_exit(process_);
      runUntil([&] { return ended; }, 5s);
    }
    g_clear_object(&out_);
    g_clear_object(&process_);
  }

 private:
  std::optional<json> readLine(std::chrono::milliseconds budget) {
    struct Read {
      bool done = false;
      std::optional<std::string> line;
    } read;
    g_data_input_stream_read_line_async(
        out_, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* read = static_cast<Read*>(data);
          char* text = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, nullptr, nullptr);
          if (text) read->line = text;
          g_free(text);
          read->done = true;
        },
        &read);
    // The read is pending until it ends, which the reader's exit ensures at worst: wait for it rather than leave it
    // writing into this frame.
    if (!runUntil([&] { return read.done; }, budget)) {
      g_subprocess_force_exit(process_);
      runUntil([&] { return read.done; }, 10s);
      return std::nullopt;
    }
    if (!read.line) return std::nullopt;
    auto parsed = json::parse(*read.line, nullptr, false);
    return parsed.is_discarded() ? std::nullopt : std::optional<json>(parsed);
  }

  GSubprocess* process_ = nullptr;
  GDataInputStream* out_ = nullptr;
};

// A widget held while a test compares with it, so that a focus gone elsewhere is told apart from a freed widget.
class Held {
 public:
  explicit Held(GtkWidget* w = nullptr) : w_(w) {
    if (w_) g_object_ref(w_);
  }
  Held(const Held& other) : Held(other.w_) {}
  Held& operator=(Held other) {
    std::swap(w_, other.w_);
    return *this;
  }
  ~Held() {
    if (w_) g_object_unref(w_);
  }
  GtkWidget* get() const { return w_; }

 private:
  GtkWidget* w_;
};

// Roles of what holds other objects: a person can't act on one, and a screen reader has nothing to say of it.
const std::set<std::string> containerRoles = {"scroll pane",  "panel", "filler",   "viewport", "frame",    "window",
                                              "layered pane", "list",  "list box", "section",  "grouping", "unknown"};

enum class Start { cardholderName, savedRowAboveTheForm };
enum class Drag { toTheMiddle, fastPastTheTop, fastPastTheEnd };

class ScreenReaderFollowsTheListKeys : public testsupport::KitHeardByAScreenReader {
 protected:
  void SetUp() override {
    KitHeardByAScreenReader::SetUp();
    if (IsSkipped()) return;
    if (!person_.ready()) GTEST_SKIP() << "no X connection for XTest";
    std::string why = reader_.start();
    ASSERT_EQ(why, "");
  }
  void TearDown() override {
    reader_.stop();
    KitHeardByAScreenReader::TearDown();
  }

  // What has the focus, as the person meets it.
  struct Seen {
    Held focus;                    // the widget GTK gives the keys to
    GtkWidget* control = nullptr;  // what a person sees of it: a field's box, else the widget itself
    std::optional<IndexPath> row;  // the table row it is in
    bool inList = false;
    json heard;           // the screen reader's focused object
    bool named = false;   // the reader finds a named control (no container) focused
    std::string rows;     // its pixel rows drawn in the window, "D of N"
    std::string fault;    // why the person does not see it whole, named, in view; empty when they do
    std::string where;    // all of that, for the messages
    std::string context;  // the list's place and the focus events before, for the messages
  };

  // The checkout with `saved` saved methods above its new-card form, its rows in; the previous one closed first.
  bool open(int saved) {
    close();
    sandbox_->setGatewayOverride("clientGetUserUPOs.do", {200, testsupport::savedMethodsAnswer(saved)});
    screen_ = openCheckout("gtk-list-keys-" + std::to_string(++serial_), &completions_);
    sandbox_->clearGatewayOverrides();
    if (!screen_) return false;
    table_ = screen_->impl().tableView();
    int longest = 0;
    for (int s = 0; s < table_->numberOfSections(); ++s) longest = std::max(longest, table_->numberOfRows(s));
    EXPECT_EQ(longest, saved) << "the saved methods are not in the list";
    window_ = GtkDisplay::shared().windowFor(*screen_);
    bar_.emplace(person_, window_, table_);
    if (!window_ || !bar_->ready() || !person_.focus(window_)) return false;
    watchKeys();
    return bar_->stillness();
  }

  void close() {
    bar_.reset();
    if (host_->presentedViewController()) host_->dismiss(false);
    runUntil([&] { return !host_->presentedViewController(); }, 10s);
    screen_.reset();
    table_.reset();
    window_ = nullptr;
  }

  // Counts the key releases the window takes: a key is in once its release went through.
  void watchKeys() {
    released_ = 0;
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-released",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint, guint, GdkModifierType, gpointer count) {
                       ++*static_cast<int*>(count);
                     }),
                     &released_);
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);
  }

  GtkWidget* focusNow() const { return gtk_root_get_focus(GTK_ROOT(window_)); }

  // Presses `key` (with Shift when asked), waits until the window took it and the list and the focus are still.
  bool press(KeySym key, bool withShift = false) {
    int before = released_;
    person_.press(key, withShift);
    if (!runUntil([&] { return released_ > before; })) return false;
    return settle();
  }

  // Waits until the list is still and the focus stayed where it is through it.
  bool settle() {
    for (int i = 0; i < 10; ++i) {
      Held focus(focusNow());
      if (!bar_->stillness()) return false;
      if (focusNow() == focus.get()) return true;
    }
    return false;
  }

  // The new-card form's cell, where it is made.
  std::shared_ptr<CardTableViewCell> formCell() const {
    auto at = formPath();
    return at ? std::dynamic_pointer_cast<CardTableViewCell>(table_->cellForRow(*at)) : nullptr;
  }
  std::optional<IndexPath> formPath() const {
    const auto& sections = screen_->impl().tableViewHandler()->sections;
    for (int s = 0; s < static_cast<int>(sections.size()); ++s)
      for (int r = 0; r < static_cast<int>(sections[s].items.size()); ++r)
        if (sections[s].items[r].itemType == ItemType::card) return IndexPath{s, r};
    return std::nullopt;
  }

  // The table row whose list row holds `w`.
  std::optional<IndexPath> rowOf(GtkWidget* w) const {
    GtkWidget* listRow = w ? gtk_widget_get_ancestor(w, GTK_TYPE_LIST_BOX_ROW) : nullptr;
    if (!listRow) return std::nullopt;
    for (const auto& cell : table_->visibleCells()) {
      GtkWidget* drawn = cell ? widget(cell) : nullptr;
      if (drawn && gtk_widget_get_ancestor(drawn, GTK_TYPE_LIST_BOX_ROW) == listRow)
        return table_->indexPathForCell(*cell);
    }
    return std::nullopt;
  }

  // The row after (`step` 1) or before (-1) `row` in the table's order; none at an end.
  std::optional<IndexPath> neighbour(IndexPath row, int step) const {
    int sections = table_->numberOfSections();
    for (int s = row.section, r = row.row + step; s >= 0 && s < sections;) {
      if (r >= 0 && r < table_->numberOfRows(s)) return IndexPath{s, r};
      s += step;
      r = step > 0 || s < 0 ? 0 : table_->numberOfRows(s) - 1;
    }
    return std::nullopt;
  }

  // The table rows drawn whole on the page now.
  std::vector<IndexPath> rowsOnThePage() const {
    std::vector<IndexPath> rows;
    double page = gtk_widget_get_height(bar_->scrolled());
    for (const auto& cell : table_->visibleCells()) {
      GtkWidget* drawn = cell ? widget(cell) : nullptr;
      GtkWidget* listRow = drawn ? gtk_widget_get_ancestor(drawn, GTK_TYPE_LIST_BOX_ROW) : nullptr;
      graphene_rect_t box;
      if (!listRow || !gtk_widget_get_mapped(listRow) || !gtk_widget_compute_bounds(listRow, bar_->scrolled(), &box))
        continue;
      if (box.origin.y >= -0.5 && box.origin.y + box.size.height <= page + 0.5)
        if (auto at = table_->indexPathForCell(*cell)) rows.push_back(*at);
    }
    return rows;
  }

  static std::string text(const std::optional<IndexPath>& row) {
    return row ? std::to_string(row->section) + "." + std::to_string(row->row) : "none";
  }

  // Whether there is a control in `w`'s list row that Tab reaches after `w`.
  static bool moreInItsRow(GtkWidget* w) {
    GtkWidget* listRow = gtk_widget_get_ancestor(w, GTK_TYPE_LIST_BOX_ROW);
    bool after = false, more = false;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* c) {
      if (more || !gtk_widget_get_visible(c)) return;
      if (c == w) {
        after = true;
      } else if (after && gtk_widget_get_focusable(c) && gtk_widget_get_can_focus(c) && gtk_widget_is_sensitive(c) &&
                 !gtk_widget_is_ancestor(c, w)) {
        more = true;
        return;
      }
      for (GtkWidget* child = gtk_widget_get_first_child(c); child; child = gtk_widget_get_next_sibling(child))
        walk(child);
    };
    if (listRow) walk(listRow);
    return more;
  }

  // Whether the window as painted draws what a person sees of `control` whole: a list row each text and picture in it
  // (its own background is the list's), anything else (a field, a button) its frame. `rows` receives their pixel rows
  // drawn.
  static bool drawnAsSeen(GtkWidget* control, GtkWidget* top, std::string* rows) {
    std::vector<GtkWidget*> parts;
    std::function<void(GtkWidget*)> look = [&](GtkWidget* w) {
      if (!gtk_widget_get_mapped(w) || gtk_widget_get_height(w) <= 0) return;
      const char* label = GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : nullptr;
      if (label ? std::string(label).find_first_not_of(" \t\n") != std::string::npos
                : (GTK_IS_IMAGE(w) || GTK_IS_PICTURE(w)) && testsupport::inkedRows(w) > 0)
        parts.push_back(w);
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) look(c);
    };
    if (GTK_IS_LIST_BOX_ROW(control)) look(control);
    if (parts.empty()) parts.push_back(control);
    bool whole = true;
    rows->clear();
    for (GtkWidget* part : parts) {
      std::string drawn;
      whole = testsupport::drawnWhole(part, top, &drawn) && whole;
      *rows += (rows->empty() ? "" : ", ") + drawn;
    }
    return whole;
  }

  // What has the focus now: GTK's focus, the screen reader's, and the window's pixels. It is seen when the reader
  // names it, it is no container, its box lies inside the page it is seen in (the list's visible part, or the
  // window) and the window draws it over its whole height.
  Seen seen() {
    Seen s;
    s.focus = Held(focusNow());
    GtkWidget* focus = s.focus.get();
    s.control = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_ENTRY) : nullptr;
    if (!s.control) s.control = focus;
    s.inList = focus && (focus == bar_->scrolled() || gtk_widget_is_ancestor(focus, bar_->scrolled()));
    s.row = rowOf(focus);
    auto heard = reader_.ask();
    s.heard = heard ? *heard : json{{"error", "the screen reader did not answer"}};
    GtkWidget* top = gtk_window_get_child(window_);
    platform::waitForPaintedFrame(window_, 5s);
    // Drawn as it rests: a row's look follows its focus over a few frames.
    bool drawn = false;
    for (int i = 0; i < 20; ++i) {
      std::string was = s.rows;
      drawn = s.control && drawnAsSeen(s.control, top, &s.rows);
      if (s.rows == was) break;
      runUntil([] { return false; }, 100ms);
    }

    auto str = [](const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
    auto span = [](const json& box) {
      return box.is_array() && box.size() == 4 ? "y " + std::to_string(box[1].get<int>()) + ".." +
                                                     std::to_string(box[1].get<int>() + box[3].get<int>())
                                               : std::string("nowhere");
    };
    std::string name = str(s.heard.value("name", json())), role = str(s.heard.value("role", json()));
    const json box = s.heard.value("box", json()), page = s.heard.value("page", json());
    s.where = "'" + name + "' (" + (role.empty() ? "no object" : role) + ") at " + span(box) + " of the " +
              str(s.heard.value("page_role", json())) + " " + span(page) + ", drawn on " + s.rows +
              " pixel rows; GTK: " + testsupport::PersonAtKeyboard::describe(focus) +
              (s.inList ? " in the list's row " + text(s.row) : " outside the list");
    s.context = bar_->state() + "; the screen reader's latest focus events: " + str(s.heard.value("trail", json()));

    s.named = !role.empty() && !containerRoles.count(role) && name.find_first_not_of(" \t\n") != std::string::npos;
    if (s.heard.contains("error")) {
      s.fault = str(s.heard["error"]);
    } else if (role.empty()) {
      s.fault = "the screen reader finds nothing focused";
    } else if (containerRoles.count(role)) {
      s.fault = "a container has the focus";
    } else if (!s.named) {
      s.fault = "what has the focus has no name";
    } else if (!box.is_array() || !page.is_array() || box.size() != 4 || page.size() != 4 ||
               box[1].get<int>() < page[1].get<int>() - 1 ||
               box[1].get<int>() + box[3].get<int>() > page[1].get<int>() + page[3].get<int>() + 1 ||
               box[3].get<int>() <= 0) {
      s.fault = "what has the focus lies outside the page";
    } else if (!drawn) {
      s.fault = "what has the focus is not drawn whole";
    }
    return s;
  }

  // The start, by keys: Tab from the window's start enters the list on the form, at its Cardholder Name (from a row
  // far from the form the focus goes on to it row by row). "done: " and the keys' stops, else what went wrong.
  std::string keysToCardholderName() {
    gtk_root_set_focus(GTK_ROOT(window_), nullptr);
    auto inName = [&] {
      auto cell = formCell();
      GtkWidget* name = cell ? widget(cell->holderNameField()) : nullptr;
      GtkWidget* f = focusNow();
      return name && f && (f == name || gtk_widget_is_ancestor(f, name));
    };
    std::string trail;
    for (int i = 0; i < 60 && !inName(); ++i) {
      bool in = rowOf(focusNow()).has_value();
      if (!press(!in ? XK_Tab : *rowOf(focusNow()) < *formPath() ? XK_Down : XK_Up)) return "a key never went in";
      trail += testsupport::PersonAtKeyboard::describe(focusNow()) + " (row " + text(rowOf(focusNow())) + ") > ";
    }
    return inName() ? "done: " + trail : "the keys never brought the focus to Cardholder Name: " + trail;
  }

  // For each start and drag: the checkout opened anew, the focus brought to the start by keys, the slider dragged,
  // then Down, Up and Tab pressed, each checked.
  void everyStartAndDrag(int saved) {
    for (Start start : {Start::cardholderName, Start::savedRowAboveTheForm})
      for (Drag drag : {Drag::toTheMiddle, Drag::fastPastTheTop, Drag::fastPastTheEnd}) oneCase(saved, start, drag);
    EXPECT_EQ(completions_, 0);
  }

  void oneCase(int saved, Start start, Drag drag) {
    const std::string startName = start == Start::cardholderName ? "Cardholder Name" : "the saved row above the form";
    const std::string dragName = drag == Drag::toTheMiddle      ? "dragged to the middle and held"
                                 : drag == Drag::fastPastTheTop ? "dragged fast past the top"
                                                                : "dragged fast past the end";
    std::string at = std::to_string(saved) + " saved, the focus in " + startName + ", the slider " + dragName;
    SCOPED_TRACE(at);
    ASSERT_TRUE(open(saved)) << at << ": the checkout did not open with its scroll bar";

    std::string trail = keysToCardholderName();
    ASSERT_EQ(trail.substr(0, 5), "done:") << at << ": " << trail;
    if (start == Start::savedRowAboveTheForm) {
      ASSERT_TRUE(press(XK_Up)) << at;
      auto above = neighbour(*formPath(), -1);
      ASSERT_TRUE(GTK_IS_LIST_BOX_ROW(focusNow()) && rowOf(focusNow()) == above)
          << at << ": Up from Cardholder Name went to " << testsupport::PersonAtKeyboard::describe(focusNow())
          << " in row " << text(rowOf(focusNow())) << ", not to the saved row " << text(above);
    }
    Seen before = seen();
    ASSERT_EQ(before.fault, "") << at << ", before the drag (the keys' stops: " << trail << "): " << before.where
                                << "; " << before.context;

    std::string dragged =
        drag == Drag::toTheMiddle ? bar_->dragToTheMiddle(1s) : bar_->dragPastAnEnd(drag == Drag::fastPastTheEnd);
    ASSERT_EQ(dragged, "") << at;
    ASSERT_TRUE(settle()) << at << ": the list never came to rest; " << bar_->state();
    // The drag went where the person took it (else what follows would test another scroll).
    GtkAdjustment* adjustment = bar_->adjustment();
    double value = gtk_adjustment_get_value(adjustment);
    double end = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
    if (drag == Drag::toTheMiddle) {
      auto [fromTop, fromEnd] = bar_->sliderGaps();
      EXPECT_LE(std::abs(fromTop - fromEnd), 0.25 * gtk_widget_get_height(bar_->track()))
          << at << ": the slider rests away from its track's middle; " << bar_->state();
    } else {
      EXPECT_NEAR(value, drag == Drag::fastPastTheTop ? 0 : end, 1)
          << at << ": the list did not end at the end it was dragged past; " << bar_->state();
    }

    Seen now = seen();
    EXPECT_TRUE(now.focus.get() == before.focus.get() || now.fault.empty())
        << at << ": the focus left " << startName << " for what the person does not see (" << now.fault
        << "): " << now.where << "; " << now.context;
    if (now.focus.get() == before.focus.get()) {
      EXPECT_TRUE(now.named) << at << ": the screen reader does not find " << startName << " focused: " << now.where
                             << "; " << now.context;
    }

    for (int step : {1, -1}) {
      const char* key = step > 0 ? "Down" : "Up";
      std::vector<IndexPath> onPage = rowsOnThePage();
      bool fromInView = now.fault.empty();
      auto next = now.row ? neighbour(*now.row, step) : std::nullopt;
      ASSERT_TRUE(press(step > 0 ? XK_Down : XK_Up)) << at << ", " << key << ": the key never went in";
      Seen then = seen();
      std::string was = "; the focus was on " + now.where + "; " + then.context;
      EXPECT_EQ(then.fault, "") << at << ", then " << key << ": " << then.where << was;
      // From the row that had the focus to its neighbour, or staying at an end; or, when that row was off the page,
      // from a row on the page to its neighbour.
      bool moved = then.focus.get() != now.focus.get() && then.row && then.row != now.row;
      bool right = next ? moved && then.row == next : then.focus.get() == now.focus.get();
      if (!right && !fromInView && moved)
        right = std::any_of(onPage.begin(), onPage.end(), [&](IndexPath r) { return neighbour(r, step) == then.row; });
      EXPECT_TRUE(right) << at << ", then " << key << ": the focus went to row " << text(then.row) << ", not "
                         << (next ? "to row " + text(next) : std::string("staying at the list's end")) << ": "
                         << then.where << was;
      now = then;
    }

    bool more = now.focus.get() && moreInItsRow(now.focus.get());
    ASSERT_TRUE(press(XK_Tab)) << at << ", Tab: the key never went in";
    Seen then = seen();
    std::string was = "; the focus was on " + now.where + "; " + then.context;
    EXPECT_EQ(then.fault, "") << at << ", then Tab: " << then.where << was;
    EXPECT_NE(then.focus.get(), now.focus.get())
        << at << ", then Tab: the focus did not move: " << then.where << "; " << then.context;
    if (more) {
      EXPECT_TRUE(then.inList && then.row == now.row)
          << at << ", then Tab: the focus left its row, which has a control after it: " << then.where << was;
    }
  }

  // `rounds` times: the checkout opened anew with the focus in Cardholder Name, the wheel turned 15 notches down, the
  // slider dragged to the middle and held a second, then Down, Up, Tab, Shift+Tab and Down again (so that the last
  // drag starts from a row the person chose, not from the one the list placed the focus on), then the slider dragged
  // slowly past the end. After each scroll the focus is where it was (the same control in the same row) or on a
  // named control drawn whole on the page; after each key, on a named control drawn whole on the page.
  void wheelKeysAndSlowDrag(int saved, int rounds) {
    for (int round = 1; round <= rounds; ++round) {
      std::string at = std::to_string(saved) + " saved, round " + std::to_string(round);
      SCOPED_TRACE(at);
      ASSERT_TRUE(open(saved)) << at << ": the checkout did not open with its scroll bar";
      std::string trail = keysToCardholderName();
      ASSERT_EQ(trail.substr(0, 5), "done:") << at << ": " << trail;
      Seen now = seen();
      ASSERT_EQ(now.fault, "") << at << ", in Cardholder Name: " << now.where << "; " << now.context;
      std::string done = ", in Cardholder Name";
      auto scrolled = [&](const std::string& what, const std::string& failed) {
        done += ", " + what;
        ASSERT_EQ(failed, "") << at << done;
        Seen then = seen();
        bool kept = then.focus.get() == now.focus.get() && then.row == now.row;
        EXPECT_TRUE(kept || then.fault.empty())
            << at << done << ": the focus left " << now.where << " for what the person does not see (" << then.fault
            << "): " << then.where << "; " << then.context;
        now = then;
      };
      scrolled("the wheel 15 notches down", bar_->turnWheel(15));
      scrolled("the slider dragged to the middle and held", bar_->dragToTheMiddle(1s));
      for (auto [key, shift, name] : {std::tuple(XK_Down, false, "Down"), std::tuple(XK_Up, false, "Up"),
                                      std::tuple(XK_Tab, false, "Tab"), std::tuple(XK_Tab, true, "Shift+Tab"),
                                      std::tuple(XK_Down, false, "Down")}) {
        done += std::string(", ") + name;
        ASSERT_TRUE(press(key, shift)) << at << done << ": the key never went in";
        Seen then = seen();
        EXPECT_EQ(then.fault, "") << at << done << ": " << then.where << "; the focus was on " << now.where << "; "
                                  << then.context;
        now = then;
      }
      scrolled("the slider dragged slowly past the end", bar_->dragPastAnEnd(true, 40, true));
      GtkAdjustment* adjustment = bar_->adjustment();
      EXPECT_NEAR(gtk_adjustment_get_value(adjustment),
                  gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment), 1)
          << at << done << ": the list did not end at its end; " << bar_->state();
    }
    EXPECT_EQ(completions_, 0);
  }

  testsupport::PersonAtKeyboard person_;
  FocusFollower reader_;
  std::shared_ptr<CheckoutViewController> screen_;
  std::shared_ptr<platform::TableView> table_;
  GtkWindow* window_ = nullptr;
  std::optional<testsupport::ListScrollBar> bar_;
  int completions_ = 0;
  int released_ = 0;
  static inline int serial_ = 0;
};

// After a drag of the list's scroll bar the focus is where the person can follow it: on the control that had it,
// or on a named control drawn whole on the page. Down, Up and Tab then act on what the person sees: each moves the
// focus on from the control that had it or from one on the page, to the next row (Down), the row before (Up) or the
// next control (Tab), drawn whole on the page. With the focus in the new card's Cardholder Name or on the saved card
// above it; the slider dragged to its track's middle and held, or fast past either end; with few saved methods
// (every row made at once) and with many (most rows never made, and those that had the focus dropped).
TEST_F(ScreenReaderFollowsTheListKeys, KeysActInViewAfterADragWith60Saved) { everyStartAndDrag(60); }
TEST_F(ScreenReaderFollowsTheListKeys, KeysActInViewAfterADragWith200Saved) { everyStartAndDrag(200); }
TEST_F(ScreenReaderFollowsTheListKeys, KeysActInViewAfterADragWith500Saved) { everyStartAndDrag(500); }
TEST_F(ScreenReaderFollowsTheListKeys, KeysActInViewAfterADragWith1000Saved) { everyStartAndDrag(1000); }

// A person who turns the wheel, drags the slider to the middle, walks a few keys, then drags the slider slowly past
// the end of a long list: after each scroll the keyboard is where the person left it or on what they see, never on a
// row they did not visit and cannot see. Rows far from the page are dropped and their cells given to the rows coming
// in as the drag goes on.
TEST_F(ScreenReaderFollowsTheListKeys, AWheelTheKeysAndASlowDragKeepTheFocusInViewAt500) {
  wheelKeysAndSlowDrag(500, 3);
}
TEST_F(ScreenReaderFollowsTheListKeys, AWheelTheKeysAndASlowDragKeepTheFocusInViewAt750) {
  wheelKeysAndSlowDrag(750, 3);
}

// Down and Up on the header's Close, which is outside the list: the focus stays on Close or goes to a named control
// drawn whole on the page (a row of the list, as Tab enters it), never to the area that scrolls the list.
TEST_F(ScreenReaderFollowsTheListKeys, DownAndUpOnTheHeadersCloseLandOnWhatThePersonSees) {
  for (int saved : {6, 36}) {
    std::string at = std::to_string(saved) + " saved, the focus on the header's Close";
    SCOPED_TRACE(at);
    ASSERT_TRUE(open(saved)) << at << ": the checkout did not open with its scroll bar";
    Held close(widget(screen_->impl().headerView()->closeButton()));
    ASSERT_TRUE(close.get());
    gtk_root_set_focus(GTK_ROOT(window_), nullptr);
    std::string trail;
    for (int i = 0; i < 30 && focusNow() != close.get(); ++i) {
      ASSERT_TRUE(press(XK_Tab)) << at << ": the Tab never went in";
      trail += testsupport::PersonAtKeyboard::describe(focusNow()) + " > ";
    }
    ASSERT_EQ(focusNow(), close.get()) << at << ": Tab never reached Close: " << trail;
    Seen now = seen();
    ASSERT_EQ(now.fault, "") << at << ": Close is not seen with the focus: " << now.where << "; " << now.context;
    std::string keys;
    for (int step : {1, 1, -1}) {
      keys += step > 0 ? ", then Down" : ", then Up";
      ASSERT_TRUE(press(step > 0 ? XK_Down : XK_Up)) << at << keys << ": the key never went in";
      Seen then = seen();
      EXPECT_EQ(then.fault, "") << at << keys << ": " << then.where << "; the focus was on " << now.where << "; "
                                << then.context;
      now = then;
    }
  }
  EXPECT_EQ(completions_, 0);
}

}  // namespace
}  // namespace pelora
