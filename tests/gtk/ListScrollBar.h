// A table's scroll bar in a person's hand: its slider dragged by the pointer, whose moves and presses go through the
// X server (XTest) as a mouse's do, and the list watched until it is still. Include it last: the X11 headers that
// come with the person define macros.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/GtkSnapshot.h"
#include "platform/ui/TableView.h"
#include "tests/gtk/GtkTestSupport.h"
#include "tests/gtk/PersonAtKeyboard.h"

namespace pelora::testsupport {

class ListScrollBar {
 public:
  ListScrollBar(PersonAtKeyboard& person, GtkWindow* window, std::shared_ptr<platform::TableView> table)
      : person_(person), window_(window), table_(std::move(table)) {
    GtkWidget* list = table_ ? platform::GtkDisplay::shared().widgetFor(*table_) : nullptr;
    if (!list || !GTK_IS_SCROLLED_WINDOW(list)) return;
    scrolled_ = list;
    adjustment_ = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list));
    slider_ = findWidget(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(list)),
                         [](GtkWidget* w) { return std::string(gtk_widget_get_css_name(w)) == "slider"; });
    track_ = slider_ ? gtk_widget_get_parent(slider_) : nullptr;
  }

  // A scrolled list with a scroll bar to drag.
  bool ready() const { return window_ && adjustment_ && slider_ && track_; }
  GtkWidget* scrolled() const { return scrolled_; }
  GtkAdjustment* adjustment() const { return adjustment_; }
  GtkWidget* slider() const { return slider_; }
  GtkWidget* track() const { return track_; }

  // How far the slider is from the top and from the end of its track.
  std::pair<double, double> sliderGaps() const {
    graphene_rect_t bounds{};
    if (!gtk_widget_compute_bounds(slider_, track_, &bounds)) return {-1, -1};
    return {bounds.origin.y, gtk_widget_get_height(track_) - bounds.origin.y - bounds.size.height};
  }

  // Where the list and its slider are, and the rows made: for the messages, and to see the list still.
  std::string state() const {
    auto px = [](double v) { return std::to_string(std::lround(v)); };
    auto shown = table_->indexPathsForVisibleRows();
    std::string rows = "none";
    if (!shown.empty()) {
      auto [first, last] = std::minmax_element(shown.begin(), shown.end());
      rows = std::to_string(first->section) + "." + std::to_string(first->row) + " to " +
             std::to_string(last->section) + "." + std::to_string(last->row);
    }
    auto [fromTop, fromEnd] = sliderGaps();
    return "the list at " + px(gtk_adjustment_get_value(adjustment_)) + " of 0.." +
           px(gtk_adjustment_get_upper(adjustment_) - gtk_adjustment_get_page_size(adjustment_)) + " px, rows " + rows +
           " made; the slider " + px(fromTop) + " px from its track's top, " + px(fromEnd) + " px from its end";
  }

  // Waits until the list is still: the same over several painted frames.
  bool stillness() const {
    return stillOverFrames(window_, [this] { return state(); });
  }

  // The slider's middle on the screen once it takes the pointer's press: the scroll bar shows as the pointer comes
  // over it (moved back and forth a pixel until it does).
  bool grabPoint(int* x, int* y) {
    int nudge = 0;
    return runUntil([&] {
      int w = gtk_widget_get_width(slider_), h = gtk_widget_get_height(slider_);
      if (!gtk_widget_get_mapped(slider_) || w <= 0 || h <= 0 || !person_.screenPoint(slider_, w / 2.0, h / 2.0, x, y))
        return false;
      person_.movePointer(*x, *y + (++nudge % 2));
      person_.movePointer(*x, *y);
      if (!platform::waitForPaintedFrame(window_, std::chrono::milliseconds(5000))) return false;
      graphene_point_t middle = GRAPHENE_POINT_INIT(w / 2.0f, h / 2.0f), inWindow;
      return gtk_widget_compute_point(slider_, GTK_WIDGET(window_), &middle, &inWindow) &&
             gtk_widget_pick(GTK_WIDGET(window_), inWindow.x, inWindow.y, GTK_PICK_DEFAULT) == slider_;
    });
  }

  // The wheel turned `notches` notches down (up when negative), a notch every 80 ms, with the pointer over the
  // list's middle; then the list left to come to rest. Empty when done, else what went wrong.
  std::string turnWheel(int notches) {
    int x = 0, y = 0;
    if (!ready() || !person_.screenPoint(scrolled_, gtk_widget_get_width(scrolled_) / 2.0,
                                         gtk_widget_get_height(scrolled_) / 2.0, &x, &y))
      return "the list is not on screen; " + state();
    person_.movePointer(x, y);
    for (int i = 0; i < std::abs(notches); ++i) {
      person_.turnWheel(notches > 0);
      runUntil([] { return false; }, std::chrono::milliseconds(80));
    }
    if (!stillness()) return "the list never came to rest; " + state();
    return "";
  }

  // The slider dragged fast (ten moves 80 ms apart), or slowly (forty), `overshootPx` past the end of its track (its
  // top unless `toEnd`) and let go; then the list left to come to rest. Empty when done, else what went wrong.
  std::string dragPastAnEnd(bool toEnd, int overshootPx = 40, bool slowly = false) {
    int trackX = 0, trackEdge = 0;
    auto edge = [&](int* x, int* y) {
      return person_.screenPoint(track_, 0, toEnd ? gtk_widget_get_height(track_) : 0, x, y);
    };
    return drag(
        [&](int* target) {
          if (!edge(&trackX, &trackEdge)) return false;
          *target = toEnd ? trackEdge + overshootPx : trackEdge - overshootPx;
          return true;
        },
        std::chrono::milliseconds(0), slowly ? 40 : 10);
  }

  // The slider dragged at the same pace until its middle is over the middle of its track, held there for `hold`, and
  // let go; then the list left to come to rest. Empty when done, else what went wrong.
  std::string dragToTheMiddle(std::chrono::milliseconds hold) {
    return drag(
        [&](int* target) {
          int x = 0;
          return person_.screenPoint(track_, 0, gtk_widget_get_height(track_) / 2.0, &x, target);
        },
        hold);
  }

 private:
  // Presses on the slider's middle, moves the pointer to the height `target` gives in `moves` moves 80 ms apart (the
  // person's pace, not a wait for the list), holds it there for `hold`, lets go and waits for stillness.
  template <class Target>
  std::string drag(Target target, std::chrono::milliseconds hold, int moves = 10) {
    if (!ready()) return "the list has no scroll bar to drag";
    int x = 0, y = 0, to = 0;
    if (!grabPoint(&x, &y)) return "the slider never came under the pointer; " + state();
    if (!target(&to)) return "the slider's track is not on screen; " + state();
    person_.pressButton();
    for (int i = 1; i <= moves; ++i) {
      person_.movePointer(x, y + (to - y) * i / moves);
      runUntil([] { return false; }, std::chrono::milliseconds(80));
    }
    if (hold.count() > 0) runUntil([] { return false; }, hold);
    person_.releaseButton();
    if (!stillness()) return "the list never came to rest; " + state();
    return "";
  }

  PersonAtKeyboard& person_;
  GtkWindow* window_;
  std::shared_ptr<platform::TableView> table_;
  GtkWidget* scrolled_ = nullptr;
  GtkAdjustment* adjustment_ = nullptr;
  GtkWidget* slider_ = nullptr;
  GtkWidget* track_ = nullptr;
};

}  // namespace pelora::testsupport
