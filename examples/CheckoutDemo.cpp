// The checkout end to end with a scripted person: PeloraLinquo::checkout presents the checkout screen over the
// host's own screen, the person expands the new-card row, types a sandbox test card and taps Pay; the host prints
// the one result it receives. The screens are headless here, so the person is played by the UI driver.
#include "CheckoutDemo.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "ExampleHost.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/StackView.h"
#include "platform/ui/UIDriver.h"

namespace pelora::example {

namespace {

using platform::UIDriver;

bool runUntil(const std::function<bool()>& done) {
  return platform::MainQueue::shared().runUntil(done, std::chrono::seconds(60));
}

// The person: finds the new-card row, expands it when needed and returns its cell.
std::shared_ptr<CardTableViewCell> newCardRow(CheckoutViewController& screen) {
  auto& impl = screen.impl();
  auto handler = impl.tableViewHandler();
  if (!handler) return nullptr;
  for (int s = 0; s < static_cast<int>(handler->sections.size()); ++s) {
    for (int r = 0; r < static_cast<int>(handler->sections[s].items.size()); ++r) {
      const auto& item = handler->sections[s].items[r];
      if (item.itemType != ItemType::card) continue;
      if (!item.state->isSelected) {
        UIDriver::tapRow(impl.tableView(), {s, r});
        platform::MainQueue::shared().runUntilIdle();
      }
      impl.tableView()->scrollToRow({s, r});  // a person scrolls to it: only rows on screen have cells
      return std::dynamic_pointer_cast<CardTableViewCell>(impl.tableView()->cellForRow({s, r}));
    }
  }
  return nullptr;
}

}  // namespace

bool runCheckoutDemo(const std::string& cardNumber) {
  // The host's own screen, which the checkout is presented over.
  auto hostScreen = std::make_shared<platform::ViewController>();
  hostScreen->loadViewIfNeeded();

  PLInput session = example::checkoutInput("checkout");

  int results = 0;
  std::shared_ptr<PLCreatePaymentOutput> output;
  PeloraLinquo::checkout(PLViewControllerOwner(hostScreen), session, nlohmann::json::object(), false,
                         [&](std::shared_ptr<PLCreatePaymentOutput> o) {
                           ++results;
                           output = std::move(o);
                         });
  auto screen = std::dynamic_pointer_cast<CheckoutViewController>(hostScreen->presentedViewController());
  if (!screen) {
    std::printf("checkout      the screen was not presented\n");
    return false;
  }
  runUntil([&] { return !screen->impl().viewModel()->isLoading() || results > 0; });
  auto card = newCardRow(*screen);
  if (!card) {
    std::printf("checkout      no new-card row (%d result(s))\n", results);
    return false;
  }
  UIDriver::typeText(card->numberField()->textField(), cardNumber);
  UIDriver::typeText(card->expiryField()->textField(), "1230");
  UIDriver::typeText(card->cvvField()->textField(), "123");
  platform::MainQueue::shared().runUntilIdle();
  UIDriver::tap(card->payButton());
  if (!runUntil([&] { return results > 0; }) || !output) {
    std::printf("checkout      no result\n");
    return false;
  }
  platform::MainQueue::shared().runUntilIdle();
  bool closed = hostScreen->presentedViewController() == nullptr;
  std::printf("checkout      new card %s **** %s -> %s", cardNumber.substr(0, 4).c_str(),
              cardNumber.substr(cardNumber.size() - 4).c_str(), example::resultName(output->result()));
  if (output->transactionId()) std::printf(", transaction %s", output->transactionId()->c_str());
  std::printf(", screen %s, %d result(s)\n", closed ? "closed" : "still open", results);
  return output->result() == PLOutput::PLOutputResult::approved && closed && results == 1;
}

}  // namespace pelora::example
