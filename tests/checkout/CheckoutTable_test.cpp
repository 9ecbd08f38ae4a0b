// The payment-method table and its cells: the accordion, the callbacks' shared state, and what each kind of row
// shows and reports.
#include <gtest/gtest.h>

#include "CheckoutTestSupport.h"
#include "PeloraLinquoSDK/payment-ui/APMInput.h"
#include "PeloraLinquoSDK/payment-ui/ApplePayTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardUtils.h"
#include "PeloraLinquoSDK/payment-ui/DynamicCardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/GenericTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/TableViewHandler.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardInput.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardTableViewCell.h"
#include "platform/pay/PaymentAuthorizationViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewFinder.h"

namespace pelora {
namespace {

using namespace pelora::testing;
using platform::IndexPath;
using platform::UIDriver;

// Puts rows of several kinds into one table, works them through simulated taps, typing and picker
// choices, and checks the visible views and the reports to the delegate. A test builds items, may
// seed their state, and calls show(), which wires a new handler to the fixture's table and reloads
// it; cell() then fetches the typed cell to act on. Results come back by two routes: the calls
// recorded in Events, and the state object that each item reaches through a pointer. Some effects
// arrive on a later turn of the main queue, so those checks need drainMain() first.
CheckoutMethodTableItem item(ItemType type, const std::string& title, bool selected = false) {
  CheckoutMethodTableItem i;
  i.title = title;
  i.itemType = type;
  i.state->isSelected = selected;
  return i;
}

// Goes through the same JSON parsing as a gateway answer, so the tests depend on the wire names of
// the keys. The code doubles as the display name.
PLAPMsOutput::APM apmWithFields(const std::string& code, json fields) {
  return PLAPMsOutput::APM::fromJson(
      {{"paymentMethod", code}, {"paymentMethodDisplayName", caption(code)}, {"fields", std::move(fields)}});
}

// Keeps the input pointers themselves and not their contents, so a test can check that a reported
// input is the very object stored in the row's state. A null input is recorded as null.
struct Events : TableViewHandlerDelegate {
  void didTapPay(const CheckoutMethodTableItem& item, const std::shared_ptr<InputIndexable>& input) override {
    pays.push_back({item.title, input});
  }
  void didUpdateInput(const CheckoutMethodTableItem& item, const std::shared_ptr<InputIndexable>& input,
                      bool hasFocus) override {
    updates.push_back({item.title, input, hasFocus});
  }
  void didTapDelete(const CheckoutMethodTableItem& item) override { deletes.push_back(item.title); }
  struct Pay {
    std::string title;
    std::shared_ptr<InputIndexable> input;
  };
  struct Update {
    std::string title;
    std::shared_ptr<InputIndexable> input;
    bool hasFocus;
  };
  std::vector<Pay> pays;
  std::vector<Update> updates;
  std::vector<std::string> deletes;
};

// The table and the event record live for a whole test, while the handler is replaced by each
// show(). A test that calls show() more than once therefore sees its reports pile up in events_.
class CheckoutTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs whatever an earlier test left on the main queue, so that it cannot reach this test's
    // table.
    drainMain();
    // Pins the current month to June 2026. The expiry cases depend on it: 05/2026 has passed,
    // 06/2026 has not.
    setCalendarClockForTesting([] { return std::optional<CalendarMonth>(CalendarMonth{2026, 6}); });
    table_ = std::make_shared<platform::TableView>(platform::TableView::Style::grouped);
    // The cell factories must be in place before show() reloads the table, because a reload needs
    // cells.
    table_->registerCell("generic", [] { return GenericTableViewCell::make(); });
    table_->registerCell("card", [] { return CardTableViewCell::make(); });
    table_->registerCell("applePay", [] { return ApplePayTableViewCell::make(); });
    table_->registerCell("upoCard", [] { return UPOCardTableViewCell::make(); });
    table_->registerCell("dynamic", [] { return DynamicCardTableViewCell::make("dynamic"); });
  }
  void TearDown() override {
    // The clock override is not part of the fixture object, so it has to be taken back here or it
    // would reach later tests.
    setCalendarClockForTesting(nullptr);
    drainMain();
  }
  void show(std::vector<CheckoutMethodsSection> sections) {
    handler_ = std::make_shared<TableViewHandler>(std::move(sections));
    // The delegate is set before the reload, so a report made while cells are being filled would
    // be recorded too.
    handler_->setDelegate(events_);
    table_->setDataSource(handler_);
    table_->setDelegate(handler_);
    table_->reloadData();
  }
  template <class Cell>
  std::shared_ptr<Cell> cell(IndexPath ip) {
    // The cast gives null when the row holds another kind of cell, which makes a non-null result a
    // check of the row's kind as well.
    return std::dynamic_pointer_cast<Cell>(table_->cellForRow(ip));
  }
  // Flattens the sections in order. The position in the result equals the row number only when
  // there is a single section, as in the accordion test.
  std::vector<bool> selection() const {
    std::vector<bool> states;
    for (const auto& s : handler_->sections)
      for (const auto& i : s.items) states.push_back(i.state->isSelected);
    return states;
  }
  // Dereferences the cell without a check, so the path must name an existing row whose cell is a
  // BaseTableViewCell.
  bool expandedShown(IndexPath ip) { return !cell<BaseTableViewCell>(ip)->expandedContainer()->isHidden(); }

  std::shared_ptr<platform::TableView> table_;
  std::shared_ptr<TableViewHandler> handler_;
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
};

TEST_F(CheckoutTableTest, Accordion) {
  // Each case seeds the flags, taps one row and compares the flags afterwards. With {true, false,
  // false} and a tap on row 2, row 0 has to close and row 2 to open, giving {false, false, true}.
  // The last case starts with two open rows, a state that taps alone should not produce, and
  // expects both to close.
  struct Case {
    const char* name;
    std::vector<bool> before;
    IndexPath tap;
    std::vector<bool> after;
  } cases[] = {
      {"expand a collapsed row", {false, false, false}, {0, 1}, {false, true, false}},
      {"another row collapses the expanded one", {true, false, false}, {0, 2}, {false, false, true}},
      {"the expanded row collapses", {false, true, false}, {0, 1}, {false, false, false}},
      {"two stale expanded rows both collapse", {true, true, false}, {0, 2}, {false, false, true}},
  };
  for (const auto& c : cases) {
    std::vector<CheckoutMethodTableItem> items;
    for (size_t i = 0; i < c.before.size(); ++i) items.push_back(item(ItemType::generic, "row" + std::to_string(i), c.before[i]));
    show({{"Methods", items}});
    // Confirms that the cells follow the seeded flags before the tap; otherwise the later
    // comparison could pass without anything having changed.
    for (size_t i = 0; i < c.before.size(); ++i) EXPECT_EQ(expandedShown({0, int(i)}), c.before[i]) << c.name;
    UIDriver::tapRow(table_, c.tap);
    // The flags are compared before the queue is drained: they must change during the tap itself,
    // while the visible part follows with the reload.
    EXPECT_EQ(selection(), c.after) << c.name;
    drainMain();  // the rows reload on a later turn
    for (size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(expandedShown({0, int(i)}), c.after[i]) << c.name << i;
    // A collapse through will-select is no table selection.
    if (!c.after[c.tap.row]) {
      // In the third case row 1 was open and is tapped, so after[1] is false and the table must
      // not name row 1 as its selected row. Having no selected row also passes, since an empty
      // optional differs from a path.
      EXPECT_NE(table_->indexPathForSelectedRow(), std::optional<IndexPath>(c.tap)) << c.name;
    }
  }
}

// The four rows are seeded as expanded together, which goes round the accordion and lets one table
// show the parts of each kind.
TEST_F(CheckoutTableTest, RowKindsShowTheirParts) {
  auto bank = item(ItemType::generic, "Wallet", true);
  // This row and the next have the same item type and differ in the type of their data. A merchant
  // method offers the save box, a saved one offers the delete button.
  bank.data = apmWithFields("apmgw_Wallet", json::array());
  auto savedWallet = item(ItemType::generic, "Saved wallet", true);
  savedWallet.data = PLUPOsOutput::PaymentMethod::fromJson(
      {{"userPaymentOptionId", 5}, {"paymentMethodName", "apmgw_Wallet"}, {"upoStatus", "enabled"}, {"upoName", "W"}});
  auto wallet = item(ItemType::applePay, "Apple Pay", true);
  // With useLocalImage set, the icon text is the name of an image and comes back as the image's
  // tag. The bank row sets no icon and must fall back to the default image.
  wallet.iconURL = "Checkout/Methods/ApplePay";
  wallet.useLocalImage = true;
  auto card = item(ItemType::card, "Card", true);
  show({{"", {bank, savedWallet, wallet, card}}});

  auto apmCell = cell<GenericTableViewCell>({0, 0});
  EXPECT_FALSE(apmCell->saveStackView()->isHidden());
  EXPECT_TRUE(apmCell->deleteButton()->isHidden());
  EXPECT_EQ(apmCell->payButton()->title(), "Pay");
  EXPECT_EQ(apmCell->iconImageView()->image()->tag(), "Checkout/Methods/Default");
  auto savedCell = cell<GenericTableViewCell>({0, 1});
  EXPECT_TRUE(savedCell->saveStackView()->isHidden());
  EXPECT_FALSE(savedCell->deleteButton()->isHidden());
  auto walletCell = cell<ApplePayTableViewCell>({0, 2});
  EXPECT_EQ(walletCell->iconImageView()->image()->tag(), "Checkout/Methods/ApplePay");
  // The ordinary pay button must be out of the view tree altogether, not just hidden, since this
  // row submits through its own wallet button.
  EXPECT_FALSE(walletCell->payButton()->superview());
  EXPECT_TRUE(cell<CardTableViewCell>({0, 3}) != nullptr);
  EXPECT_FALSE(cell<CardTableViewCell>({0, 3})->saveStackView()->isHidden());

  // The wallet button submits once; the delete button reports the row; the save text toggles the box.
  EXPECT_TRUE(UIDriver::tap(walletCell->applePayButton()));
  // Stops the test here if the count is wrong, so that the index below stays in range.
  ASSERT_EQ(events_->pays.size(), 1u);
  EXPECT_EQ(events_->pays[0].title, "Apple Pay");
  // The wallet row has nothing to type, so it reports a null input.
  EXPECT_FALSE(events_->pays[0].input);
  EXPECT_TRUE(UIDriver::tap(savedCell->deleteButton()));
  EXPECT_EQ(events_->deletes, std::vector<std::string>{"Saved wallet"});
  // Finds the label by its English text. Tapping the words has to work like tapping the box beside
  // them.
  auto saveText = platform::ViewFinder::findLabel(apmCell, "Save my details for future use");
  ASSERT_TRUE(saveText);
  EXPECT_TRUE(UIDriver::tap(saveText));
  EXPECT_TRUE(apmCell->checkButton()->isSelected());
  EXPECT_TRUE(UIDriver::tap(apmCell->payButton()));
  // The wallet's payment is already at index 0, so the new one is read from the end.
  auto apmInput = std::dynamic_pointer_cast<APMInput>(events_->pays.back().input);
  ASSERT_TRUE(apmInput);
  EXPECT_TRUE(apmInput->shouldSave());
  // A generic row has no boxes, and its input says so by carrying no field list at all.
  EXPECT_FALSE(apmInput->fields());
  // The input went into the row's shared state with the row's place.
  EXPECT_EQ(handler_->sections[0].items[0].state->input, events_->pays.back().input);
  // The input carries its row's position, here section 0, row 0.
  EXPECT_EQ(apmInput->indexPath(), (IndexPath{0, 0}));
  EXPECT_TRUE(UIDriver::tap(savedCell->payButton()));
  // A saved non-card method is identified by its row data, so paying with it passes no input even
  // though the row is expanded.
  EXPECT_FALSE(events_->pays.back().input);
}

TEST_F(CheckoutTableTest, SavedCardAsksForExpiryOnlyWhenTheStoredOneHasPassed) {
  struct Case {
    std::optional<std::string> month, year;
    // Measured against June 2026: 05/2026 and its short form 5/26 have passed, so the box appears,
    // while 06/2026 still counts as current. A missing, empty or unreadable month or year is not
    // treated as passed and leaves the box hidden.
    bool expiryShown;
  } cases[] = {
      {"05", "2026", true}, {"5", "26", true}, {"12", "2025", true}, {"06", "2026", false}, {"07", "26", false},
      {std::nullopt, "2020", false}, {"", "2020", false}, {"1a", "2020", false}, {"01", "twenty", false},
  };
  for (const auto& c : cases) {
    auto row = item(ItemType::upoCard, "4****1111", true);
    json data = {{"ccCardNumber", "4****1111"}};
    // An absent value leaves its key out of the JSON, which is a different case from the empty
    // string tested in the table.
    if (c.month) data["ccExpMonth"] = *c.month;
    if (c.year) data["ccExpYear"] = *c.year;
    row.data = PLUPOsOutput::PaymentMethod::fromJson({{"userPaymentOptionId", 5},
                                                      {"paymentMethodName", "cc_card"},
                                                      {"upoStatus", "enabled"},
                                                      {"upoName", "Visa"},
                                                      {"upoData", data}});
    show({{"", {row}}});
    auto saved = cell<UPOCardTableViewCell>({0, 0});
    EXPECT_EQ(!saved->expiryField()->isHidden(), c.expiryShown) << c.month.value_or("-") << "/" << c.year.value_or("-");
    EXPECT_TRUE(saved->saveStackView()->isHidden());
    EXPECT_FALSE(saved->deleteButton()->isHidden());
    // Five digits are typed and four remain: the box cuts the text at its limit, and the input
    // below carries the shortened text.
    ASSERT_TRUE(UIDriver::typeText(saved->cvvField()->textField(), "12345"));
    EXPECT_EQ(saved->cvvField()->textField()->text(), "1234");
    UIDriver::tap(saved->payButton());
    // The event record is shared by the passes of this loop, so the newest entry belongs to the
    // current row.
    auto input = std::dynamic_pointer_cast<UPOCardInput>(events_->pays.back().input);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->cvv(), "1234");
    // Nothing is typed into the expiry box, so this checks presence only: a shown box gives a
    // value, though an empty one, and a hidden box gives none.
    EXPECT_EQ(input->expiry.has_value(), c.expiryShown);
  }
}

TEST_F(CheckoutTableTest, SavedCardErrorsClearPerBox) {
  auto row = item(ItemType::upoCard, "4****1111", true);
  row.data = PLUPOsOutput::PaymentMethod::fromJson(
      {{"userPaymentOptionId", 5},
       {"paymentMethodName", "cc_card"},
       {"upoStatus", "enabled"},
       {"upoName", "Visa"},
       {"upoData", {{"ccExpMonth", "01"}, {"ccExpYear", "2021"}}}});
  using E = UPOCardInput::ParsedInfo::InputError;
  // The errors are set by hand, with no check run, and the cell has to pick them up from the row's
  // state when it is shown.
  auto input = std::make_shared<UPOCardInput>(std::string(""), std::string("1"));
  input->parsedInfo.errors = std::vector<E>{E::expiryEmpty, E::cvvInvalid};
  row.state->input = input;
  show({{"", {row}}});
  auto saved = cell<UPOCardTableViewCell>({0, 0});
  EXPECT_EQ(saved->expiryField()->error(), "Please fill the expiry date");
  EXPECT_EQ(saved->cvvField()->error(), "CVV is invalid");
  // One more digit removes the CVV error although no check has accepted the new text: typing
  // clears the error of the box being edited and leaves the other box alone.
  ASSERT_TRUE(UIDriver::typeText(saved->cvvField()->textField(), "2"));
  // The test still holds the input it put into the row, so this shows that the cell edits that
  // same object's error list.
  EXPECT_EQ(input->parsedInfo.errors, (std::optional<std::vector<E>>{{E::expiryEmpty}}));
  EXPECT_FALSE(saved->cvvField()->error());
  EXPECT_EQ(saved->expiryField()->error(), "Please fill the expiry date");
  // Typing is not forwarded; the end of editing is.
  EXPECT_TRUE(events_->updates.empty());
  UIDriver::endEditing();
  ASSERT_EQ(events_->updates.size(), 1u);
  EXPECT_FALSE(events_->updates[0].hasFocus);
}

TEST_F(CheckoutTableTest, AlternativeMethodBoxesFromItsFieldList) {
  // The list covers four situations: a plain text field, one with values to pick from, a hidden
  // one, and one whose caption list is empty.
  json fields = json::array({{{"name", "iban"}, {"type", "text"}, {"caption", caption("IBAN")}},
                             {{"name", "bank"},
                              {"type", "text"},
                              {"caption", caption("Bank")},
                              {"listValues", json::array({{{"code", "B1"}, {"caption", "First"}},
                                                          {{"code", "B2"}, {"caption", "Second"}}})}},
                             {{"name", "ref"}, {"type", "hidden"}, {"caption", caption("Ref")}},
                             {{"name", "nick"}, {"type", "text"}, {"caption", json::array()}}});
  auto row = item(ItemType::dynamic, "Bank", true);
  row.data = apmWithFields("apmgw_Bank", fields);
  show({{"", {row}}});
  auto dynamic = cell<DynamicCardTableViewCell>({0, 0});
  ASSERT_TRUE(dynamic->fields());
  const auto& boxes = *dynamic->fields();
  // Four fields give three boxes because the hidden one gets none. Box numbers and field numbers
  // therefore part: nick is box 2 but field 3.
  ASSERT_EQ(boxes.size(), 3u);
  struct Box {
    const char* name;
    const char* title;
    bool picker;
  } expected[] = {{"iban", "IBAN", false}, {"bank", "Bank", true}, {"nick", "", false}};
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i]->fieldName, expected[i].name);
    EXPECT_EQ(boxes[i]->label()->text(), expected[i].title);
    EXPECT_EQ(boxes[i]->textField()->placeholder(), expected[i].title);
    EXPECT_EQ(boxes[i]->pickerHandler() != nullptr, expected[i].picker) << i;
  }
  ASSERT_TRUE(UIDriver::typeText(boxes[0]->textField(), "DE89 3704"));
  auto picker = std::dynamic_pointer_cast<platform::PickerView>(boxes[1]->textField()->inputView());
  ASSERT_TRUE(picker);
  // Picker rows count from 0, so row 1 is "Second", and the value submitted below is its code B2
  // and not its caption.
  ASSERT_TRUE(UIDriver::pickRow(picker, 1));
  UIDriver::tap(dynamic->payButton());
  auto input = std::dynamic_pointer_cast<APMInput>(events_->pays.back().input);
  ASSERT_TRUE(input && input->fields());
  // The submitted values follow the field list and not the boxes: the hidden ref and the untouched
  // nick are both sent with empty text.
  std::vector<APMInput::Field> values = {{"iban", "DE89 3704"}, {"bank", "B2"}, {"ref", ""}, {"nick", ""}};
  EXPECT_EQ(*input->fields(), values);

  // The same method keeps its boxes and values; another method gets new, empty boxes.
  table_->reloadData();
  // Fetched again because a reload may put another cell object in the row.
  dynamic = cell<DynamicCardTableViewCell>({0, 0});
  EXPECT_EQ((*dynamic->fields())[0]->textField()->text(), "DE89 3704");
  auto other = item(ItemType::dynamic, "Other", true);
  // The second method has a field of the same name, iban. If boxes were matched by field name
  // alone, the old text would show up here.
  other.data = apmWithFields("apmgw_Other", json::array({{{"name", "iban"}, {"type", "text"}, {"caption", caption("IBAN")}}}));
  show({{"", {other}}});
  dynamic = cell<DynamicCardTableViewCell>({0, 0});
  ASSERT_EQ(dynamic->fields()->size(), 1u);
  EXPECT_EQ((*dynamic->fields())[0]->textField()->text(), "");
}

TEST_F(CheckoutTableTest, NewCardRowShowsAndClearsErrorsPerBox) {
  auto row = item(ItemType::card, "Card", true);
  auto input = std::make_shared<CreditCardInput>("", "", "", "Jane", false);
  // Two of the four boxes get an error, so the checks below also prove that the holder and expiry
  // boxes stay free of one.
  input->parsedInfo.errors = std::vector<InputError>{InputError::numberEmpty, InputError::cvvEmpty};
  // The length kept with the input decides both the placeholder, four digits here, and how much
  // the CVV box accepts.
  input->parsedInfo.cvvLength = 4;
  row.state->input = input;
  show({{"", {row}}});
  auto card = cell<CardTableViewCell>({0, 0});
  EXPECT_EQ(card->numberField()->error(), "Please fill the credit card number");
  EXPECT_EQ(card->cvvField()->error(), "Please fill the CVV");
  EXPECT_FALSE(card->holderNameField()->error());
  EXPECT_FALSE(card->expiryField()->error());
  EXPECT_EQ(card->cvvField()->textField()->placeholder(), "1234");
  EXPECT_EQ(card->cvvField()->maxLength(), 4u);

  ASSERT_TRUE(UIDriver::typeText(card->numberField()->textField(), "4111111111111111"));
  drainMain();  // the number box reports on the next turn
  EXPECT_FALSE(card->numberField()->error());
  EXPECT_EQ(card->cvvField()->error(), "Please fill the CVV");
  // Only the number's error has gone from the shared input; the CVV error waits until its own box
  // is edited.
  EXPECT_EQ(input->parsedInfo.errors, (std::optional<std::vector<InputError>>{{InputError::cvvEmpty}}));
  ASSERT_FALSE(events_->updates.empty());
  EXPECT_TRUE(events_->updates.back().hasFocus);
  auto typed = std::dynamic_pointer_cast<CreditCardInput>(events_->updates.back().input);
  ASSERT_TRUE(typed);
  // The report carries the digits without separators, together with the holder name seeded through
  // the earlier input, so typing in one box does not lose the others.
  EXPECT_EQ(typed->number, "4111111111111111");
  EXPECT_EQ(typed->cardHolderName, "Jane");

  // A saved-card input changes nothing in this row.
  card->update(std::make_shared<UPOCardInput>(std::string("01/30"), std::string("999")));
  // The saved-card input held the CVV 999; an empty box shows that the row ignored an input of a
  // type that is not its own.
  EXPECT_EQ(card->cvvField()->textField()->text(), "");
}

}  // namespace
}  // namespace pelora
