// A host program as small as it gets: includes the kit's umbrella header, sets the kit up, and prints the kit's
// version and a colour read from the kit's resources. Exits non-zero when the resources can't be found.
#include <PeloraLinquoSDK/PeloraLinquoSDK.h>

#include <cmath>
#include <cstdio>
#include <memory>

int main() {
  using pelora::PeloraLinquo;
  namespace ui = pelora::platform;
  const auto font = ui::Font::system(17);
  auto customization = std::make_shared<pelora::PeloraUICustomization>(
      std::nullopt,
      std::make_shared<pelora::PeloraToolbarCustomization>("Consumer", font, ui::Color::white(), ui::Color::black()),
      std::make_shared<pelora::PeloraLabelCustomization>(font, ui::Color::black(), font, ui::Color::black()),
      std::make_shared<pelora::PeloraTextBoxCustomization>(ui::Color::white(), font, ui::Color::black(),
                                                           ui::Color::gray(), 4, 1));
  PeloraLinquo::setup(PeloraLinquo::Environment::integration, customization);
  const auto color = pelora::PeloraUICustomization::defaultCheckoutToolbarColor();
  if (!color) {
    std::fprintf(stderr, "PeloraLinquoSDK %s: the kit's resources were not found\n",
                 PeloraLinquo::sdkVersion().c_str());
    return 1;
  }
  auto byte = [](double v) { return static_cast<unsigned>(std::lround(v * 255)); };
  std::printf("PeloraLinquoSDK %s\nheader colour #%02X%02X%02X\nresources %s\n", PeloraLinquo::sdkVersion().c_str(),
              byte(color->r()), byte(color->g()), byte(color->b()), PeloraLinquo::resourcesDirectory().c_str());
  return 0;
}
