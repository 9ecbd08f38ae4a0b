// How a busy cover (the dimming layer with a spinner that the checkout and the card field lay over themselves while
// a request runs) is drawn over what it covers, as a person sees it, and a gateway answer held back to keep them busy.
// Shared by the display tests of both.
#pragma once

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "platform/gtk/GtkDisplay.h"
#include "sandbox/Sandbox.h"
#include "tests/gtk/GtkTestSupport.h"

namespace pelora::testsupport {

// The sandbox's answer to the gateway `operation` held back until release() (or the holder's end), however slowly a
// busy machine gets to its checks: the kit waits for it meanwhile. Releasing closes the sandbox's connections, which
// ends the held request at once (the kit sees a failed request, or sends it again and gets the usual answer).
class HeldAnswer {
 public:
  HeldAnswer(sandbox::Sandbox& sandbox, const std::string& operation)
      : sandbox_(sandbox), timeout_(GatewaySettings::apiRequestTimeout()) {
    GatewaySettings::setApiRequestTimeout(600);
    sandbox::GatewayOverride hold;
    hold.delay = std::chrono::minutes(10);
    hold.times = 1;
    hold.usualAnswer = true;
    sandbox_.setGatewayOverride(operation, hold);
  }
  ~HeldAnswer() { release(); }
  HeldAnswer(const HeldAnswer&) = delete;
  HeldAnswer& operator=(const HeldAnswer&) = delete;

  void release() {
    if (released_) return;
    released_ = true;
    sandbox_.clearGatewayOverrides();
    sandbox_.closeConnections();
    GatewaySettings::setApiRequestTimeout(timeout_);
  }

 private:
  sandbox::Sandbox& sandbox_;
  double timeout_;
  bool released_ = false;
};

// The cover is black at 45 %: a white pixel under it is drawn at 55 % of white.
constexpr int kBrightestUnderCover = 150;

// `w`'s bounds in `in`'s coordinates (empty when they can't be computed).
inline graphene_rect_t boundsIn(GtkWidget* w, GtkWidget* in) {
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
  if (w && in && !gtk_widget_compute_bounds(w, in, &bounds)) return GRAPHENE_RECT_INIT(0, 0, 0, 0);
  return bounds;
}

// The mean of the colour channels drawn in `area` of `pixels`.
inline double meanBrightness(const Pixels& pixels, const graphene_rect_t& area) {
  const int left = std::max(0, int(area.origin.x)), right = std::min(pixels.width, int(area.origin.x + area.size.width));
  const int top = std::max(0, int(area.origin.y)), bottom = std::min(pixels.height, int(area.origin.y + area.size.height));
  double sum = 0;
  long count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x, ++count) {
      const guchar* p = pixels.at(x, y);
      sum += (p[0] + p[1] + p[2]) / 3.0;
    }
  return count ? sum / count : 0;
}

// The drawn spinner of `cover` while the cover and its spinner are on screen; null otherwise.
inline GtkWidget* shownSpinner(const std::shared_ptr<platform::View>& cover) {
  auto& display = platform::GtkDisplay::shared();
  GtkWidget* drawn = cover ? display.widgetFor(*cover) : nullptr;
  GtkWidget* spinner = drawn && !cover->subviews().empty() ? display.widgetFor(*cover->subviews().front()) : nullptr;
  return drawn && gtk_widget_get_mapped(drawn) && spinner && gtk_widget_get_mapped(spinner) ? spinner : nullptr;
}

// Whether `cover` lies over `content` as drawn now: edge to edge, nothing of the content drawn brighter than white
// under the cover (outside the spinner), and its spinner in the middle of the content.
inline ::testing::AssertionResult liesOver(GtkWidget* cover, GtkWidget* spinner, GtkWidget* content) {
  if (!cover || !spinner || !content || !gtk_widget_get_mapped(cover) || !gtk_widget_get_mapped(spinner) ||
      !gtk_widget_get_mapped(content))
    return ::testing::AssertionFailure() << "the cover, its spinner or the content is not on screen";
  const double width = gtk_widget_get_width(content), height = gtk_widget_get_height(content);
  std::ostringstream faults;
  auto covered = boundsIn(cover, content);
  if (std::abs(covered.origin.x) > 1 || std::abs(covered.origin.y) > 1 || std::abs(covered.size.width - width) > 1 ||
      std::abs(covered.size.height - height) > 1)
    faults << "the cover is at " << covered.origin.x << "," << covered.origin.y << " " << covered.size.width << "x"
           << covered.size.height << " over content " << width << "x" << height << "; ";
  auto turning = boundsIn(spinner, content);
  double cx = turning.origin.x + turning.size.width / 2, cy = turning.origin.y + turning.size.height / 2;
  if (std::abs(cx - width / 2) > 2 || std::abs(cy - height / 2) > 2)
    faults << "the spinner's centre is at " << cx << "," << cy << ", the content's at " << width / 2 << ","
           << height / 2 << "; ";
  Pixels drawn = renderWidget(content);
  if (drawn.empty()) return ::testing::AssertionFailure() << faults.str() << "nothing drawn";
  int brightest = 0, bx = 0, by = 0;
  for (int y = 0; y < drawn.height; ++y)
    for (int x = 0; x < drawn.width; ++x) {
      graphene_point_t at = GRAPHENE_POINT_INIT(float(x), float(y));
      if (graphene_rect_contains_point(&turning, &at)) continue;
      const guchar* p = drawn.at(x, y);
      int channel = std::max({p[0], p[1], p[2]});
      if (channel > brightest) brightest = channel, bx = x, by = y;
    }
  if (brightest > kBrightestUnderCover)
    faults << "undimmed content drawn at " << bx << "," << by << " (channel " << brightest << ") of " << drawn.width
           << "x" << drawn.height << "; ";
  if (faults.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults.str();
}

}  // namespace pelora::testsupport
