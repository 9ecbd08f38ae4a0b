// The window example's own screen: the checkout, one button per sandbox test card, and the last result. While a
// payment runs, or the checkout is open, every button is off, so a second click can't pay twice; once they are on
// again, the keyboard is back on the button that started it. The kit must be set up and pointed at the sandbox, and
// its screens drawn on the GTK display.
#pragma once

#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "examples/ExampleHost.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/ViewController.h"
#include "sandbox/TestCards.h"

namespace pelora::example {

class CardsScreen : public platform::ViewController {
 public:
  static constexpr const char* checkoutButtonTitle = "Open the checkout (saved cards, new card, wallet, other methods)";
  static constexpr const char* forcedWebButtonTitle = "3-D Secure 2 in the issuer's web page (forced web)";
  // The title of the button that pays with `card`: its description and last four digits.
  static std::string cardButtonTitle(const sandbox::TestCard& card) {
    return card.description + "  (" + card.number.substr(card.number.size() - 4) + ")";
  }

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
    addButton(*stack, checkoutButtonTitle, [this](const std::string& title) { openCheckout(title); });
    for (const auto& card : sandbox::testCards()) {
      const std::string number = card.number;
      addButton(*stack, cardButtonTitle(card), [this, number](const std::string& title) { pay(number, false, title); });
    }
    const std::string challenged = sandbox::cardFor(sandbox::CardPath::challengeText);
    addButton(*stack, forcedWebButtonTitle,
              [this, challenged](const std::string& title) { pay(challenged, true, title); });
    scroll->addSubview(stack);
    view()->addSubview(scroll);
  }

  // This screen shows again once the checkout has closed. Closed by its header's close or Escape, the checkout calls
  // no completion: its going is the only sign the person left it, so the buttons come back on here. A result, if
  // any, follows at once through the completion.
  void viewDidAppear(bool animated) override {
    ViewController::viewDidAppear(animated);
    if (!checkoutOpen_ || presentedViewController()) return;
    checkoutOpen_ = false;
    setBusy(false);
    result_->setText(checkoutTitle_ + ": closed");
    std::printf("%s: closed\n", checkoutTitle_.c_str());
  }

 private:
  void addButton(platform::StackView& stack, const std::string& title,
                 std::function<void(const std::string& title)> action) {
    auto button = platform::Button::make(platform::Button::ButtonType::system);
    button->setTitle(title);
    std::weak_ptr<platform::Button> weak = button;
    button->addTarget(platform::ControlEvent::touchUpInside, [this, weak, title, action](platform::Control&) {
      if (busy_) return;
      starter_ = weak;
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
    if (!busy) focusStarter();
  }

  // GTK took the keyboard focus from the button that started the payment when it was turned off, and gave it to
  // nothing. A kit window that closed over it gives it back itself; after a payment that opened none, this does, on
  // the next turn of the main queue (not inside the kit's call), unless something else has it by then.
  void focusStarter() {
    std::weak_ptr<platform::Button> starter = std::move(starter_);
    starter_.reset();
    platform::MainQueue::shared().post([starter] {
      auto button = starter.lock();
      if (!button) return;
      platform::GtkDisplay::shared().sync();  // the button drawn on
      GtkWidget* widget = platform::GtkDisplay::shared().widgetFor(*button);
      GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
      if (root && !gtk_root_get_focus(root) && gtk_widget_is_sensitive(widget)) gtk_widget_grab_focus(widget);
    });
  }

  // Shows a result and turns the buttons back on; called once per payment or checkout, on the main thread.
  std::function<void(const std::shared_ptr<PLOutput>&)> resultShower(const std::string& title) {
    std::weak_ptr<CardsScreen> weak = std::static_pointer_cast<CardsScreen>(shared_from_this());
    return [weak, title](const std::shared_ptr<PLOutput>& output) {
      auto screen = weak.lock();
      if (!screen) return;
      screen->setBusy(false);
      std::string text = title + ": " + (output ? resultName(output->result()) : "no result");
      if (output && output->errorDescription()) text += " (" + *output->errorDescription() + ")";
      screen->result_->setText(text);
      std::printf("%s\n", text.c_str());
    };
  }

  void openCheckout(const std::string& title) {
    auto self = std::static_pointer_cast<CardsScreen>(shared_from_this());
    auto show = resultShower(title);
    checkoutOpen_ = true;
    checkoutTitle_ = title;
    PeloraLinquo::checkout(PLViewControllerOwner(self), checkoutInput("window-" + std::to_string(++serial_)),
                           nlohmann::json::object(), false,
                           [show](std::shared_ptr<PLCreatePaymentOutput> o) { show(o); });
  }

  void pay(const std::string& number, bool forceWeb, const std::string& title) {
    auto self = std::static_pointer_cast<CardsScreen>(shared_from_this());
    auto show = resultShower(title);
    if (forceWeb) {
      PeloraLinquo::authenticate3d(PLViewControllerOwner(self), paymentInput(number, "window", ++serial_),
                                   nlohmann::json::object(), true,
                                   [show](std::shared_ptr<PLAuthenticate3dOutput> o) { show(o); });
    } else {
      PeloraLinquo::createPayment(PLViewControllerOwner(self), paymentInput(number, "window", ++serial_),
                                  nlohmann::json::object(), false,
                                  [show](std::shared_ptr<PLCreatePaymentOutput> o) { show(o); });
    }
  }

  std::shared_ptr<platform::Label> result_;
  std::vector<std::shared_ptr<platform::Button>> buttons_;
  std::weak_ptr<platform::Button> starter_;  // the button that started the payment or checkout under way
  bool busy_ = false;
  bool checkoutOpen_ = false;  // from the checkout's opening until this screen shows again
  std::string checkoutTitle_;
  int serial_ = 0;
};

}  // namespace pelora::example
