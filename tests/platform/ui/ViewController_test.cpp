/*
 * Checks how view controllers present, dismiss and stack each other, and how windows and scenes
 * hang together. Controllers write their lifecycle calls into one shared list, so a test can
 * compare the exact order across several of them. Presenting links two controllers at once, but
 * the transition ends later, when the main queue runs or, in manual mode, when
 * completePendingTransitions is called. Tests therefore look at the state both before and after
 * that point. The application test works on a process-wide object and resets it at both ends.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewFinder.h"
#include "platform/ui/Window.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora::platform {
namespace {

// Logs its lifecycle into a shared list.
class LoggingController : public ViewController {
 public:
  // The list is borrowed, so it must outlive the controller and any transition that can still call
  // it.
  LoggingController(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  // Loading the view goes through here once, on the first call of view(), and setView must be
  // called before returning so that there is a view to hand out.
  void loadView() override {
    log_->push_back(name_ + ".loadView");
    setView(View::make());
  }
  void viewDidLoad() override { log_->push_back(name_ + ".viewDidLoad"); }
  // The animated flag is ignored, so the logs of animated and plain transitions compare equal.
  void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class PresentationTest : public ::testing::Test {
 protected:
  // The main queue and the manual mode are process-wide, so each test starts by clearing what an
  // earlier one may have left.
  void SetUp() override {
    resetMainQueueForTesting();
    setManualTransitionsForTesting(false);
  }
  // Leftover transitions are finished and the queue drained while the log still exists, because
  // controllers hold a raw pointer to it and may yet write to it. Manual mode goes off first, so
  // that nothing started by this clean-up waits for another manual step.
  void TearDown() override {
    setManualTransitionsForTesting(false);
    ViewController::completePendingTransitions();
    MainQueue::shared().runUntilIdle();
  }
  std::shared_ptr<LoggingController> make(const std::string& name) {
    return std::make_shared<LoggingController>(name, &log);
  }
  std::vector<std::string> log;
};

TEST_F(PresentationTest, ViewLoadsLazilyOnce) {
  auto a = make("a");
  // Asking whether the view is loaded must not load it. The first view() call does, and the second
  // returns the same object without new log entries.
  EXPECT_FALSE(a->isViewLoaded());
  auto v = a->view();
  EXPECT_EQ(a->view(), v);
  EXPECT_EQ(log, (std::vector<std::string>{"a.loadView", "a.viewDidLoad"}));
}

TEST_F(PresentationTest, PresentCompletesLaterOnTheMainQueue) {
  auto root = make("root");
  auto a = make("a");
  // Full screen makes the presenter log its own disappearing and reappearing. In the test that
  // dismisses the middle of a chain the style is left at its default, and the presenter logs
  // nothing.
  a->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
  // Loads the root's view up front, so its two load entries come before the presentation in the
  // log.
  root->view();
  bool presented = false;
  ASSERT_TRUE(root->present(a, true, [&] { presented = true; }));
  // The links in both directions exist as soon as present returns, while the completion still
  // waits for the queue.
  EXPECT_EQ(root->presentedViewController(), a);
  EXPECT_EQ(a->presentingViewController(), root);
  EXPECT_TRUE(a->isBeingPresented());
  EXPECT_FALSE(presented);
  MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(presented);
  EXPECT_FALSE(a->isBeingPresented());
  EXPECT_TRUE(a->isVisible());
  // At the end of the transition the presented controller reports first, then its presenter:
  // a.didAppear precedes root.didDisappear. Dismissal keeps the same order with a.didDisappear
  // before root.didAppear.
  EXPECT_EQ(log, (std::vector<std::string>{"root.loadView", "root.viewDidLoad", "root.willDisappear", "a.loadView",
                                           "a.viewDidLoad", "a.willAppear", "a.didAppear", "root.didDisappear"}));
  log.clear();
  a->dismiss(true);
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"a.willDisappear", "root.willAppear", "a.didDisappear", "root.didAppear"}));
}

// Dismissed while still being presented: it must not end up visible, nor get a didAppear after its willDisappear.
TEST_F(PresentationTest, DismissedBeforeThePresentationEndsNeverAppears) {
  auto root = make("root");
  auto a = make("a");
  a->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
  root->view();
  bool presented = false, dismissed = false;
  ASSERT_TRUE(root->present(a, true, [&] { presented = true; }));
  // The queue hasn't run yet, so the presentation is still open. Both completions must run all the
  // same, since a caller may be waiting for either.
  a->dismiss(true, [&] { dismissed = true; });
  MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(presented);
  EXPECT_TRUE(dismissed);
  EXPECT_FALSE(a->isVisible());
  EXPECT_TRUE(root->isVisible());
  EXPECT_EQ(root->presentedViewController(), nullptr);
  // Neither a.didAppear nor root.didDisappear is logged: the overtaken presentation goes from
  // a.willAppear straight to a.willDisappear.
  EXPECT_EQ(log, (std::vector<std::string>{"root.loadView", "root.viewDidLoad", "root.willDisappear", "a.loadView",
                                           "a.viewDidLoad", "a.willAppear", "a.willDisappear", "root.willAppear",
                                           "a.didDisappear", "root.didAppear"}));
}

TEST_F(PresentationTest, RefusedPresentationsNeverCallBack) {
  auto root = make("root"), a = make("a"), b = make("b");
  // The queue isn't run before the refusals, so they rest on the links that present sets at once,
  // not on a finished transition.
  ASSERT_TRUE(root->present(a, false));
  int calls = 0;
  EXPECT_FALSE(root->present(b, false, [&] { ++calls; }));  // already presenting
  EXPECT_FALSE(b->present(a, false, [&] { ++calls; }));     // a is presented elsewhere
  // A controller can't present itself. As with the other refusals, the false return value is the
  // caller's only signal, because the completion is dropped.
  EXPECT_FALSE(a->present(a, false, [&] { ++calls; }));
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ViewFinder::presentedChain(root), (std::vector<std::shared_ptr<ViewController>>{root, a}));
}

TEST_F(PresentationTest, DismissingTheMiddleTakesEverythingAboveIt) {
  auto root = make("root"), a = make("a"), b = make("b"), c = make("c");
  // Builds root, a, b, c without running the queue in between, so a controller may present another
  // while its own presentation is still under way.
  root->present(a, false);
  a->present(b, false);
  b->present(c, false);
  MainQueue::shared().runUntilIdle();
  ASSERT_EQ(ViewFinder::topPresented(root), c);
  log.clear();

  std::vector<std::string> order;
  a->dismiss(true, [&] { order.push_back("a-done"); });  // a dismisses what it presents: b and c
  EXPECT_TRUE(b->isBeingDismissed());
  EXPECT_TRUE(c->isBeingDismissed());
  EXPECT_EQ(a->presentedViewController(), b);  // until the transition ends
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(order, std::vector<std::string>{"a-done"});
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(b->presentingViewController(), nullptr);
  EXPECT_EQ(c->presentingViewController(), nullptr);
  EXPECT_EQ(ViewFinder::topPresented(root), a);
  // The chain comes down from the top, c before b, in the will phase as in the did phase. The
  // controller a stays and logs nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"c.willDisappear", "b.willDisappear", "c.didDisappear", "b.didDisappear"}));
}

TEST_F(PresentationTest, APresentedControllerDismissesItself) {
  auto root = make("root"), a = make("a");
  root->present(a, false);
  MainQueue::shared().runUntilIdle();
  std::weak_ptr<ViewController> weakA = a;
  int done = 0;
  // As a presents nothing, the dismissal applies to a itself. Had it presented something, that
  // would go and a would stay, as in the test before.
  a->dismiss(false, [&] { ++done; });
  a.reset();  // the presenter still holds it until the transition ends
  EXPECT_FALSE(weakA.expired());
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(done, 1);
  // Once the transition is over nothing may hold the controller any more, neither the presenter
  // nor the finished transition.
  EXPECT_TRUE(weakA.expired());
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(PresentationTest, EveryDismissCompletionRunsExactlyOnce) {
  // Manual mode keeps a transition open until the test ends it, so the second dismiss is sure to
  // arrive during the first.
  setManualTransitionsForTesting(true);
  auto root = make("root"), a = make("a");
  root->present(a, false);
  EXPECT_EQ(ViewController::completePendingTransitions(), 1u);
  int first = 0, second = 0, nothing = 0;
  a->dismiss(true, [&] { ++first; });
  a->dismiss(true, [&] { ++second; });  // while the first is under way
  // The second call joins the open transition and starts none of its own, so the count stays at 1
  // and ending that one transition runs both completions.
  EXPECT_EQ(ViewController::pendingTransitionCount(), 1u);
  EXPECT_EQ(ViewController::completePendingTransitions(), 1u);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  root->dismiss(true, [&] { ++nothing; });  // nothing to dismiss: still called back, on the main queue
  EXPECT_EQ(nothing, 0);
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(nothing, 1);
  // One more round of both mechanisms would show a completion that was queued twice, as the sum
  // would then exceed 3.
  ViewController::completePendingTransitions();
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(first + second + nothing, 3);
}

TEST_F(PresentationTest, ADeadPresenterDropsItsChain) {
  auto root = make("root"), a = make("a");
  std::weak_ptr<ViewController> weakA = a;
  root->present(a, false);
  // The transition has to be over first, so that the links between the controllers are all that
  // could keep them alive.
  MainQueue::shared().runUntilIdle();
  a.reset();
  // The presenter was the last owner of a. If a held its presenter strongly in return, the two
  // would form a cycle and weakA would not expire.
  root.reset();
  EXPECT_TRUE(weakA.expired());
}

TEST_F(PresentationTest, ChildrenPresentThroughTheirContainer) {
  auto top = make("top");
  auto nav = NavigationController::make(top);
  auto sheet = make("sheet");
  ASSERT_TRUE(top->present(sheet, false));
  // The call was made on top, but its container becomes the presenter. Asking top for what it
  // presents still gives the sheet, so both views of the link agree.
  EXPECT_EQ(sheet->presentingViewController(), nav);
  EXPECT_EQ(top->presentedViewController(), sheet);
  MainQueue::shared().runUntilIdle();
  bool done = false;
  sheet->dismiss(false, [&] { done = true; });
  MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(done);
  EXPECT_EQ(nav->presentedViewController(), nullptr);

  // A child of a presented navigation controller dismisses the whole navigation controller.
  auto host = make("host");
  host->present(nav, false);
  MainQueue::shared().runUntilIdle();
  // Neither top nor nav presents anything at this point, so the request climbs from the child to
  // its container and takes nav away from host.
  top->dismiss(true);
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(host->presentedViewController(), nullptr);
}

TEST_F(PresentationTest, NavigationStackAndBar) {
  auto root = make("root"), next = make("next");
  auto nav = NavigationController::make(root);
  EXPECT_EQ(root->navigationController(), nav);
  EXPECT_EQ(nav->topViewController(), root);
  nav->view();
  EXPECT_EQ(root->view()->superview(), nav->view());
  // A push swaps the views: the new top's view enters the navigation view and the covered one
  // leaves it, though its controller stays on the stack.
  nav->pushViewController(next);
  EXPECT_EQ(nav->topViewController(), next);
  EXPECT_EQ(next->view()->superview(), nav->view());
  EXPECT_EQ(root->view()->superview(), nullptr);
  EXPECT_EQ(nav->popViewController(), next);
  // With one controller left pop changes nothing and returns null, so the stack isn't emptied this
  // way.
  EXPECT_EQ(nav->popViewController(), nullptr);  // the root stays
  EXPECT_EQ(next->navigationController(), nullptr);

  nav->navigationBar()->setBarTintColor(Color::fromRGBA255(0x40, 0xC1, 0xAC));
  nav->navigationBar()->setTitleTextAttributes({Font::named("Helvetica", 17), Color::black()});
  EXPECT_EQ(nav->navigationBar()->titleTextAttributes().font->name(), "Helvetica");
  root->setTitle("Checkout");
  EXPECT_EQ(root->navigationItem().title, "Checkout");

  int cancels = 0;
  root->navigationItem().rightBarButtonItem = std::make_shared<BarButtonItem>(
      "Cancel", BarButtonItem::Style::done, [&](BarButtonItem&) { ++cancels; });
  EXPECT_TRUE(UIDriver::tap(root->navigationItem().rightBarButtonItem));
  root->navigationItem().rightBarButtonItem->setEnabled(false);
  // On a disabled item the tap returns false and the handler doesn't run, so cancels stays at 1.
  EXPECT_FALSE(UIDriver::tap(root->navigationItem().rightBarButtonItem));
  EXPECT_EQ(cancels, 1);
}

TEST_F(PresentationTest, AlertActionRunsAfterTheAlertIsGone) {
  auto root = make("root");
  auto alert = AlertController::make("Remove payment method", "Sure?");
  std::vector<std::string> order;
  alert->addAction(std::make_shared<AlertAction>("Remove", AlertAction::Style::destructive, [&](AlertAction&) {
    // Records whether root still presents the alert when the handler runs. A handler may want to
    // present something itself, which would be refused as long as the alert is linked.
    order.push_back(root->presentedViewController() ? "remove while shown" : "remove");
  }));
  alert->addAction(std::make_shared<AlertAction>("Cancel", AlertAction::Style::cancel));
  EXPECT_FALSE(UIDriver::tapAlertAction(alert, "Remove"));  // not presented yet
  root->present(alert, true);
  MainQueue::shared().runUntilIdle();
  EXPECT_FALSE(UIDriver::tapAlertAction(alert, "Nope"));
  EXPECT_TRUE(UIDriver::tapAlertAction(alert, "Remove"));
  // The queue hasn't run since the first tap, so that tap alone, not the finished dismissal,
  // closes the alert to further actions.
  EXPECT_FALSE(UIDriver::tapAlertAction(alert, "Cancel"));  // one action per alert
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(order, std::vector<std::string>{"remove"});
  EXPECT_EQ(alert->actions()[0]->style(), AlertAction::Style::destructive);
}

TEST(Application, ScenesWindowsAndKeyWindow) {
  auto& app = Application::shared();
  // The application object is shared by the whole process, so scenes from earlier tests would
  // spoil the counts below.
  resetApplicationForTesting();
  auto scene = std::make_shared<WindowScene>();
  auto w1 = Window::make(), w2 = Window::make();
  w1->setWindowScene(scene);
  w2->setWindowScene(scene);
  app.connectScene(scene);
  // A plain scene counts as connected but brings no windows: two scenes in all, and the two
  // windows both come from the first.
  app.connectScene(std::make_shared<Scene>());
  w1->makeKeyAndVisible();
  // There is one key window at a time, so making w2 key takes that role away from w1.
  w2->makeKeyAndVisible();
  EXPECT_FALSE(w1->isKeyWindow());
  EXPECT_TRUE(w2->isKeyWindow());
  EXPECT_EQ(app.windows().size(), 2u);
  EXPECT_EQ(app.connectedScenes().size(), 2u);
  EXPECT_FALSE(app.connectedScenes()[1]->isWindowScene());

  auto root = std::make_shared<ViewController>();
  w2->setRootViewController(root);
  EXPECT_EQ(root->view()->superview(), w2);
  EXPECT_EQ(Window::of(root->view()), w2);
  auto label = std::make_shared<Label>("x");
  root->view()->addSubview(label);
  // The window is found by going up the tree, from the label over the root view to w2.
  EXPECT_EQ(Window::of(label), w2);
  // A null root controller is allowed and takes the old controller's view out of the window.
  w2->setRootViewController(nullptr);
  EXPECT_EQ(root->view()->superview(), nullptr);
  resetApplicationForTesting();
  EXPECT_TRUE(app.connectedScenes().empty());
}

}  // namespace
}  // namespace pelora::platform
