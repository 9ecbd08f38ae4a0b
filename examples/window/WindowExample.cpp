// The example host with real windows: a person pays with the sandbox's test cards, answers each challenge and the
// issuer pages in WebKitGTK. Run it with scripts/run-example.sh --window (on a desktop, or under xvfb-run).
#include <cstdio>
#include <memory>
#include <string>

#include "ExampleHost.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/GtkSnapshot.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/ViewController.h"
#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"

using namespace pelora;

namespace {

// The host's own screen: one button per test card and the last result.
class CardsScreen : public platform::ViewController {
 public:
  void viewDidLoad() override {
    auto scroll = std::make_shared<platform::ScrollView>();
    auto stack = std::make_shared<platform::StackView>();
    stack->setAxis(platform::LayoutAxis::vertical);
    stack->setSpacing(6);
    auto heading = std::make_shared<platform::Label>("Pay 12.34 EUR with a sandbox card");
    heading->setFont(platform::Font::boldSystem(20));
    stack->addArrangedSubview(heading);
    result_ = std::make_shared<platform::Label>("Choose a card.");
    result_->setNumberOfLines(0);
    stack->addArrangedSubview(result_);
    for (const auto& card : sandbox::testCards()) {
      addButton(*stack, card.description + "  (" + card.number.substr(card.number.size() - 4) + ")", card.number,
                false);
    }
    addButton(*stack, "3-D Secure 2 in the issuer's web page (forced web)", sandbox::cardFor(sandbox::CardPath::challengeText),
              true);
    scroll->addSubview(stack);
    view()->addSubview(scroll);
  }

 private:
  void addButton(platform::StackView& stack, const std::string& title, const std::string& number, bool forceWeb) {
    auto button = platform::Button::make(platform::Button::ButtonType::system);
    button->setTitle(title);
    button->addTarget(platform::ControlEvent::touchUpInside, [this, number, forceWeb, title](platform::Control&) {
      pay(number, forceWeb, title);
    });
    stack.addArrangedSubview(button);
  }

  void pay(const std::string& number, bool forceWeb, const std::string& title) {
    result_->setText("Paying: " + title + " ...");
    auto self = std::static_pointer_cast<CardsScreen>(shared_from_this());
    std::weak_ptr<CardsScreen> weak = self;
    auto show = [weak, title](const std::shared_ptr<PLOutput>& output) {
      auto screen = weak.lock();
      if (!screen || !output) return;
      std::string text = title + ": " + example::resultName(output->result());
      if (output->errorDescription()) text += " (" + *output->errorDescription() + ")";
      screen->result_->setText(text);
      std::printf("%s\n", text.c_str());
    };
    if (forceWeb) {
      PeloraLinquo::authenticate3d(PLViewControllerOwner(self), example::paymentInput(number, "window", ++serial_), nlohmann::json::object(),
                                   true, [show](std::shared_ptr<PLAuthenticate3dOutput> o) { show(o); });
    } else {
      PeloraLinquo::createPayment(PLViewControllerOwner(self), example::paymentInput(number, "window", ++serial_), nlohmann::json::object(),
                                  false, [show](std::shared_ptr<PLCreatePaymentOutput> o) { show(o); });
    }
  }

  std::shared_ptr<platform::Label> result_;
  int serial_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string whyNot;
  if (!platform::useGtkBackend(&whyNot)) {
    std::fprintf(stderr, "No window can be opened: %s\n", whyNot.c_str());
    return 1;
  }
  auto box = example::startSandbox();
  if (!box) return 1;
  const auto& s = box->settings();
  example::setUpKitForSandbox(s);
  std::printf("PeloraLinquoSDK %s, sandbox at %s. Close the window to quit.\n", PeloraLinquo::sdkVersion().c_str(),
              s.gatewayUrl.c_str());
  auto screen = std::make_shared<CardsScreen>();
  auto window = platform::showInGtkWindow(screen, "Pelora example");
  if (argc > 2 && std::string(argv[1]) == "--screenshot") {
    // Saves the host's window and ends: a check that the example draws, without a person.
    auto windows = platform::GtkDisplay::shared().windows();
    return !windows.empty() && platform::saveWindowPng(windows.front(), argv[2]) ? 0 : 1;
  }
  platform::runGtk();
  return 0;
}
