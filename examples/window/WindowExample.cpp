// The example host with real windows: a person pays with the sandbox's test cards, answers each challenge and the
// issuer pages in WebKitGTK, or opens the kit's checkout screen. Run it with scripts/run-example.sh --window (on a
// desktop, or under xvfb-run).
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The host's own screen: the checkout, one button per test card, and the last result. While a payment runs every
// button is off, so a second click can't pay twice.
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
    addButton(*stack, "Open the checkout (saved cards, new card, wallet, other methods)",
              [this](const std::string& title) { openCheckout(title); });
    for (const auto& card : sandbox::testCards()) {
      const std::string number = card.number;
      addButton(*stack, card.description + "  (" + number.substr(number.size() - 4) + ")",
                [this, number](const std::string& title) { pay(number, false, title); });
    }
    const std::string challenged = sandbox::cardFor(sandbox::CardPath::challengeText);
    addButton(*stack, "3-D Secure 2 in the issuer's web page (forced web)",
              [this, challenged](const std::string& title) { pay(challenged, true, title); });
    scroll->addSubview(stack);
    view()->addSubview(scroll);
  }

 private:
  void addButton(platform::StackView& stack, const std::string& title,
                 std::function<void(const std::string& title)> action) {
    auto button = platform::Button::make(platform::Button::ButtonType::system);
    button->setTitle(title);
    button->addTarget(platform::ControlEvent::touchUpInside, [this, title, action](platform::Control&) {
      if (busy_) return;
      setBusy(true);
      result_->setText(title + " ...");
      action(title);
    });
    stack.addArrangedSubview(button);
    buttons_.push_back(button);
  }

  void setBusy(bool busy) {
    busy_ = busy;
    for (const auto& button : buttons_) button->setEnabled(!busy);
  }

  // Shows a result and turns the buttons back on; called once per payment or checkout, on the main thread.
  std::function<void(const std::shared_ptr<PLOutput>&)> resultShower(const std::string& title) {
    std::weak_ptr<CardsScreen> weak = std::static_pointer_cast<CardsScreen>(shared_from_this());
    return [weak, title](const std::shared_ptr<PLOutput>& output) {
      auto screen = weak.lock();
      if (!screen) return;
      screen->setBusy(false);
      std::string text = title + ": " + (output ? example::resultName(output->result()) : "no result");
      if (output && output->errorDescription()) text += " (" + *output->errorDescription() + ")";
      screen->result_->setText(text);
      std::printf("%s\n", text.c_str());
    };
  }

  void openCheckout(const std::string& title) {
    auto self = std::static_pointer_cast<CardsScreen>(shared_from_this());
    auto show = resultShower(title);
    PeloraLinquo::checkout(PLViewControllerOwner(self), example::checkoutInput("window-" + std::to_string(++serial_)),
                           nlohmann::json::object(), false,
                           [show](std::shared_ptr<PLCreatePaymentOutput> o) { show(o); });
  }

  void pay(const std::string& number, bool forceWeb, const std::string& title) {
    auto self = std::static_pointer_cast<CardsScreen>(shared_from_this());
    auto show = resultShower(title);
    if (forceWeb) {
      PeloraLinquo::authenticate3d(PLViewControllerOwner(self), example::paymentInput(number, "window", ++serial_), nlohmann::json::object(),
                                   true, [show](std::shared_ptr<PLAuthenticate3dOutput> o) { show(o); });
    } else {
      PeloraLinquo::createPayment(PLViewControllerOwner(self), example::paymentInput(number, "window", ++serial_), nlohmann::json::object(),
                                  false, [show](std::shared_ptr<PLCreatePaymentOutput> o) { show(o); });
    }
  }

  std::shared_ptr<platform::Label> result_;
  std::vector<std::shared_ptr<platform::Button>> buttons_;
  bool busy_ = false;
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
