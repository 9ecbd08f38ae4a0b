// The checkout's own header as drawn on the real display: its close cross stands out from the bar it sits on (at
// least the 3:1 contrast a control needs) in the kit's default look, and keeps the colour a host chose.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/payment-ui/HeaderView.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/ui/Button.h"
#include "tests/gtk/KitOnScreen.h"

namespace pelora {
namespace {

using platform::Color;
using platform::GtkDisplay;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// An opaque pixel (GDK's download order: blue, green, red, alpha).
Rgb pixel(const testsupport::Pixels& p, int x, int y) {
  const guchar* at = p.at(x, y);
  return {at[2], at[1], at[0]};
}

double luminance(const Rgb& c) {
  auto linear = [](int v) {
    double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(const Rgb& a, const Rgb& b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool near(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
}

Rgb rgbOf(const Color& c) {
  return {static_cast<int>(std::lround(c.r() * 255)), static_cast<int>(std::lround(c.g() * 255)),
          static_cast<int>(std::lround(c.b() * 255))};
}

// The bar's colour beside the close button and the cross's ink: the pixel in the button that stands out most.
struct Drawn {
  Rgb bar, cross;
};

class CheckoutHeaderOnScreen : public testsupport::KitAsTheApplication {
 protected:
  // The checkout's header as the person sees it, drawn with the screen behind it.
  std::optional<Drawn> drawnHeader(const std::string& user) {
    int completions = 0;
    auto screen = openCheckout(user, &completions);
    if (!screen) {
      ADD_FAILURE() << "the checkout did not open (host callbacks: " << completions << ")";
      return std::nullopt;
    }
    auto header = screen->impl().headerView();
    GtkWidget* content = widget(screen->view());
    GtkWidget* close = widget(header->closeButton());
    if (!content || !close || !gtk_widget_get_mapped(close)) {
      ADD_FAILURE() << "the header has no close button on screen";
      return std::nullopt;
    }
    // Once laid out and drawn.
    graphene_rect_t button;
    testsupport::Pixels pixels;
    bool drawnOnce = testsupport::runUntil([&] {
      if (!gtk_widget_compute_bounds(close, content, &button) || button.size.width <= 0) return false;
      pixels = testsupport::renderWidget(content);
      return !pixels.empty();
    });
    if (!drawnOnce) {
      ADD_FAILURE() << "the header was not drawn";
      return std::nullopt;
    }
    const int top = std::max(0, static_cast<int>(button.origin.y));
    const int bottom = std::min(pixels.height, static_cast<int>(button.origin.y + button.size.height));
    const int left = std::max(0, static_cast<int>(button.origin.x));
    const int right = std::min(pixels.width, static_cast<int>(button.origin.x + button.size.width));
    auto inButton = [&](int x) { return x >= left && x < right; };
    // The bar: the commonest colour level with the button, beside it.
    std::map<std::tuple<int, int, int>, int> counts;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < pixels.width; ++x)
        if (!inButton(x)) {
          Rgb c = pixel(pixels, x, y);
          ++counts[{c.r, c.g, c.b}];
        }
    if (counts.empty()) return std::nullopt;
    auto commonest = std::max_element(counts.begin(), counts.end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; });
    Drawn drawn;
    drawn.bar = {std::get<0>(commonest->first), std::get<1>(commonest->first), std::get<2>(commonest->first)};
    double most = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        Rgb c = pixel(pixels, x, y);
        if (double ratio = contrast(c, drawn.bar); ratio > most) {
          most = ratio;
          drawn.cross = c;
        }
      }
    }
    return drawn;
  }

  static std::shared_ptr<PeloraUICustomization> look(std::shared_ptr<PeloraToolbarCustomization> toolbar,
                                                     std::optional<Color> closeColor) {
    auto font = platform::Font::system(17);
    auto customization = std::make_shared<PeloraUICustomization>(std::nullopt, std::move(toolbar), nullptr, nullptr);
    if (closeColor)
      customization->setButtonCustomization(
          std::make_shared<PeloraButtonCustomization>(font, Color::black(), *closeColor, 0), PeloraButtonType::close);
    return customization;
  }

  static std::shared_ptr<PeloraToolbarCustomization> toolbar(Color background) {
    return std::make_shared<PeloraToolbarCustomization>("Shop", platform::Font::system(17), Color::white(), background);
  }
};

// Without the host's toolbar and close looks (set-up without a customization, or one without them) the cross stands
// out from the bar; the host's own choices are drawn as they are.
TEST_F(CheckoutHeaderOnScreen, TheCloseCrossStandsOutInTheDefaultLookAndKeepsTheHostsColours) {
  const Color navy = Color::fromRGBA255(0x20, 0x30, 0x60);
  const Color red = Color::fromRGBA255(0xC0, 0x10, 0x10);
  struct Case {
    const char* name;
    std::shared_ptr<PeloraUICustomization> customization;
    std::optional<Color> bar;    // the host's bar, when it chose one
    std::optional<Color> cross;  // the cross's colour the host's choices give
  } cases[] = {
      {"set up without a customization", nullptr, std::nullopt, std::nullopt},
      {"a customization without toolbar and close looks", look(nullptr, std::nullopt), std::nullopt, std::nullopt},
      {"the host's toolbar, the default close look", look(toolbar(navy), std::nullopt), navy, Color::white()},
      {"the host's toolbar and close look", look(toolbar(Color::white()), red), Color::white(), red},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeloraLinquo::setup(PeloraLinquo::Environment::integration, c.customization);
    auto drawn = drawnHeader("gtk-header-" + std::to_string(++serial));
    EXPECT_TRUE(drawn) << "no header drawn";
    if (drawn && c.bar) {
      EXPECT_TRUE(near(drawn->bar, rgbOf(*c.bar))) << drawn->bar;
    }
    if (drawn && c.cross) {
      EXPECT_TRUE(near(drawn->cross, rgbOf(*c.cross))) << drawn->cross;
    } else if (drawn) {
      EXPECT_GE(contrast(drawn->cross, drawn->bar), 3.0) << "cross " << drawn->cross << " on bar " << drawn->bar;
    }
    host_->dismiss(false);
    ASSERT_TRUE(testsupport::runUntil([&] { return GtkDisplay::shared().windows().size() == 1; }));
  }
}

}  // namespace
}  // namespace pelora
