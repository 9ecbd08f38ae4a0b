// Texts of every length the kit takes, in every text of the native challenge screens, on the real display: each text
// is drawn inside its own place and its row (where its label draws its lines, not only where the label is placed),
// starting next to the picture it stands beside; the rows lie one below the other; and once scrolled to, the screen's
// primary button is in sight and each text in sight changes only the pixels of its own place (the window drawn with
// and without it).
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/challenge-ui/ExpandableView.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/GtkSnapshot.h"
#include "platform/gtk/ViewAdapter.h"
#include "platform/testing/PlatformTesting.h"
#include "sandbox/TestCards.h"
#include "tests/gtk/KitOnScreen.h"
#include "tests/support/HostileLists.h"
#include "tests/support/PrimaryControl.h"

namespace pelora {
namespace {

using platform::GtkDisplay;
using testsupport::runUntil;
using testsupport::textOf;
using namespace std::chrono_literals;

// Texts from a short phrase up to the kit's bound, of ordinary words and of one word without a place to wrap; a
// choice's text of the same kind, up to the bound on a choice's text (64 characters).
struct Length {
  const char* name;
  std::string text, choice;
};
const std::vector<Length>& lengths() {
  constexpr size_t kChoice = 64;
  static const std::vector<Length> all = {
      {"20 characters of words", textOf(20, true), textOf(20, true)},
      {"80 characters of words", textOf(80, true), textOf(kChoice, true)},
      {"200 characters of words", textOf(200, true), textOf(kChoice, true)},
      {"600 characters of words", textOf(600, true), textOf(kChoice, true)},
      {"a word of 600 letters", textOf(600, false), textOf(kChoice, false)},
      {"a word of 4,096 letters", textOf(4096, false), textOf(kChoice, false)},
  };
  return all;
}

// A challenge kind and the texts of its CRes.
struct Kind {
  const char* name;
  sandbox::CardPath card;
  std::vector<const char*> fields;
  bool choices;  // its choices' texts too
};

const char* const kEveryScreen[] = {"challengeInfoHeader", "challengeInfoLabel", "challengeInfoText",
                                    "challengeAddInfo",    "whyInfoLabel",       "whyInfoText",
                                    "expandInfoLabel",     "expandInfoText"};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

Kind kind(const char* name, sandbox::CardPath card, std::vector<const char*> own, bool choices = false) {
  std::vector<const char*> fields(std::begin(kEveryScreen), std::end(kEveryScreen));
  fields.insert(fields.end(), own.begin(), own.end());
  return {name, card, fields, choices};
}

// A rectangle in the coordinates of the widget it is measured in.
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  // Whether `inner` lies within this box, a pixel of rounding allowed, and `sideways` more to the left and right.
  bool holds(const Box& inner, double sideways = 0) const {
    return inner.x >= x - 1 - sideways && inner.y >= y - 1 && inner.right() <= right() + 1 + sideways &&
           inner.bottom() <= bottom() + 1;
  }
  bool meets(const Box& other) const {
    return other.x < right() && x < other.right() && other.y < bottom() && y < other.bottom();
  }
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << b.width << "x" << b.height << " at " << b.x << "," << b.y;
}

Box boundsIn(GtkWidget* widget, GtkWidget* in) {
  graphene_rect_t r;
  if (!gtk_widget_compute_bounds(widget, in, &r)) return {};
  return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// Where `label` draws its lines, in `in`'s coordinates: its layout's box at the place the label draws it.
Box drawnText(GtkLabel* label, GtkWidget* in) {
  int x = 0, y = 0;
  gtk_label_get_layout_offsets(label, &x, &y);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(gtk_label_get_layout(label), nullptr, &logical);
  graphene_point_t at;
  graphene_point_t from = GRAPHENE_POINT_INIT(static_cast<float>(x + logical.x), static_cast<float>(y + logical.y));
  if (!gtk_widget_compute_point(GTK_WIDGET(label), in, &from, &at)) return {};
  return {at.x, at.y, static_cast<double>(logical.width), static_cast<double>(logical.height)};
}

// The width of a hyphen in `label`'s font. Where the toolkit breaks a word between letters, it puts a hyphen after the
// letters that fit the line, which then reaches past it by as much.
double hyphenWidth(GtkLabel* label) {
  PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(label), "-");
  pango_layout_set_attributes(layout, gtk_label_get_attributes(label));
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  g_object_unref(layout);
  return width;
}

std::string opening(GtkLabel* label) {
  std::string text = gtk_label_get_text(label);
  return "\"" + text.substr(0, 24) + (text.size() > 24 ? "...\"" : "\"");
}

// The visible labels at or below `root`.
void collectLabels(GtkWidget* root, std::vector<GtkLabel*>& out) {
  if (!gtk_widget_get_mapped(root)) return;
  if (GTK_IS_LABEL(root)) out.push_back(GTK_LABEL(root));
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) collectLabels(c, out);
}

// The part of `widget` in sight: inside each widget it sits in (a scrolled area shows only its own part), up to `top`.
Box partInSight(GtkWidget* widget, GtkWidget* top) {
  Box part = boundsIn(widget, top);
  for (GtkWidget* around = gtk_widget_get_parent(widget); around && around != top;
       around = gtk_widget_get_parent(around)) {
    Box b = boundsIn(around, top);
    double x = std::max(part.x, b.x), y = std::max(part.y, b.y);
    part = {x, y, std::max(0.0, std::min(part.right(), b.right()) - x),
            std::max(0.0, std::min(part.bottom(), b.bottom()) - y)};
  }
  return part;
}

// The pixels that differ between two drawings of the same widget, outside `inside` and the boxes `aside` (in that
// widget's coordinates).
int differingOutside(const testsupport::Pixels& a, const testsupport::Pixels& b, const Box& inside,
                     const std::vector<Box>& aside) {
  if (a.width != b.width || a.height != b.height) return -1;
  int differing = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      Box pixel{static_cast<double>(x), static_cast<double>(y), 1, 1};
      const guchar *p = a.at(x, y), *q = b.at(x, y);
      if (std::equal(p, p + 4, q) || inside.holds(pixel)) continue;
      if (std::none_of(aside.begin(), aside.end(), [&](const Box& box) { return box.holds(pixel); })) ++differing;
    }
  }
  return differing;
}

// The scrollbars at or below `root`, in its coordinates: drawn over the content, they fade in and out as it scrolls.
void collectScrollbars(GtkWidget* root, GtkWidget* top, std::vector<Box>& out) {
  if (GTK_IS_SCROLLBAR(root)) out.push_back(boundsIn(root, top));
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
    collectScrollbars(c, top, out);
}

class TextPlacement : public testsupport::KitOnScreen, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    platform::resetApplicationForTesting();
    KitOnScreen::SetUp();
    if (IsSkipped()) return;
    ChallengeScreenHost::setFactory(nullptr);
    ProgressDialog::setFactory(nullptr);
    sandbox_->clearRecords();
    ThreeDSAPI::setRequestTimeoutForTesting(10s);
    // Two drawings of a window differ only by what the test changed: the caret of a field stays still, and a control's
    // colours change at once rather than over a moment.
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, "gtk-enable-animations", FALSE, nullptr);
  }
  void TearDown() override {
    if (sandbox_) sandbox_->setAcsMisbehaviour({});
    if (host_ && host_->presentedViewController()) host_->dismiss(false);
    if (host_) runUntil([&] { return !host_->presentedViewController(); }, 5000ms);
    KitOnScreen::TearDown();
    platform::resetApplicationForTesting();
  }

  // Pays into the challenge of `kind` with `length`'s texts in each of its texts; the screen once drawn, null when none
  // came.
  std::shared_ptr<PLBaseViewController> showScreen(const Kind& kind, const Length& length) {
    sandbox::AcsMisbehaviour acs;
    for (const char* field : kind.fields) acs.cresFields[field] = length.text;
    if (kind.choices)
      acs.cresFields["challengeSelectInfo"] = {{{"first", length.choice}}, {{"second", "Mobile ending in 42"}}};
    sandbox_->setAcsMisbehaviour(acs);
    calls_ = 0;
    PeloraLinquo::createPayment(PLViewControllerOwner(host_), cardInput(sandbox::cardFor(kind.card), "session-texts"),
                                nlohmann::json::object(), false,
                                [this](std::shared_ptr<PLCreatePaymentOutput>) { ++calls_; });
    return waitForScreen<PLBaseViewController>();
  }

  // Opens the screen's information sections, as a click on each does, and waits until the window has drawn them.
  static void openSections(PLBaseViewController& screen, GtkWindow* window) {
    for (const auto& section : {screen.whyInfoStackView(), screen.moreInfoStackView()}) {
      GtkWidget* w = widget(section);
      if (w && gtk_widget_get_mapped(w) && GTK_IS_BUTTON(w)) g_signal_emit_by_name(w, "clicked");
    }
    GtkDisplay::shared().sync();
    settle(window);
  }

  // Runs the loop until the window has the height its content asks for, or keeps the height it has (held at the
  // screen's), and has painted since.
  static void settle(GtkWindow* window) {
    for (int frames = 0, height = -1, same = 0; frames < 100 && same < 3; ++frames) {
      platform::waitForPaintedFrame(window, 5000ms);
      if (testsupport::hasItsHeight(window)) break;
      int now = gtk_widget_get_height(GTK_WIDGET(window));
      same = now == height ? same + 1 : 0;
      height = now;
    }
    platform::waitForPaintedFrame(window, 5000ms);
  }

  // Every label of the screen draws its lines inside its own allocation and inside the row of the screen it is in; a
  // label beside a picture or a box in a row starts next to it; the rows lie one below the other.
  static void expectTextsInPlace(PLBaseViewController& screen) {
    GtkWidget* content = widget(screen.contentView());
    ASSERT_TRUE(content);
    std::vector<GtkWidget*> rows;
    for (GtkWidget* r = gtk_widget_get_first_child(content); r; r = gtk_widget_get_next_sibling(r))
      if (gtk_widget_get_mapped(r)) rows.push_back(r);
    for (size_t i = 1; i < rows.size(); ++i)
      EXPECT_LE(boundsIn(rows[i - 1], content).bottom(), boundsIn(rows[i], content).y)
          << "rows " << i - 1 << " and " << i << " overlap";
    std::vector<GtkLabel*> labels;
    collectLabels(content, labels);
    EXPECT_FALSE(labels.empty());
    for (GtkLabel* label : labels) {
      GtkWidget* lw = GTK_WIDGET(label);
      Box drawn = drawnText(label, content), placed = boundsIn(lw, content);
      double hyphen = hyphenWidth(label);
      EXPECT_TRUE(placed.holds(drawn, hyphen))
          << opening(label) << " is drawn " << drawn << ", outside its place " << placed;
      GtkWidget* row = lw;
      while (row && gtk_widget_get_parent(row) != content) row = gtk_widget_get_parent(row);
      if (row) {
        Box rowBox = boundsIn(row, content);
        EXPECT_TRUE(rowBox.holds(drawn, hyphen))
            << opening(label) << " is drawn " << drawn << ", outside its row " << rowBox;
      }
      GtkWidget* parent = gtk_widget_get_parent(lw);
      GtkWidget* before = gtk_widget_get_prev_sibling(lw);
      while (before && !gtk_widget_get_mapped(before)) before = gtk_widget_get_prev_sibling(before);
      if (parent && GTK_IS_BOX(parent) && before && gtk_label_get_xalign(label) == 0 &&
          gtk_orientable_get_orientation(GTK_ORIENTABLE(parent)) == GTK_ORIENTATION_HORIZONTAL) {
        double gap = drawn.x - boundsIn(before, content).right();
        EXPECT_LE(gap, gtk_box_get_spacing(GTK_BOX(parent)) + 1)
            << opening(label) << " stands " << gap << " px away from the widget before it";
      }
    }
  }

  // Scrolls each scrolled area the primary button is in (the innermost first) as far as it shows the button, until
  // the window has laid out what it shows: the button is then in sight, wholly or, where it is taller than the area
  // it scrolls in, as much of it as that area shows.
  static void expectPrimaryInSight(PLBaseViewController& screen, GtkWindow* window) {
    GtkWidget* button = widget(testsupport::primaryControlOf(screen));
    ASSERT_TRUE(button && gtk_widget_get_mapped(button)) << "no primary button on screen";
    GtkWidget* top = gtk_window_get_child(window);
    GtkWidget* area = gtk_widget_get_ancestor(button, GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_TRUE(area);
    auto inSight = [&] {
      Box whole = boundsIn(button, top), part = partInSight(button, top);
      return part.width + 1 >= whole.width && part.height + 1 >= std::min(whole.height, partInSight(area, top).height);
    };
    for (int tries = 0; tries < 10 && !inSight(); ++tries) {
      for (GtkWidget* around = area; around; around = gtk_widget_get_parent(around)) {
        if (!GTK_IS_SCROLLED_WINDOW(around)) continue;
        GtkWidget* scrolled = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(around));
        if (GTK_IS_VIEWPORT(scrolled)) scrolled = gtk_viewport_get_child(GTK_VIEWPORT(scrolled));
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(around));
        Box at = boundsIn(button, scrolled);
        gtk_adjustment_set_value(v, platform::scrollShowing(gtk_adjustment_get_value(v),
                                                            gtk_adjustment_get_page_size(v), at.y, at.bottom()));
      }
      settle(window);
    }
    EXPECT_TRUE(inSight()) << "the primary button is not in sight: " << partInSight(button, top) << " of "
                           << boundsIn(button, top);
  }

  // In the window as drawn now, each text in sight changes only pixels within its label (a hyphen aside): the window
  // drawn with the text, and without it. (A widget is drawn from what its window painted last.)
  static void expectShownTextsDrawnInPlace(GtkWindow* window) {
    GtkWidget* top = gtk_window_get_child(window);
    auto drawn = testsupport::renderWidget(top);
    ASSERT_FALSE(drawn.empty());
    Box shown{0, 0, static_cast<double>(drawn.width), static_cast<double>(drawn.height)};
    std::vector<GtkLabel*> labels;
    collectLabels(top, labels);
    std::vector<Box> scrollbars;
    collectScrollbars(top, top, scrollbars);
    int seen = 0;
    for (GtkLabel* label : labels) {
      GtkWidget* lw = GTK_WIDGET(label);
      Box place = boundsIn(lw, top);
      if (!shown.meets(place)) continue;
      auto without = testsupport::renderWithout(top, lw, 5000ms);
      double hyphen = hyphenWidth(label);
      Box around{place.x - hyphen, place.y, place.width + 2 * hyphen, place.height};
      EXPECT_EQ(differingOutside(drawn, without, around, scrollbars), 0)
          << "pixels of " << opening(label) << " drawn outside its place " << place;
      ++seen;
    }
    EXPECT_GT(seen, 0) << "no text in sight";
  }

  void cancel(PLBaseViewController& screen) {
    screen.cancelButtonTapped();
    EXPECT_TRUE(runUntil([&] { return calls_ > 0; })) << "the payment did not end";
    runUntil([&] { return !host_->presentedViewController(); }, 5000ms);
  }

  int calls_ = 0;
};

TEST_P(TextPlacement, EachTextIsDrawnInItsOwnRow) {
  const Kind& kind = GetParam();
  for (const auto& length : lengths()) {
    SCOPED_TRACE(length.name);
    auto screen = showScreen(kind, length);
    ASSERT_TRUE(screen);
    GtkWindow* window = GtkDisplay::shared().windowFor(*screen);
    ASSERT_TRUE(window);
    openSections(*screen, window);
    expectTextsInPlace(*screen);
    expectPrimaryInSight(*screen, window);
    expectShownTextsDrawnInPlace(window);
    cancel(*screen);
  }
}

// A step of the challenge that brings longer texts than the one before (the issuer asks again, after a wrong code, with
// texts at the lengths the message format allows): the window grows to show its content down to the button again, as
// it would have opened for them, and stays within the screen.
TEST_F(TextPlacement, TheWindowGrowsWhenTheNextStepBringsLongerTexts) {
  auto first = std::dynamic_pointer_cast<PLTextChallengeController>(
      showScreen(kind("Text", sandbox::CardPath::challengeText, {}), lengths().front()));
  ASSERT_TRUE(first);
  GtkWindow* window = GtkDisplay::shared().windowFor(*first);
  ASSERT_TRUE(window);
  settle(window);
  int before = gtk_widget_get_height(GTK_WIDGET(window));

  sandbox::AcsMisbehaviour acs;
  const std::string label = textOf(45, true), more = textOf(256, true);
  acs.cresFields = {
      {"challengeInfoHeader", label},   {"challengeInfoLabel", label}, {"challengeInfoText", textOf(350, true)},
      {"challengeAddInfo", more},       {"whyInfoLabel", label},       {"whyInfoText", more},
      {"expandInfoLabel", label},       {"expandInfoText", more},      {"submitAuthenticationLabel", label},
      {"resendInformationLabel", label}};
  sandbox_->setAcsMisbehaviour(acs);
  auto again = submitCode(*first, "0000");
  ASSERT_TRUE(again) << "the issuer did not ask again";
  ASSERT_EQ(GtkDisplay::shared().windowFor(*again), window) << "the next step opened a window of its own";
  settle(window);

  int after = gtk_widget_get_height(GTK_WIDGET(window));
  EXPECT_GT(after, before) << "the window kept its height";
  GdkRectangle screen{};
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface))
    gdk_monitor_get_geometry(monitor, &screen);
  EXPECT_LE(gdk_surface_get_height(surface), screen.height) << "the window grew past the screen";
  GtkWidget* top = gtk_window_get_child(window);
  GtkWidget* button = widget(again->challengeSubmitButton());
  ASSERT_TRUE(button && gtk_widget_get_mapped(button));
  Box whole = boundsIn(button, top), part = partInSight(button, top);
  EXPECT_TRUE(part.width + 1 >= whole.width && part.height + 1 >= whole.height)
      << "the button is not in sight once the window grew: " << part << " of " << whole << " (window " << before
      << " px, then " << after << " px)";
  cancel(*again);
}

INSTANTIATE_TEST_SUITE_P(
    ChallengeKinds, TextPlacement,
    ::testing::Values(
        kind("Text", sandbox::CardPath::challengeText, {"submitAuthenticationLabel", "resendInformationLabel"}),
        kind("SingleSelect", sandbox::CardPath::challengeSingleSelect, {"submitAuthenticationLabel"}, true),
        kind("MultiSelect", sandbox::CardPath::challengeMultiSelect, {"submitAuthenticationLabel"}, true),
        kind("OutOfBand", sandbox::CardPath::challengeOutOfBand, {"oobContinueLabel"})),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelora
