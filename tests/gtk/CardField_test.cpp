// The card field drawn with GTK: typing into its GTK entries goes through the field's own formatting and checks, the
// error line it shows under a box is a GTK label a person sees, and its busy cover lies over the whole field.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/flow/PeloraFields.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/GtkSnapshot.h"
#include "platform/ui/UIDriver.h"
#include "tests/gtk/BusyCover.h"
#include "tests/gtk/GtkTestSupport.h"
#include "tests/gtk/KitOnScreen.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using platform::GtkDisplay;
using testsupport::runUntil;

class CardFieldOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    PELORA_REQUIRE_GTK();
    resetPeloraLinquoForTesting();
    resetPeloraFieldsForTesting();
    host = std::make_shared<platform::ViewController>();
    host->loadViewIfNeeded();
    field = PeloraCreditCardField::create(nullptr);
    host->view()->addSubview(field);
    window = platform::showInGtkWindow(host, "Card");
  }
  void TearDown() override {
    platform::UIDriver::endEditing();
    window.reset();
  }
  GtkWidget* entryOf(const std::shared_ptr<LabeledTextField>& box) {
    return GtkDisplay::shared().widgetFor(*box->textField());
  }
  // Key by key into the GTK entry, then one turn of the loop so the display catches up.
  void type(const std::shared_ptr<LabeledTextField>& box, const std::string& keys) {
    GtkWidget* entry = entryOf(box);
    ASSERT_TRUE(entry);
    gtk_widget_grab_focus(entry);
    for (char c : keys) {
      int position = gtk_editable_get_position(GTK_EDITABLE(entry));
      gtk_editable_insert_text(GTK_EDITABLE(entry), std::string(1, c).c_str(), 1, &position);
    }
    runUntil([] { return false; }, std::chrono::milliseconds(30));
  }

  std::shared_ptr<platform::ViewController> host;
  std::shared_ptr<PeloraCreditCardField> field;
  std::shared_ptr<platform::GtkWindowHandle> window;
};

TEST_F(CardFieldOnScreen, TypingFormatsTheNumberAndLeavingShowsTheError) {
  type(field->holderNameField(), "John Smith");
  type(field->numberField(), "4111111111111112");  // fails the check digit
  const std::string shown = gtk_editable_get_text(GTK_EDITABLE(entryOf(field->numberField())));
  EXPECT_EQ(shown, field->numberField()->textField()->text());
  EXPECT_GT(shown.size(), 16u);  // grouped as the field formats it
  EXPECT_EQ(field->creditCardInput()->toJson()["number"], "4111111111111112");

  type(field->expiryField(), "1");  // the number box loses focus: its error line shows
  auto line = field->numberField()->errorLabel();
  ASSERT_TRUE(line->text() && !line->text()->empty());
  // The display catches up with the recorded views on a later turn of the loop.
  GtkWidget* label = nullptr;
  runUntil(
      [&] {
        label = GtkDisplay::shared().widgetFor(*line);
        return label && GTK_IS_LABEL(label) && gtk_widget_get_visible(label) &&
               gtk_label_get_text(GTK_LABEL(label)) == *line->text();
      },
      std::chrono::milliseconds(3000));
  ASSERT_TRUE(GTK_IS_LABEL(label));
  EXPECT_TRUE(gtk_widget_get_visible(label));
  EXPECT_EQ(gtk_label_get_text(GTK_LABEL(label)), *line->text());

  // Letters never reach the number box.
  type(field->numberField(), "x");
  EXPECT_EQ(field->creditCardInput()->toJson()["number"], "4111111111111112");
}

// The field against the sandbox, in the host's window.
class CardFieldAgainstTheSandbox : public testsupport::KitAsTheApplication {
 protected:
  void SetUp() override {
    KitAsTheApplication::SetUp();
    if (IsSkipped()) return;
    PeloraFields::setup(PeloraLinquo::Environment::integration, PeloraField::defaultCustomization());
    field_ = PeloraFields::createCreditCardField();
    host_->view()->addSubview(field_);
  }
  void TearDown() override {
    platform::UIDriver::endEditing();
    field_.reset();
    KitAsTheApplication::TearDown();
  }
  std::shared_ptr<PeloraCreditCardField> field_;
};

// While the card is tokenized (the gateway's answer held), the field's cover lies over the whole field as a person
// sees it, and the field keeps its size.
TEST_F(CardFieldAgainstTheSandbox, BusyCoverLiesOverTheWholeField) {
  ASSERT_TRUE(platform::UIDriver::typeText(field_->holderNameField()->textField(), "John Smith"));
  ASSERT_TRUE(platform::UIDriver::typeText(field_->numberField()->textField(), "4111111111111111"));
  ASSERT_TRUE(platform::UIDriver::typeText(field_->expiryField()->textField(), "1240"));
  ASSERT_TRUE(platform::UIDriver::typeText(field_->cvvField()->textField(), "739"));
  GtkWidget* content = nullptr;
  ASSERT_TRUE(runUntil([&] { return (content = widget(field_)) && gtk_widget_get_mapped(content); }));
  ASSERT_TRUE(platform::waitForPaintedFrame(GTK_WINDOW(gtk_widget_get_root(content)), std::chrono::seconds(5)));
  const int height = gtk_widget_get_height(content);
  testsupport::HeldAnswer held(*sandbox_, "initPaymentWithCardTokenization.do");
  auto answered = std::make_shared<bool>(false);
  CheckoutTransactionDetails details("session-gtk-field", "m-1", "merchant.apple", "ms-1", "EUR", "10.00",
                                     std::string("user-1"), std::nullopt, std::string("req-1"), std::nullopt, nullptr,
                                     nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     false);
  field_->tokenize(details, nlohmann::json::object(), [answered](std::optional<std::string>) { *answered = true; });
  auto cover = field_->loadingView();
  GtkWidget* spinner = nullptr;
  ASSERT_TRUE(runUntil([&] { return (spinner = testsupport::shownSpinner(cover)) != nullptr; })) << "no cover came";
  ASSERT_TRUE(platform::waitForPaintedFrame(GTK_WINDOW(gtk_widget_get_root(content)), std::chrono::seconds(5)));
  EXPECT_TRUE(testsupport::liesOver(widget(cover), spinner, content));
  EXPECT_EQ(gtk_widget_get_height(content), height) << "the cover moved the field's rows";
  EXPECT_FALSE(*answered) << "the answer came before the checks";
  held.release();  // the tokenization ends
  EXPECT_TRUE(runUntil([&] { return *answered; }, std::chrono::seconds(60)));
}

}  // namespace
}  // namespace pelora
