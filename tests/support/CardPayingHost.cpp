/*
 * Plays a host application that pays twice with each card, in a process whose memory is scanned
 * from outside. The starting side hands over the sandbox's address in environment variables, and
 * runCardPayingHost sets the kit up from them once, before the first round. Each round is one
 * payOnce, which writes "ready", "typed" and "dropped" to tell the other end how far it is, with a
 * read after each of them. Both ends must keep that order, since the round goes on only when its
 * read succeeds.
 */
#include "tests/support/CardPayingHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraFields.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"
#include "PeloraLinquoSDK/payment-ui/TableViewHandler.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"
#include "tests/support/CardMemoryScan.h"
#include "tests/support/CheckoutRows.h"
#include "tests/support/HostDoubles.h"

namespace pelora::testsupport {
namespace {

// Set by the starting process and looked up by payOnce in the started one, so both sides take the
// name from here.
constexpr const char* kLeaveCopies = "PELORA_SCAN_LEAVE_COPIES";

using Result = PLOutput::PLOutputResult;

// The checkout's new-card row, opened.
std::shared_ptr<CardTableViewCell> newCardRow(const std::shared_ptr<CheckoutViewController>& screen,
                                              CardPayingPerson& person) {
  auto table = screen->impl().tableView();
  auto handler = screen->impl().tableViewHandler();
  auto at = handler ? checkoutRowTitled(*handler, "Card") : std::nullopt;
  if (!at) return nullptr;
  // A row that is already selected counts as open and is not picked a second time.
  if (!checkoutRow(*handler, *at).state->isSelected && !person.openRow(table, *at)) return nullptr;
  std::shared_ptr<CardTableViewCell> cell;
  person.waitFor([&] {
    table->scrollToRow(*at);  // only rows on screen have cells
    // Looked up anew on each check, after the scroll, so the result is the cell the table holds at
    // that moment.
    cell = std::dynamic_pointer_cast<CardTableViewCell>(table->cellForRow(*at));
    return cell && cell->expandedContainer()->isEffectivelyVisible();
  });
  return cell;
}

// Nothing here names a card: the number, expiry and CVV of this 10.00 EUR payment come from what
// was typed into the field.
CheckoutTransactionDetails fieldDetails() {
  return CheckoutTransactionDetails("memory-field", "m-1", "merchant.apple", "ms-1", "EUR", "10.00",
                                    std::string("user-1"), std::nullopt, std::string("req-1"), std::nullopt, nullptr,
                                    nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    false);
}

// One round: the host's controller with the card field, shown; the card typed into the field and paid, then into the
// checkout's new-card row and paid; everything dropped.
void payOnce(int in, int out, CardPayingPerson& person) {
  auto host = std::make_shared<platform::ViewController>();
  host->loadViewIfNeeded();
  auto field = PeloraFields::createCreditCardField();
  host->view()->addSubview(field);
  ASSERT_TRUE(person.show(host)) << "the host's window did not come";
  // Written only once the window is up, because the typing that follows the card's arrival needs a
  // field on screen.
  ASSERT_TRUE(writeLine(out, "ready"));

  CardLine card;
  ASSERT_TRUE(card.read(in));
  // Views own no characters, so these two lines add no strings of their own to the memory being
  // scanned. They are used again for the checkout row, so the card must not be cleared before that
  // typing is done.
  const std::string_view number = card.number();
  const std::string_view cvv = card.cvv();

  ASSERT_TRUE(person.type(field->holderNameField()->textField(), "Memory Tester"));
  ASSERT_TRUE(person.type(field->numberField()->textField(), number));
  ASSERT_TRUE(person.type(field->expiryField()->textField(), "1240"));
  ASSERT_TRUE(person.type(field->cvvField()->textField(), cvv));
  // The faults the scan must catch: a text that keeps the number alive, a CVV freed unwiped (last, so that nothing
  // the host does after it reuses the block).
  static std::vector<std::string> keptByMistake;
  std::optional<std::string> freedByMistake;
  // Only the variable's presence counts: a value of "0" would switch the copies on as well.
  if (std::getenv(kLeaveCopies)) {
    keptByMistake.push_back("card number kept by mistake: " + std::string(number));
    freedByMistake = "a CVV to be freed unwiped: " + std::string(cvv) + ".";
  }
  // The card is in the field and not yet paid, and the round stays in this state until a line
  // comes. What that line says is not looked at.
  ASSERT_TRUE(writeLine(out, "typed"));
  Line go;
  ASSERT_TRUE(go.read(in));

  // By the card field (the host's own pay button calls it).
  std::shared_ptr<PLCreatePaymentOutput> byField;
  // Called without errors (nullopt), this loops over an empty list and records nothing.
  // ADD_FAILURE does not end the round; it marks the test failed for each error.
  field->onInputValidated = [](std::optional<std::vector<InputError>> errors) {
    for (InputError e : errors.value_or(std::vector<InputError>{})) ADD_FAILURE() << "input error " << rawValue(e);
  };
  field->createPayment(host, fieldDetails(), nlohmann::json::object(), false,
                       [&](std::shared_ptr<PLCreatePaymentOutput> o) { byField = std::move(o); });
  // The result alone is not enough: the transaction must also have ended before the checkout below
  // starts another.
  ASSERT_TRUE(person.waitFor([&] { return byField && !PeloraLinquo::isTransactionInProgress(); }));
  ASSERT_EQ(byField->result(), Result::approved);

  // By the checkout's new-card row.
  std::shared_ptr<PLCreatePaymentOutput> byCheckout;
  PeloraLinquo::checkout(PLViewControllerOwner(host), sandboxCheckoutInput("memory-session", "Memory Tester"),
                         nlohmann::json::object(), false,
                         [&](std::shared_ptr<PLCreatePaymentOutput> o) { byCheckout = std::move(o); });
  // Read without waiting, so the checkout screen must already be presented when checkout returns.
  auto screen = std::dynamic_pointer_cast<CheckoutViewController>(host->presentedViewController());
  ASSERT_TRUE(screen);
  // The rows can be searched only when the handler exists and loading is over; newCardRow looks
  // for its row once and does not wait for it to appear.
  ASSERT_TRUE(
      person.waitFor([&] { return screen->impl().tableViewHandler() && !screen->impl().viewModel()->isLoading(); }));
  auto row = newCardRow(screen, person);
  ASSERT_TRUE(row) << "no new-card row opened";
  ASSERT_TRUE(person.type(row->numberField()->textField(), number));
  ASSERT_TRUE(person.type(row->expiryField()->textField(), "1230"));
  ASSERT_TRUE(person.type(row->cvvField()->textField(), cvv));
  ASSERT_TRUE(person.press(row->payButton()));
  ASSERT_TRUE(person.waitFor([&] { return byCheckout != nullptr; }));
  ASSERT_EQ(byCheckout->result(), Result::approved);

  // The host lets go of everything: the field, the screen, the results, the windows.
  card.clear();
  row.reset();
  screen.reset();
  // The checkout may have closed itself after the payment, so only a screen that is still
  // presented is dismissed.
  if (host->presentedViewController()) host->dismiss(false);
  // The host's view was given the field too, so it has to leave the view before the reset below
  // can let it go.
  field->removeFromSuperview();
  field.reset();
  byField.reset();
  byCheckout.reset();
  person.hide();
  person.settle();
  freedByMistake.reset();
  ASSERT_TRUE(writeLine(out, "dropped"));
}

}  // namespace

std::vector<std::string> cardPayingHostEnvironment(const std::string& gatewayUrl, const std::string& trustAnchorPemPath,
                                                   bool leaveCopies) {
  std::vector<std::string> environment{"PELORA_SCAN_URL=" + gatewayUrl, "PELORA_SCAN_CA=" + trustAnchorPemPath};
  // Without leaveCopies the entry is left out altogether, since payOnce tests for the name and not
  // for its value.
  if (leaveCopies) environment.emplace_back(std::string(kLeaveCopies) + "=1");
  return environment;
}

void scanTheKitHost(const std::string& hostTest, const char* environmentName, const std::string& gatewayUrl,
                    const std::string& trustAnchorPemPath, bool leaveCopies) {
  // The same leaveCopies goes to the host and to the expectation below; if they differed, the scan
  // would be judged against the wrong behaviour.
  KitHostProcess host(hostTest, environmentName,
                      cardPayingHostEnvironment(gatewayUrl, trustAnchorPemPath, leaveCopies));
  expectScanOf(host, leaveCopies);
}

void runCardPayingHost(int in, int out, CardPayingPerson& person) {
  // Both variables must be in the environment; cardPayingHostEnvironment builds the entries for
  // them. The gateway and the trust file are set before the two setup calls.
  ASSERT_TRUE(PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, std::getenv("PELORA_SCAN_URL")));
  PeloraLinquo::setExtraTrustAnchorsFile(std::getenv("PELORA_SCAN_CA"));
  platform::UserDefaults::setStandardForTesting(std::make_shared<platform::InMemoryUserDefaults>());
  PeloraFields::setup(PeloraLinquo::Environment::integration, PeloraField::defaultCustomization());
  PeloraLinquo::setup(PeloraLinquo::Environment::integration, hostCustomization("Shop"));

  for (Line next;;) {
    payOnce(in, out, person);
    // A failed ASSERT in payOnce only returns from payOnce, so it is checked here to stop the next
    // round. A failed read or a line other than "again" ends the host normally.
    if (::testing::Test::HasFatalFailure() || !next.read(in) || next.view() != "again") return;
  }
}

}  // namespace pelora::testsupport
