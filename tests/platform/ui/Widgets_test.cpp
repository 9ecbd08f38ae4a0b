/*
 * Checks the ready-made widgets and the finder that tests use to locate them. UIDriver plays the
 * user: its return value says whether a touch or pick took effect, and the tests compare that with
 * what handlers and delegates recorded. Changes made from code take another path, as the picker
 * shows by not calling its delegate for them. The finder test builds a small screen and checks how
 * the widgets appear in text searches and dumps.
 */
#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewFinder.h"

namespace pelora::platform {
namespace {

TEST(Button, PerStateValuesFallBackToNormal) {
  auto b = Button::make();
  b->setTitle("Pay");
  b->setTitleColor(Color::white());
  // Ten bytes are enough for a 1x1 GIF header, with the length given because of the zero bytes.
  // The tags tell the two images apart.
  b->setBackgroundImage(Image::fromData(std::string("GIF89a\x01\x00\x01\x00", 10), "Checkout/Checkbox"));
  b->setBackgroundImage(Image::fromData(std::string("GIF89a\x01\x00\x01\x00", 10), "Checkout/CheckboxChecked"),
                        ControlState::selected);
  EXPECT_EQ(b->currentTitle(), "Pay");
  EXPECT_EQ(b->currentBackgroundImage()->tag(), "Checkout/Checkbox");
  b->setSelected(true);
  EXPECT_EQ(b->currentTitle(), "Pay");  // selected falls back to normal
  EXPECT_EQ(b->currentBackgroundImage()->tag(), "Checkout/CheckboxChecked");
  EXPECT_EQ(b->titleLabel()->text(), "Pay");
  // The button is already selected, so a title for that state must reach the title label at once,
  // without another state change.
  b->setTitle("Paid", ControlState::selected);
  EXPECT_EQ(b->titleLabel()->text(), "Paid");
  EXPECT_EQ(b->currentTitleColor(), Color::white());

  auto plain = Button::make();
  // With no title colour set on the button, the colour given directly to its label is the one
  // reported.
  plain->titleLabel()->setTextColor(Color::red());
  EXPECT_EQ(plain->currentTitleColor(), Color::red());
}

TEST(Button, TapsReachTargetsOnlyWhenTouchable) {
  auto root = View::make();
  auto b = Button::make();
  root->addSubview(b);
  int taps = 0;
  // The returned id is the handle for removing this handler later, since a lambda can't be
  // compared.
  auto id = b->addTarget(ControlEvent::touchUpInside, [&](Control&) { ++taps; });

  struct Case {
    const char* name;
    std::function<void()> setup;
    bool tapped;
  };
  std::vector<Case> cases = {
      {"plain", [] {}, true},
      {"disabled", [&] { b->setEnabled(false); }, false},
      {"hidden", [&] { b->setHidden(true); }, false},
      {"parent hidden", [&] { root->setHidden(true); }, false},
      {"parent transparent", [&] { root->setAlpha(0); }, false},
      {"parent not interactive", [&] { root->setUserInteractionEnabled(false); }, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one button and one root, so every flag is restored before the next setup.
    // Otherwise "disabled" would still be in force for the later cases, and they would pass for
    // the wrong reason.
    b->setEnabled(true);
    b->setHidden(false);
    root->setHidden(false);
    root->setAlpha(1);
    root->setUserInteractionEnabled(true);
    c.setup();
    taps = 0;
    EXPECT_EQ(UIDriver::tap(b), c.tapped);
    EXPECT_EQ(taps, c.tapped ? 1 : 0);
  }
  b->removeTarget(id);
  // The last case left root closed to touches. Unless everything is made touchable again, zero
  // taps would say nothing about the removed target.
  b->setEnabled(true);
  b->setHidden(false);
  root->setHidden(false);
  root->setAlpha(1);
  root->setUserInteractionEnabled(true);
  taps = 0;
  UIDriver::tap(b);
  EXPECT_EQ(taps, 0);
}

TEST(Button, AHandlerMayDropTheButton) {
  auto root = View::make();
  auto b = Button::make();
  std::weak_ptr<Button> weak = b;
  root->addSubview(b);
  int later = 0;
  // The first handler takes the button from its parent while its event is still being delivered.
  // The second must run nevertheless, which later == 1 confirms.
  b->addTarget(ControlEvent::touchUpInside, [&](Control& c) { c.removeFromSuperview(); });
  b->addTarget(ControlEvent::touchUpInside, [&](Control&) { ++later; });
  UIDriver::tap(b);
  b.reset();
  // The local pointer kept the button alive during the tap. Now that it is gone, neither the
  // handlers nor the driver may hold on to the button.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(later, 1);
}

TEST(TapGestureRecognizer, DelegateDecides) {
  struct Gate : GestureRecognizerDelegate {
    bool open = false;
    bool shouldBegin(TapGestureRecognizer&) override { return open; }
  };
  auto view = View::make();
  int fired = 0;
  auto tap = std::make_shared<TapGestureRecognizer>([&](TapGestureRecognizer&) { ++fired; });
  auto gate = std::make_shared<Gate>();
  tap->setDelegate(gate);
  view->addGestureRecognizer(tap);
  EXPECT_EQ(tap->view(), view);
  // A delegate that says no makes the tap return false, and the action isn't run: fired is 1 after
  // both taps, from the second alone.
  EXPECT_FALSE(UIDriver::tap(view));
  gate->open = true;
  EXPECT_TRUE(UIDriver::tap(view));
  EXPECT_EQ(fired, 1);
  view->removeGestureRecognizer(tap);
  // Without its recognizer a plain view has nothing that answers a tap, so the driver reports
  // false.
  EXPECT_FALSE(UIDriver::tap(view));
  EXPECT_EQ(tap->view(), nullptr);
}

TEST(PickerView, UserPicksReachTheDelegate) {
  struct Months : PickerViewDataSource, PickerViewDelegate {
    int numberOfComponents(PickerView&) override { return 1; }
    int numberOfRows(PickerView&, int) override { return 12; }
    // Rows count from 0 while titles count from 1, so row 11 has the title "12".
    std::optional<std::string> titleForRow(PickerView&, int row, int) override { return std::to_string(row + 1); }
    void didSelectRow(PickerView&, int row, int) override { picked.push_back(row); }
    std::vector<int> picked;
  };
  auto picker = std::make_shared<PickerView>();
  auto months = std::make_shared<Months>();
  picker->setDataSource(months);
  picker->setDelegate(months);
  // The first row counts as selected before any pick.
  EXPECT_EQ(picker->selectedRow(0), 0);
  EXPECT_EQ(picker->titleForRow(11, 0), "12");
  EXPECT_TRUE(UIDriver::pickRow(picker, 4));
  // Valid rows are 0 to 11. A pick outside them is refused and doesn't reach the delegate, so
  // picked holds just the 4.
  EXPECT_FALSE(UIDriver::pickRow(picker, 12));
  EXPECT_FALSE(UIDriver::pickRow(picker, -1));
  EXPECT_EQ(months->picked, std::vector<int>{4});
  EXPECT_TRUE(picker->selectRow(2, 0));  // from code: no delegate call
  EXPECT_EQ(picker->selectedRow(0), 2);
  EXPECT_EQ(months->picked.size(), 1u);
}

TEST(StackView, ArrangedViewsAreSubviews) {
  auto stack = std::make_shared<StackView>();
  auto a = View::make(), b = View::make();
  stack->addArrangedSubview(a);
  stack->insertArrangedSubview(b, 0);
  EXPECT_EQ(stack->arrangedSubviews(), (std::vector<std::shared_ptr<View>>{b, a}));
  EXPECT_EQ(a->superview(), stack);
  // Views start with this flag on; becoming arranged turns it off, because the stack view is then
  // in charge of the position.
  EXPECT_FALSE(a->translatesAutoresizingMaskIntoConstraints());
  stack->removeArrangedSubview(b);
  EXPECT_EQ(b->superview(), stack);  // still a subview
  // The two removals aren't symmetrical: leaving the arranged list keeps the view as a subview,
  // but leaving the superview also takes it off the arranged list. With b already gone, the list
  // is now empty.
  a->removeFromSuperview();
  EXPECT_TRUE(stack->arrangedSubviews().empty());
}

TEST(ActivityIndicatorView, HidesWhenStopped) {
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::large);
  spinner->startAnimating();
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_FALSE(spinner->isHidden());
  spinner->stopAnimating();
  // Stopping hides the spinner by itself, so no separate call to hide it is needed.
  EXPECT_TRUE(spinner->isHidden());
}

TEST(ViewFinder, FindsByTextTypeAndIdentifier) {
  auto root = View::make();
  auto label = std::make_shared<Label>("Card number");
  auto button = Button::make();
  button->setTitle("Pay");
  auto field = std::make_shared<TextField>();
  field->setPlaceholder("MM/YY");
  auto cvv = std::make_shared<TextField>();
  cvv->setSecureTextEntry(true);
  cvv->setText("123");
  cvv->setAccessibilityIdentifier("cvv");
  // The order in which the views are added is the order in which texts() reports them below.
  for (auto& v : std::vector<std::shared_ptr<View>>{label, button, field, cvv}) root->addSubview(v);

  EXPECT_EQ(ViewFinder::findLabel(root, "Card number"), label);
  EXPECT_EQ(ViewFinder::findLabel(root, "Pay"), nullptr);  // a button's own title label is not a label of the screen
  EXPECT_EQ(ViewFinder::findButton(root, "Pay"), button);
  // An empty field can be found by its placeholder, yet texts() below lists its own text, which is
  // the empty string.
  EXPECT_EQ(ViewFinder::findByText(root, "MM/YY"), field);
  EXPECT_EQ(ViewFinder::findByAccessibilityIdentifier(root, "cvv"), cvv);
  EXPECT_EQ(ViewFinder::findAll<TextField>(root).size(), 2u);
  // The secure field appears masked, so a dump of the screen doesn't show what was typed.
  EXPECT_EQ(ViewFinder::texts(root), (std::vector<std::string>{"Card number", "Pay", "", "***"}));
  // The tree description has to mask the secure text as well, since it is a separate way for the
  // digits to get into a log.
  EXPECT_EQ(ViewFinder::describeTree(root).find("123"), std::string::npos);
}

}  // namespace
}  // namespace pelora::platform
