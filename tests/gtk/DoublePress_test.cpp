// An ordinary double press (two presses of a key about 20 ms apart, through the X server) on the kit's buttons while
// what the first press started is still under way: in the checkout on Pay, in a challenge on Submit and in its code
// field. The first press pays; the second changes nothing: one result, the payment's own, and one payment at the
// gateway (one answer at the ACS).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>

#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "sandbox/TestCards.h"
#include "tests/gtk/KitAtTheKeyboard.h"  // last: X11 macros

namespace pelora {
namespace {

using platform::GtkDisplay;
using testsupport::runUntil;
using Result = PLOutput::PLOutputResult;
using namespace std::chrono_literals;

constexpr auto kGap = 20ms;

class DoublePress : public testsupport::KitAtTheKeyboard {
 protected:
  void TearDown() override {
    if (sandbox_) {
      sandbox_->clearGatewayOverrides();
      sandbox_->setAcsMisbehaviour({});
    }
    KitAsTheApplication::TearDown();
  }

  // Gives `box`'s window the keyboard and the focus to `box`, then types `text` key by key.
  bool typeInto(const std::shared_ptr<platform::TextField>& box, const std::string& text) {
    GtkWidget* entry = widget(box);
    GtkRoot* root = entry ? gtk_widget_get_root(entry) : nullptr;
    if (!root || !person_.focus(GTK_WINDOW(root)) || !gtk_widget_grab_focus(entry)) return false;
    person_.type(text);
    // Every key is in once the box holds all the digits (it groups them with blanks and slashes of its own).
    auto digits = [](std::string_view t) {
      return std::count_if(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return runUntil([&] { return digits(box->text()) == digits(text) && hasFocusIn(entry); });
  }

  bool focusOn(const std::shared_ptr<platform::View>& view) {
    GtkWidget* w = widget(view);
    GtkRoot* root = w ? gtk_widget_get_root(w) : nullptr;
    return root && person_.focus(GTK_WINDOW(root)) && gtk_widget_grab_focus(w) &&
           runUntil([&] { return hasFocusIn(w); });
  }

  // The window's focus is `w` or a widget inside it (an entry's focus is on its text).
  static bool hasFocusIn(GtkWidget* w) {
    GtkRoot* root = gtk_widget_get_root(w);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    return focus && (focus == w || gtk_widget_is_ancestor(focus, w));
  }

  // The text challenge the checkout presents, once drawn.
  std::shared_ptr<PLTextChallengeController> challengeOver(const std::shared_ptr<CheckoutViewController>& screen) {
    std::shared_ptr<PLTextChallengeController> found;
    runUntil(
        [&] {
          auto nav = std::dynamic_pointer_cast<platform::NavigationController>(screen->presentedViewController());
          auto top = nav && !nav->isBeingPresented()
                         ? std::dynamic_pointer_cast<PLTextChallengeController>(nav->topViewController())
                         : nullptr;
          GtkWidget* field = top && top->challengeType() ? widget(top->challengeEditText()) : nullptr;
          if (!field || !gtk_widget_get_mapped(field)) return false;
          found = top;
          return true;
        },
        30s);
    return found;
  }

  int recorded(const std::string& operation, const std::string& session) {
    int n = 0;
    for (const auto& r : sandbox_->requestsTo(operation))
      if (r.json.is_object() && r.json.value("sessionToken", "") == session) ++n;
    return n;
  }

  static inline int serial_ = 0;
};

TEST_F(DoublePress, PayAndSubmitPressedTwiceActOnce) {
  enum class Answer { none, inTheCodeField, onSubmit };
  struct Case {
    const char* name;
    sandbox::CardPath card;
    KeySym payKey;
    Answer answer;
  } cases[] = {
      {"no 3-D Secure, Return", sandbox::CardPath::approved, XK_Return, Answer::none},
      {"no 3-D Secure, Space", sandbox::CardPath::approved, XK_space, Answer::none},
      {"text challenge, Return; Return in the code field", sandbox::CardPath::challengeText, XK_Return,
       Answer::inTheCodeField},
      {"text challenge, Space; Return on Submit", sandbox::CardPath::challengeText, XK_space, Answer::onSubmit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The gateway takes its time over the payment's first request, and the ACS over the answer, so that the second
    // press certainly comes while the first one's work is under way.
    sandbox::GatewayOverride slowStart;
    slowStart.delay = 1000ms;
    slowStart.times = 1;
    slowStart.usualAnswer = true;
    sandbox_->setGatewayOverride("initPaymentWithCardTokenization.do", slowStart);
    sandbox::AcsMisbehaviour slowAnswer;
    slowAnswer.fault = sandbox::AcsFault::stall;
    slowAnswer.atMessage = 1;
    slowAnswer.stallFor = 1000ms;
    sandbox_->setAcsMisbehaviour(slowAnswer);
    size_t acsEventsBefore = sandbox_->acsEvents().size();

    const std::string user = "gtk-double-" + std::to_string(++serial_);
    int completions = 0;
    checkoutResult_.reset();
    auto screen = openCheckout(user, &completions);
    ASSERT_TRUE(screen);
    auto card = expandCheckoutRow<CardTableViewCell>(screen, "Card");
    ASSERT_TRUE(card);
    std::string number;
    for (char ch : sandbox::cardFor(c.card))
      if (ch >= '0' && ch <= '9') number += ch;
    ASSERT_TRUE(typeInto(card->numberField()->textField(), number));
    ASSERT_TRUE(typeInto(card->expiryField()->textField(), "1230"));
    ASSERT_TRUE(typeInto(card->cvvField()->textField(), "123"));
    ASSERT_TRUE(focusOn(card->payButton()));
    person_.doublePress(c.payKey, kGap);

    if (c.answer != Answer::none) {
      auto challenge = challengeOver(screen);
      ASSERT_TRUE(challenge) << "no challenge came (host callbacks: " << completions << " " << checkoutError_ << ")";
      ASSERT_TRUE(typeInto(challenge->challengeEditText(), "1234"));
      if (c.answer == Answer::onSubmit) {
        ASSERT_TRUE(focusOn(challenge->challengeSubmitButton()));
      }
      person_.doublePress(XK_Return, kGap);
    }

    ASSERT_TRUE(runUntil([&] { return completions > 0; }, 60s))
        << "no result came; loading " << screen->impl().viewModel()->isLoading() << ", starts "
        << recorded("initPaymentWithCardTokenization.do", user) << ", number '"
        << card->numberField()->textField()->text() << "', expiry '" << card->expiryField()->textField()->text()
        << "', errors '" << card->numberField()->error().value_or("") << "' '"
        << card->expiryField()->error().value_or("") << "' '" << card->cvvField()->error().value_or("") << "'";
    runUntil([] { return false; }, 500ms);  // a second result or payment would be on its way now
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(checkoutResult_);
    EXPECT_EQ(checkoutResult_->result(), Result::approved)
        << checkoutResult_->errorCode().value_or(0) << " " << checkoutError_;
    EXPECT_EQ(recorded("initPaymentWithCardTokenization.do", user), 1);
    // Its payment request once, and again with the challenge's result.
    EXPECT_EQ(recorded("clientPayment.do", user), c.answer == Answer::none ? 1 : 2);
    if (c.answer != Answer::none) {
      int answers = 0;
      auto events = sandbox_->acsEvents();
      for (size_t i = acsEventsBefore; i < events.size(); ++i)
        if (events[i].kind == "CReq" && events[i].message.contains("challengeDataEntry")) ++answers;
      EXPECT_EQ(answers, 1) << "CReqs carrying the code";
    }
    EXPECT_FALSE(host_->presentedViewController()) << "a kit screen stayed or opened again";
    sandbox_->clearGatewayOverrides();
    sandbox_->setAcsMisbehaviour({});
  }
}

}  // namespace
}  // namespace pelora
