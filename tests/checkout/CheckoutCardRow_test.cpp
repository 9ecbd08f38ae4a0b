// The new-card row inside the running checkout screen: a person edits the middle of each box, and a reload of the
// lists (after a deletion) starts the row again from the session's details.
#include <gtest/gtest.h>

#include "CheckoutTestSupport.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardUtils.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/PeloraField.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"
#include "platform/ui/Button.h"
#include "platform/ui/UIDriver.h"

namespace pelora {
namespace {

using namespace pelora::testing;
using Op = flow::GatewayOperation;
using platform::UIDriver;

// One step of a person's editing: put the caret somewhere, type, or delete backwards.
struct Key {
  enum Kind { caret, type, backspace } kind;
  std::string text;  // type: the characters, one key each
  std::size_t n = 0;  // caret: the position; backspace: how many times
};
Key caretAt(std::size_t position) { return {Key::caret, "", position}; }
Key typed(std::string text) { return {Key::type, std::move(text), 0}; }
Key deleted(std::size_t times) { return {Key::backspace, "", times}; }

// Plays the keys one at a time, letting the main queue run between keys as it does between a person's keystrokes.
void play(const std::shared_ptr<platform::TextField>& field, const std::vector<Key>& keys) {
  for (const auto& key : keys) {
    switch (key.kind) {
      case Key::caret:
        UIDriver::setCaret(field, key.n);
        break;
      case Key::type:
        for (char c : key.text) {
          ASSERT_TRUE(UIDriver::typeText(field, std::string(1, c)));
          drainMain();
        }
        break;
      case Key::backspace:
        for (std::size_t i = 0; i < key.n; ++i) {
          ASSERT_TRUE(UIDriver::backspace(field));
          drainMain();
        }
        break;
    }
  }
}

class CheckoutCardRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drainMain();
    resetPeloraLinquoForTesting();
    // Set up, so that a Pay with a complete row would really send the card.
    PeloraLinquo::setup(PeloraLinquo::Environment::integration, PeloraField::defaultCustomization());
    setCalendarClockForTesting([] { return std::optional<CalendarMonth>(CalendarMonth{2026, 6}); });
    host_ = std::make_shared<platform::ViewController>();
    host_->loadViewIfNeeded();
  }
  void TearDown() override {
    UIDriver::endEditing();
    drainMain();
    setCalendarClockForTesting(nullptr);
    resetPeloraLinquoForTesting();
    drainMain();
  }
  // Presents the screen and answers its two list requests.
  std::shared_ptr<CheckoutViewController> present(DetailsOptions options = {}) {
    gateway_.script(Op::clientGetUserUPOs, savedList());
    gateway_.script(Op::getMerchantPaymentMethods, merchantList());
    auto screen = std::make_shared<CheckoutViewController>(makeDetails(options));
    screen->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
    host_->present(screen, true);
    drainMain();
    return screen;
  }
  static std::shared_ptr<CardTableViewCell> cardRow(const std::shared_ptr<CheckoutViewController>& screen) {
    auto table = screen->impl().tableView();
    for (int s = 0; s < table->numberOfSections(); ++s) {
      for (int r = 0; r < table->numberOfRows(s); ++r) {
        if (auto cell = std::dynamic_pointer_cast<CardTableViewCell>(table->cellForRow({s, r}))) return cell;
      }
    }
    return nullptr;
  }
  static std::vector<std::string> texts(const std::shared_ptr<CardTableViewCell>& row) {
    std::vector<std::string> all;
    for (const auto& box : row->fields()) all.emplace_back(box->textField()->text());
    return all;
  }

  FakeGateway gateway_;
  std::shared_ptr<platform::ViewController> host_;
};

TEST_F(CheckoutCardRowTest, EditingTheMiddleOfEveryBox) {
  struct Case {
    const char* what;
    int box;  // holder name, number, expiry, CVV
    std::vector<Key> keys;
    std::string text;
    std::size_t caret;
  } cases[] = {
      {"number: two digits typed in the middle keep their order",
       1,
       {typed("4111111111111111"), caretAt(5), typed("23")},
       "4111 2311 1111 1111 11",
       7},
      {"number: backspace in the middle deletes leftwards",
       1,
       {typed("4111111111111111"), caretAt(7), deleted(3)},
       "4111 1111 1111 1",
       3},
      {"number: delete then type in the middle",
       1,
       {typed("4000123412341234"), caretAt(10), deleted(2), typed("56")},
       "4000 1256 1234 1234",
       9},
      {"number: deleting a separator takes the digit before it",
       1,
       {typed("41112"), caretAt(5), deleted(1)},
       "4112",
       3},
      {"holder name: typed in the middle", 0, {typed("John Smith"), caretAt(5), typed("A. ")}, "John A. Smith", 8},
      {"holder name: deleted in the middle", 0, {typed("John Smith"), caretAt(4), deleted(2)}, "Jo Smith", 2},
      {"expiry: a month digit replaced", 2, {typed("1230"), caretAt(2), deleted(1), typed("1")}, "11/30", 2},
      {"CVV: a digit replaced", 3, {typed("123"), caretAt(1), deleted(1), typed("9")}, "923", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto screen = present();
    auto row = cardRow(screen);
    ASSERT_NE(row, nullptr);
    auto field = row->fields()[c.box]->textField();
    play(field, c.keys);
    EXPECT_EQ(field->text(), c.text);
    EXPECT_EQ(field->selectedRange(), (platform::TextRange{c.caret, 0}));

    // The lone box of the same kind, given the same keys, ends the same way.
    std::shared_ptr<LabeledTextField> lone;
    switch (c.box) {
      case 1:
        lone = CreditCardTextField::make("Card Number", "");
        break;
      case 2:
        lone = ExpiryDateTextField::make("Expiry Date", "");
        break;
      default:
        lone = LabeledTextField::make("Box", "", c.box == 3, c.box == 3 ? std::optional<std::size_t>(3) : std::nullopt);
        break;
    }
    UIDriver::endEditing();
    play(lone->textField(), c.keys);
    EXPECT_EQ(lone->textField()->text(), c.text);
    EXPECT_EQ(lone->textField()->selectedRange(), (platform::TextRange{c.caret, 0}));
    UIDriver::endEditing();
    drainMain();
    screen->dismiss(false);
    drainMain();
  }
}

TEST_F(CheckoutCardRowTest, ASecondLoadAfterADeletionStartsTheRowAfresh) {
  struct Case {
    const char* what;
    std::optional<PLCardDetails> sessionCard;
    std::vector<std::string> afterReload;  // holder name, number, expiry, CVV
  } cases[] = {
      {"no card in the session", std::nullopt, {"", "", "", ""}},
      {"the session's card comes back without its CVV",
       PLCardDetails("4000027891380961", "Jane Roe", "217", "12", "30", std::nullopt),
       {"Jane Roe", "4000 0278 9138 0961", "12/30", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DetailsOptions options;
    options.card = c.sessionCard;
    auto screen = present(options);
    auto row = cardRow(screen);
    ASSERT_NE(row, nullptr);
    for (const auto& box : row->fields()) {
      UIDriver::setCaret(box->textField(), box->textField()->text().size());
      UIDriver::backspace(box->textField(), 30);
      drainMain();
    }
    play(row->holderNameField()->textField(), {typed("Max Typed")});
    play(row->numberField()->textField(), {typed("5555555555554444")});
    play(row->expiryField()->textField(), {typed("1129")});
    play(row->cvvField()->textField(), {typed("321")});
    UIDriver::tap(row->checkButton());
    UIDriver::endEditing();
    drainMain();
    ASSERT_EQ(texts(row), (std::vector<std::string>{"Max Typed", "5555 5555 5555 4444", "11/29", "321"}));

    // A saved method is deleted; the lists load again.
    gateway_.script(Op::clientDeleteUPO, {{"status", "SUCCESS"}});
    gateway_.script(Op::clientGetUserUPOs, savedList());
    gateway_.script(Op::getMerchantPaymentMethods, merchantList());
    screen->impl().viewModel()->deleteUPO("11");
    drainMain();
    ASSERT_FALSE(screen->impl().viewModel()->isLoading());
    auto reloaded = cardRow(screen);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(texts(reloaded), c.afterReload);
    EXPECT_FALSE(reloaded->checkButton()->isSelected());

    // Pay finds the row incomplete (nothing typed before the reload is left in it), so no request goes out.
    auto requests = gateway_.calls.size();
    UIDriver::tap(reloaded->payButton());
    drainMain();
    EXPECT_EQ(gateway_.calls.size(), requests);
    for (auto& pending : gateway_.pending) pending({std::nullopt, true});
    gateway_.pending.clear();
    drainMain();
    if (host_->presentedViewController() == screen) screen->dismiss(false);
    drainMain();
  }
}

}  // namespace
}  // namespace pelora
