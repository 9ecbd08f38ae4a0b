// The formatting boxes as a person types into them through the UI driver: keystroke tables per box, the plain and
// picker handlers, programmatic fills, the error line and the brand icon.
#include <gtest/gtest.h>

#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/records/KitResources.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/UIDriver.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora {
namespace {

using platform::UIDriver;

enum class Action { type, paste, backspace };

const char* name(Action a) { return a == Action::type ? "type" : a == Action::paste ? "paste" : "backspace"; }

// One table row: a starting text and caret, one driver action, and the state expected afterwards.
// Caret positions count characters, not bytes: after "Zoë" the caret is at 3, although the text
// takes four bytes in UTF-8.
struct Keystroke {
  const char* what;
  std::string text;  // before
  std::size_t caret;
  Action action;
  std::string input;  // typed or pasted; the number of backspaces as digits for backspace
  // Compared with whether the final text differs from the starting text, so a row with several
  // keystrokes is judged by its end result.
  bool accepted;      // the text changed
  std::string expectedText;
  std::size_t expectedCaret;
  // Typing and deleting report once per accepted character, a paste once as a whole: sixteen typed
  // digits give 16 reports, the same digits pasted give 1.
  int notified;  // onInputUpdated(true) calls
};

// Runs one row against a fresh box; `settle` runs the main queue (the card-number box reports on it).
template <class Box>
void runKeystroke(const std::shared_ptr<Box>& box, const Keystroke& k, bool reportsLater) {
  SCOPED_TRACE(std::string(k.what) + ": " + name(k.action) + " '" + k.input + "' into '" + k.text + "'");
  auto field = box->textField();
  // Text and caret are set before the callback is attached, so this preparation cannot be counted
  // as a report.
  field->setText(k.text);
  field->setCaretPosition(k.caret);
  int notified = 0;
  int lostFocus = 0;
  box->onInputUpdated = [&](bool hasFocus) { hasFocus ? ++notified : ++lostFocus; };
  switch (k.action) {
    case Action::type:
      ASSERT_TRUE(UIDriver::typeText(field, k.input));
      break;
    case Action::paste:
      ASSERT_TRUE(UIDriver::paste(field, k.input));
      break;
    case Action::backspace:
      ASSERT_TRUE(UIDriver::backspace(field, std::stoi(k.input)));
      break;
  }
  // For the number box the count must still be zero here. The other boxes report during the edit,
  // so they skip this check.
  if (reportsLater && k.notified > 0) {
    EXPECT_EQ(notified, 0) << "reported before the edit finished";
  }
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(field->text() != k.text, k.accepted);
  EXPECT_EQ(field->text(), k.expectedText);
  EXPECT_EQ(field->caretPosition(), k.expectedCaret);
  EXPECT_EQ(notified, k.notified);
  EXPECT_EQ(lostFocus, 0);
  // The focus goes after the checks, while the counters captured by the callback still exist.
  // Doing it earlier would spoil the lostFocus expectation.
  field->resignFirstResponder();
}

// The main queue is reset before and after each test, so a report still waiting there cannot reach
// a later test through a callback whose captured locals are gone.
class TextFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::resetMainQueueForTesting(); }
  void TearDown() override {
    UIDriver::endEditing();
    platform::resetMainQueueForTesting();
  }
};

TEST_F(TextFieldsTest, CardNumberKeystrokes) {
  // Digits are regrouped in fours after each edit and the caret keeps its count of digits. Typing
  // "907" at position 2 of "1234 5678" gives 12907345678, shown as "1290 7345 678"; five digits
  // precede the caret, which puts it at 6. A backspace behind a blank removes the digit before the
  // blank: "1234 5" at 5 becomes "1235" at 3. A paste that would make 21 digits is refused whole.
  const Keystroke cases[] = {
      {"first digit", "", 0, Action::type, "4", true, "4", 1, 1},
      {"fifth digit opens a group", "4111", 4, Action::type, "5", true, "4111 5", 6, 1},
      {"typing a whole number", "", 0, Action::type, "4111111111111111", true, "4111 1111 1111 1111", 19, 16},
      {"21st digit", "1234 5678 9012 3456 7890", 24, Action::type, "1", false, "1234 5678 9012 3456 7890", 24, 0},
      {"letter", "4111", 4, Action::type, "a", false, "4111", 4, 0},
      {"blank", "4111", 4, Action::type, " ", false, "4111", 4, 0},
      {"paste 16 digits", "", 0, Action::paste, "4111111111111111", true, "4111 1111 1111 1111", 19, 1},
      {"paste with blanks is refused whole", "", 0, Action::paste, "4111 1111 1111 1111", false, "", 0, 0},
      {"paste past 20 digits", "4111", 4, Action::paste, "11111111111111111", false, "4111", 4, 0},
      {"backspace at the end", "1234 5", 6, Action::backspace, "1", true, "1234", 4, 1},
      {"backspace across the separator", "1234 5", 5, Action::backspace, "1", true, "1235", 3, 1},
      {"backspace across a middle separator", "1234 5678 9", 10, Action::backspace, "1", true, "1234 5679", 8, 1},
      {"insert in the middle keeps the order", "1234 5678", 2, Action::type, "907", true, "1290 7345 678", 6, 3},
      {"insert before a separator", "1234 5678", 4, Action::type, "9", true, "1234 9567 8", 6, 1},
      {"insert at the start", "1234", 0, Action::type, "5", true, "5123 4", 1, 1},
      {"Arabic-Indic digit", "4111", 4, Action::type, "٣", false, "4111", 4, 0},
      {"full-width digit", "4111", 4, Action::type, "５", false, "4111", 4, 0},
      {"backspace in an empty box", "", 0, Action::backspace, "1", false, "", 0, 0},
  };
  // Each row gets a new box, so neither text nor handler state passes from one row to the next.
  for (const auto& k : cases) runKeystroke(CreditCardTextField::make("Card Number", "1234-5678-1234-5678"), k, true);
}

TEST_F(TextFieldsTest, ExpiryKeystrokes) {
  // A first digit of 1 waits, as 10 to 12 are still possible, while 5 can only mean May and
  // becomes "05/". The slash is never deleted alone: a backspace at the end of "12/" leaves "1".
  // Five backspaces on "12/30" therefore report four times, because "12/3", "12/", "1" and "" are
  // reached before the fifth finds nothing.
  const Keystroke cases[] = {
      {"1 stays 1", "", 0, Action::type, "1", true, "1", 1, 1},
      {"12 gets its slash", "", 0, Action::type, "12", true, "12/", 3, 2},
      {"5 becomes 05/", "", 0, Action::type, "5", true, "05/", 3, 1},
      {"5 2 3", "", 0, Action::type, "523", true, "05/23", 5, 3},
      {"a whole expiry", "", 0, Action::type, "1230", true, "12/30", 5, 4},
      {"fifth digit", "12/30", 5, Action::type, "1", false, "12/30", 5, 0},
      {"letter", "1", 1, Action::type, "a", false, "1", 1, 0},
      {"typed slash", "1", 1, Action::type, "/", false, "1", 1, 0},
      {"Arabic-Indic digit", "1", 1, Action::type, "٢", false, "1", 1, 0},
      {"deleting the slash takes the month's digit", "12/", 3, Action::backspace, "1", true, "1", 1, 1},
      {"deleting a year digit", "12/3", 4, Action::backspace, "1", true, "12/", 3, 1},
      {"deleting everything", "12/30", 5, Action::backspace, "5", true, "", 0, 4},
      {"paste four digits", "", 0, Action::paste, "1230", true, "12/30", 5, 1},
      {"paste with a slash", "", 0, Action::paste, "12/30", false, "", 0, 0},
  };
  for (const auto& k : cases) runKeystroke(ExpiryDateTextField::make("Expiry Date", "12/23"), k, false);
}

TEST_F(TextFieldsTest, PlainBoxKeystrokes) {
  const Keystroke digits[] = {
      {"three digits", "", 0, Action::type, "123", true, "123", 3, 3},
      {"fourth digit over the limit", "123", 3, Action::type, "4", false, "123", 3, 0},
      {"letter", "1", 1, Action::type, "a", false, "1", 1, 0},
      {"Arabic-Indic digit", "1", 1, Action::type, "٣", false, "1", 1, 0},
      {"deletion", "123", 3, Action::backspace, "1", true, "12", 2, 1},
      {"paste over the limit", "", 0, Action::paste, "1234", false, "", 0, 0},
  };
  // This box takes digits only and at most three of them; an insertion that breaks either rule
  // leaves the text as it was.
  for (const auto& k : digits) runKeystroke(LabeledTextField::make("CVV", "123", true, 3), k, false);

  const Keystroke text[] = {
      {"free text", "", 0, Action::type, "Jo Ann", true, "Jo Ann", 6, 6},
      {"accented", "", 0, Action::type, "Zoë", true, "Zoë", 3, 3},
  };
  for (const auto& k : text) runKeystroke(LabeledTextField::make("Cardholder Name", "John Smith", false), k, false);
}

TEST_F(TextFieldsTest, PlainLimitCountsTheReplacedRange) {
  auto box = LabeledTextField::make("CVV", "123", true, 3);
  auto field = box->textField();
  field->setText("123");
  ASSERT_TRUE(field->becomeFirstResponder());
  // Selects one character from position 1, the "2". The new length is 3 - 1 + 1 = 3, within the
  // limit; counting without the replaced range would give 4 and refuse the key.
  field->setSelectedRange({1, 1});
  EXPECT_TRUE(field->insertText("9"));
  EXPECT_EQ(field->text(), "193");
  // Changing the limit reaches the handler.
  box->setMaxLength(4);
  // The limit is enforced by the handler, so setMaxLength() has to reach it. The fourth character
  // below is accepted only with the new value.
  EXPECT_EQ(box->textHandler()->maxLength, 4u);
  field->setCaretPosition(3);
  EXPECT_TRUE(field->insertText("4"));
  EXPECT_EQ(field->text(), "1934");
}

TEST_F(TextFieldsTest, LosingFocusReportsFalse) {
  auto number = CreditCardTextField::make("Card Number", "");
  std::vector<bool> reports;
  number->onInputUpdated = [&](bool f) { reports.push_back(f); };
  ASSERT_TRUE(UIDriver::typeText(number->textField(), "4"));
  // Editing ends before the queue runs, so the report of the lost focus overtakes that of the
  // digit. A receiver must not take the last report as the current focus state.
  UIDriver::endEditing();
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(reports, (std::vector<bool>{false, true}));  // the digit's report waits for the main queue
}

TEST_F(TextFieldsTest, SetTextFormatsWithoutReporting) {
  auto number = CreditCardTextField::make("Card Number", "");
  auto expiry = ExpiryDateTextField::make("Expiry Date", "");
  auto plain = LabeledTextField::make("Name", "", false);
  int reports = 0;
  for (auto box : std::vector<std::shared_ptr<LabeledTextField>>{number, expiry, plain}) {
    box->onInputUpdated = [&](bool) { ++reports; };
  }
  // Bare digits go in and the number and expiry boxes show them formatted, with the caret at the
  // end. None of the three fills may report, even after the queue is drained.
  number->setText("4111111111111111");
  expiry->setText("1230");
  plain->setText("John");
  platform::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(number->textField()->text(), "4111 1111 1111 1111");
  EXPECT_EQ(number->textField()->caretPosition(), 19u);
  EXPECT_EQ(expiry->textField()->text(), "12/30");
  EXPECT_EQ(plain->textField()->text(), "");  // the plain handler only answers
  EXPECT_EQ(reports, 0);
  // The silent fill must leave this flag on for the keystrokes that follow.
  EXPECT_TRUE(number->textHandler()->shouldNotify);
  // Neither an empty nor an absent text clears the number box; the earlier number stays.
  number->setText("");
  number->setText(std::nullopt);
  EXPECT_EQ(number->textField()->text(), "4111 1111 1111 1111");
}

TEST_F(TextFieldsTest, ErrorLineAndBorder) {
  // Without a customization the error color comes from the kit's own resources.
  auto box = LabeledTextField::make("CVV", "123", true, 3)->applyCustomization(nullptr);
  auto red = kitResources().color("Checkout/Red");
  ASSERT_TRUE(red.has_value());
  EXPECT_EQ(box->errorLabel()->textColor(), red);
  box->setError("CVV is invalid");
  EXPECT_EQ(box->errorLabel()->text(), "CVV is invalid");
  EXPECT_EQ(box->textField()->layer().borderColor, red);
  box->setError(std::nullopt);
  EXPECT_FALSE(box->errorLabel()->text().has_value());
  // Once the error is gone, the border of a box without a customization takes the caption's text
  // color again.
  EXPECT_EQ(box->textField()->layer().borderColor, box->label()->textColor());

  auto font = platform::Font::system(15);
  // Uses a different color for each role, so the checks can tell them apart: green for the normal
  // border, red for errors, gray for the placeholder.
  auto custom = std::make_shared<PeloraFieldCustomization>(
      std::nullopt, nullptr,
      std::make_shared<PeloraLabelCustomization>(font, platform::Color::blue(), font, platform::Color::blue()),
      std::make_shared<PeloraTextBoxCustomization>(platform::Color::white(), font, platform::Color::black(),
                                                   platform::Color::green(), 0, 1),
      std::make_shared<PeloraLabelCustomization>(font, platform::Color::red(), font, platform::Color::red()),
      std::make_shared<PeloraTextBoxCustomization>(platform::Color::white(), font, platform::Color::gray(),
                                                   platform::Color::black(), 0, 1),
      platform::Color::white(), platform::Color::black(), 0, 1);
  box->setError("x");
  // Applied while an error is showing, to see that styling resets the box to its normal border. A
  // caller who wants to keep the error must set it again afterwards.
  box->applyCustomization(custom);
  EXPECT_FALSE(box->error().has_value());  // styling clears the error
  EXPECT_EQ(box->textField()->layer().borderColor, platform::Color::green());
  EXPECT_EQ(box->textField()->attributedPlaceholder()->foregroundColor, platform::Color::gray());
  EXPECT_EQ(box->textField()->attributedPlaceholder()->text, "123");
  box->setError("x");
  EXPECT_EQ(box->textField()->layer().borderColor, platform::Color::red());
  // An empty message counts as no error, so the border returns to green.
  box->setError("");
  EXPECT_EQ(box->textField()->layer().borderColor, platform::Color::green());

  // Typing into a plain box clears its error line.
  box->setError("CVV is invalid");
  ASSERT_TRUE(UIDriver::typeText(box->textField(), "1"));
  EXPECT_FALSE(box->error().has_value());
}

TEST_F(TextFieldsTest, BrandIcon) {
  auto number = CreditCardTextField::make("Card Number", "");
  auto logo = kitResources().image("Checkout/Methods/Visa");
  ASSERT_TRUE(logo.has_value());
  number->setIcon(logo);
  auto right = number->textField()->rightView();
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(number->textField()->rightViewMode(), platform::ViewMode::always);
  // The logo is not the right view itself but the single child of a container.
  ASSERT_EQ(right->subviews().size(), 1u);
  auto image = std::dynamic_pointer_cast<platform::ImageView>(right->subviews()[0]);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->image(), logo);
  number->setIcon(std::nullopt);
  // Removing the icon takes away the whole container, not only the image in it.
  EXPECT_EQ(number->textField()->rightView(), nullptr);
}

TEST_F(TextFieldsTest, PickerBox) {
  auto box = LabeledTextField::make(
      "Bank", "Choose", false, std::nullopt,
      std::vector<std::pair<std::string, std::string>>{{"First Bank", "fb"}, {"Second Bank", "sb"}});
  int reports = 0;
  box->onInputUpdated = [&](bool) { ++reports; };
  // The box offers a picker as its input view; rows show the first string of each pair.
  auto picker = std::dynamic_pointer_cast<platform::PickerView>(box->textField()->inputView());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->numberOfRows(0), 2);
  EXPECT_EQ(picker->titleForRow(1, 0), "Second Bank");
  ASSERT_TRUE(UIDriver::typeText(box->textField(), "x"));
  // The driver reports success even though the box refuses the letter, so only the text shows that
  // typing has no effect.
  EXPECT_EQ(box->textField()->text(), "");
  ASSERT_TRUE(UIDriver::pickRow(picker, 1));
  EXPECT_EQ(box->textField()->text(), "Second Bank");
  // Picking stores the second string of the pair as the key. It does not call onInputUpdated, so
  // users of a picker box have to read selectedKey themselves.
  EXPECT_EQ(box->selectedKey, "sb");
  EXPECT_EQ(reports, 0);
}

// The caption is a tap target as well: tapping it has to give its text field the focus.
TEST_F(TextFieldsTest, TappingTheCaptionFocusesTheBox) {
  auto box = LabeledTextField::make("Cardholder Name", "", false);
  EXPECT_TRUE(UIDriver::tap(box->label()));
  EXPECT_TRUE(box->textField()->isFirstResponder());
}

// Turns a count of digits into a position in the grouped text. Four digits end at 4, before the
// blank; the fifth lies behind it, so the result is 6. A count beyond the nine characters stops at
// the end.
TEST_F(TextFieldsTest, CaretAfterDigits) {
  EXPECT_EQ(caretAfterDigits("1234 5678", 0), 0u);
  EXPECT_EQ(caretAfterDigits("1234 5678", 4), 4u);
  EXPECT_EQ(caretAfterDigits("1234 5678", 5), 6u);
  EXPECT_EQ(caretAfterDigits("1234 5678", 99), 9u);
}

}  // namespace
}  // namespace pelora
