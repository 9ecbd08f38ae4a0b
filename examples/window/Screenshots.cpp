// Renders the kit's screens, as drawn by the GTK 4 / WebKitGTK display, to PNG files: run by scripts/screenshots.sh.
// Drives each flow against the in-process sandbox to the screen, waits for a painted frame, saves the window, then
// cancels. Prints the time to the first painted frame and the peak memory of the process tree (this process and the
// web engine's helpers).
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

#include "ExampleHost.h"
#include "window/ProcessTree.h"
#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"
#include "PeloraLinquoSDK/challenge-ui/PLMultiSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLOutOfBandController.h"
#include "PeloraLinquoSDK/challenge-ui/PLSingleSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/PLWebChallengeController.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/flow/WebViewController.h"
#include "PeloraLinquoSDK/payment-ui/ApplePayTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/HeaderView.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"
#include "PeloraLinquoSDK/payment-ui/TableViewHandler.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardTableViewCell.h"
#include "platform/pay/PaymentAuthorizationViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableView.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/GtkSnapshot.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"

using namespace pelora;
using Clock = std::chrono::steady_clock;
using sandbox::CardPath;

namespace {

class Host : public platform::ViewController {
 public:
  explicit Host(std::string heading) : heading_(std::move(heading)) {}
  void viewDidLoad() override {
    auto label = std::make_shared<platform::Label>(heading_);
    label->setFont(platform::Font::boldSystem(20));
    view()->addSubview(label);
  }

 private:
  std::string heading_;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(90)) {
  return platform::runGtkUntil(done, timeout);
}

// Loaded is not painted: the page marks two animation frames; the window's next frame is then saved.
bool waitForPagePainted(const std::shared_ptr<platform::WebView>& web) {
  web->evaluateJavaScript(
      "requestAnimationFrame(() => requestAnimationFrame(() => { window.__peloraPainted = true; })); true",
      [](auto, auto) {});
  for (int i = 0; i < 50; ++i) {
    bool answered = false, marked = false;
    web->evaluateJavaScript("window.__peloraPainted === true", [&](std::optional<nlohmann::json> r, auto) {
      answered = true;
      marked = r && *r == true;
    });
    waitFor([&] { return answered; }, std::chrono::seconds(30));
    if (marked) return true;
    platform::runGtkUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  return false;
}

class Shooter {
 public:
  Shooter(std::string dir, std::shared_ptr<Host> host) : dir_(std::move(dir)), host_(std::move(host)) {}

  // Saves the window that shows `controller` once it has painted a frame.
  bool save(const platform::ViewController& controller, const std::string& file) {
    auto& display = platform::GtkDisplay::shared();
    display.sync();
    GtkWindow* w = display.windowFor(controller);
    bool saved = w && platform::saveWindowPng(w, dir_ + "/" + file);

    std::printf("%s: %s\n", file.c_str(), saved ? "saved" : "NOT saved");
    if (!saved) ++failures;
    return saved;
  }

  // The controller on top of what the host presents, once `ready` holds for it.
  template <class S>
  std::shared_ptr<S> shown(const std::function<bool(S&)>& ready = nullptr) {
    std::shared_ptr<S> found;
    waitFor([&] {
      auto top = host_->presentedViewController();
      if (auto nav = std::dynamic_pointer_cast<platform::NavigationController>(top)) top = nav->topViewController();
      auto s = std::dynamic_pointer_cast<S>(top);
      if (!s || !s->isViewLoaded() || (ready && !ready(*s))) return false;
      GtkWindow* w = platform::GtkDisplay::shared().windowFor(*s);
      if (!w || !gtk_widget_get_mapped(GTK_WIDGET(w))) return false;
      found = s;
      return true;
    });
    return found;
  }

  // Starts a payment with a sandbox card; `done` is set by its one result.
  void pay(CardPath path, bool forceWeb, bool& done) {
    auto input = example::paymentInput(sandbox::cardFor(path), "shot", ++serial_);
    auto report = [&done](const std::shared_ptr<PLOutput>& output) {
      done = true;
      if (output) {
        std::printf("  -> %s%s%s\n", example::resultName(output->result()), output->errorDescription() ? ": " : "",
                    output->errorDescription().value_or("").c_str());
      }
    };
    if (forceWeb) {
      PeloraLinquo::authenticate3d(PLViewControllerOwner(host_), input, nlohmann::json::object(), true,
                                   [report](std::shared_ptr<PLAuthenticate3dOutput> o) { report(o); });
    } else {
      PeloraLinquo::createPayment(PLViewControllerOwner(host_), input, nlohmann::json::object(), false,
                                  [report](std::shared_ptr<PLCreatePaymentOutput> o) { report(o); });
    }
  }

  // Cancels from the navigation bar and waits for the result and the window to close.
  void cancel(platform::ViewController& shown, bool& done) {
    if (auto item = shown.navigationItem().rightBarButtonItem) platform::UIDriver::tap(item);
    if (!waitFor([&] { return done && !host_->presentedViewController(); }, std::chrono::seconds(60))) {
      std::printf("  (the screen did not close)\n");
      ++failures;
    }
  }

  // A challenge screen of type S, with its texts laid out.
  template <class S>
  void challenge(CardPath path, const std::string& file) {
    bool done = false;
    pay(path, false, done);
    auto screen = shown<S>([](S& s) { return s.challengeType().has_value(); });
    if (!screen) {
      std::printf("%s: the screen did not come\n", file.c_str());
      ++failures;
      return;
    }
    save(*screen, file);
    cancel(*screen, done);
  }

  // An issuer's page in the web engine, once it has loaded at `suffix` and painted.
  void webPage(CardPath path, bool forceWeb, const std::string& suffix, const std::string& file) {
    bool done = false;
    auto start = Clock::now();
    pay(path, forceWeb, done);
    auto page = shown<WebViewController>([&](WebViewController& p) {
      auto url = p.webView ? p.webView->url() : std::nullopt;
      return url && url->size() >= suffix.size() &&
             url->compare(url->size() - suffix.size(), suffix.size(), suffix) == 0 && !p.webView->isLoading();
    });
    if (!page || !waitForPagePainted(page->webView)) {
      auto top = host_->presentedViewController();
      auto nav = std::dynamic_pointer_cast<platform::NavigationController>(top);
      auto wvc = nav ? std::dynamic_pointer_cast<WebViewController>(nav->topViewController()) : nullptr;
      std::printf("%s: the page did not come (presented %s, page %s, url %s, loading %d, window %p)\n", file.c_str(),
                  top ? typeid(*top).name() : "-", wvc ? "yes" : "no",
                  wvc && wvc->webView ? wvc->webView->url().value_or("-").c_str() : "-",
                  wvc && wvc->webView ? wvc->webView->isLoading() : -1,
                  wvc ? (void*)platform::GtkDisplay::shared().windowFor(*wvc) : nullptr);
      ++failures;
      return;
    }
    if (save(*page, file) && firstPageMs < 0) firstPageMs = ms(Clock::now() - start);
    cancel(*page, done);
  }

  int failures = 0;
  double firstPageMs = -1;

 private:
  std::string dir_;
  std::shared_ptr<Host> host_;
  int serial_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string out = argc > 1 ? argv[1] : "docs/screenshots";
  std::string whyNot;
  auto gtkStart = Clock::now();
  if (!platform::useGtkBackend(&whyNot)) {
    std::fprintf(stderr, "No window can be opened: %s\n", whyNot.c_str());
    return 1;
  }
  auto gtkReady = Clock::now();
  auto box = sandbox::Sandbox::start();
  example::setUpKitForSandbox(box->settings());
  auto showStart = Clock::now();
  auto host = std::make_shared<Host>("Pelora example");
  auto window = platform::showInGtkWindow(host, "Pelora example");
  auto& display = platform::GtkDisplay::shared();
  bool firstFrame = platform::waitForPaintedFrame(display.windows().front(), std::chrono::seconds(10));
  // The sandbox's start-up (key and certificate generation) is no part of the display's: it is left out.
  std::printf("first window painted: %s, %.0f ms (GTK start %.0f ms + window to first frame %.0f ms)\n",
              firstFrame ? "yes" : "no", ms(gtkReady - gtkStart) + ms(Clock::now() - showStart), ms(gtkReady - gtkStart),
              ms(Clock::now() - showStart));
  Shooter shots(out, host);

  // The checkout with its lists held back `heldMs` (none: in time), with the sandbox's saved methods or that many saved
  // cards, once its rows are in and have landed.
  struct ListShot {
    const char* file;
    int savedCards;  // 0: the sandbox's own
    int heldMs;
  };
  auto shootLists = [&](const ListShot& shot) {
    sandbox::GatewayOverride held;
    held.usualAnswer = true;
    held.delay = std::chrono::milliseconds(shot.heldMs);
    box->setGatewayOverride("getMerchantPaymentMethods.do", held);
    if (shot.savedCards > 0) {
      held.usualAnswer = false;
      held.body = sandbox::savedMethodsAnswer(shot.savedCards);
    }
    box->setGatewayOverride("clientGetUserUPOs.do", held);
    PLInput session = example::checkoutInput("shot-checkout-lists");
    PeloraLinquo::checkout(PLViewControllerOwner(host), session, nlohmann::json::object(), false, [](auto) {});
    auto screen = shots.shown<CheckoutViewController>(
        [](CheckoutViewController& s) { return !s.impl().viewModel()->isLoading(); });
    if (screen) {
      platform::runGtkUntil([] { return false; }, std::chrono::milliseconds(1500));  // its rows laid out and landed
      shots.save(*screen, shot.file);
      if (auto header = screen->impl().headerView(); header && header->onClose) header->onClose();
      waitFor([&] { return !host->presentedViewController(); }, std::chrono::seconds(60));
    } else {
      std::printf("%s: the screen did not come\n", shot.file);
      ++shots.failures;
    }
    box->clearGatewayOverrides();
  };
  // On a netbook's screen (scripts/screenshots.sh runs this on one of 1024x600): the checkout with its lists in time
  // and 12 or 16 saved cards, more than the screen has room for down to its Pay, at the list's top.
  if (argc > 2 && std::string(argv[2]) == "--netbook") {
    for (const ListShot shot :
         {ListShot{"checkout-in-time-12-netbook.png", 12, 0}, ListShot{"checkout-in-time-16-netbook.png", 16, 0}})
      shootLists(shot);
    return shots.failures == 0 ? 0 : 1;
  }

  // The card field with an error: a wrong check digit, shown once the number box loses focus.
  {
    auto cardHost = std::make_shared<Host>("Pay 12.34 EUR by card");
    cardHost->loadViewIfNeeded();
    auto field = PeloraCreditCardField::create(nullptr);
    cardHost->view()->addSubview(field);
    auto cardWindow = platform::showInGtkWindow(cardHost, "Card field");
    auto type = [&](const std::shared_ptr<LabeledTextField>& box, const std::string& keys) {
      GtkWidget* entry = display.widgetFor(*box->textField());
      if (!entry) return;
      gtk_widget_grab_focus(entry);
      for (char c : keys) {
        int position = gtk_editable_get_position(GTK_EDITABLE(entry));
        gtk_editable_insert_text(GTK_EDITABLE(entry), std::string(1, c).c_str(), 1, &position);
      }
      platform::runGtkUntil([] { return false; }, std::chrono::milliseconds(30));
    };
    type(field->holderNameField(), "Sandbox Tester");
    type(field->numberField(), "4111111111111112");
    type(field->expiryField(), "1230");
    type(field->cvvField(), "12");
    platform::UIDriver::endEditing();
    shots.save(*cardHost, "card-field-error.png");
  }

  // The five challenge kinds on the kit's own screens (the HTML one in the web engine).
  shots.challenge<PLTextChallengeController>(CardPath::challengeText, "challenge-text.png");
  shots.challenge<PLSingleSelectorController>(CardPath::challengeSingleSelect, "challenge-single-select.png");
  shots.challenge<PLMultiSelectorController>(CardPath::challengeMultiSelect, "challenge-multi-select.png");
  shots.challenge<PLOutOfBandController>(CardPath::challengeOutOfBand, "challenge-out-of-band.png");
  {
    bool done = false;
    shots.pay(CardPath::challengeHtml, false, done);
    auto screen = shots.shown<PLWebChallengeController>([](PLWebChallengeController& s) {
      return s.challengeType().has_value() && s.webView() && s.webView()->url() && !s.webView()->isLoading();
    });
    if (screen && waitForPagePainted(screen->webView())) {
      shots.save(*screen, "challenge-html.png");
      shots.cancel(*screen, done);
    } else {
      std::printf("challenge-html.png: the page did not come (screen %s)\n", screen ? "shown" : "not shown");
      ++shots.failures;
      // The challenge ends here, so the next payments are not refused as concurrent.
      if (screen) shots.cancel(*screen, done);
    }
  }

  // A select challenge whose issuer writes as much as the message format allows: a heading and labels of 45
  // characters, an information text of 350, the additional information and the sections' texts of 256.
  {
    const std::string why =
        "Your bank asks you to confirm some of the payments you make online, to protect your card from being used by "
        "somebody else. The one-time code proves that you hold the phone or the mailbox you gave us. If you did not "
        "start this payment, please cancel it now.";
    sandbox::AcsMisbehaviour wordy;
    wordy.cresFields = {
        {"challengeInfoHeader", "Confirm your payment of 1,250.00 EUR to Shop."},
        {"challengeInfoLabel", "Choose where we shall send your one-time code"},
        {"challengeInfoText",
         "We want to make sure that it is really you who is paying 1,250.00 EUR to Example Shop. To confirm the "
         "payment, we send you a one-time code. Choose below whether we should send it to your mobile phone, or to "
         "your e-mail address, then continue. The code stays valid for ten minutes and works for this payment only. "
         "Never share it with anybody, even us."},
        {"challengeAddInfo",
         "You pay 1,250.00 EUR to Example Shop with the card ending in 0028. The code comes within a minute; if it "
         "does not, go back and choose the other contact. Your bank never asks for your card's PIN or for your online "
         "banking password. Thanks for paying safely."},
        {"whyInfoLabel", "Why am I asked to confirm this payment today?"},
        {"whyInfoText", why},
        {"expandInfoLabel", "Help with confirming the payments made online"},
        {"expandInfoText", why},
        {"submitAuthenticationLabel", "Send the one-time code to the chosen contact."}};
    box->setAcsMisbehaviour(wordy);
    shots.challenge<PLSingleSelectorController>(CardPath::challengeSingleSelect,
                                                "challenge-single-select-long-texts.png");
    box->setAcsMisbehaviour({});
  }

  // The progress overlay over a text challenge while the ACS (held back a moment) answers the code.
  {
    sandbox::AcsMisbehaviour slow;
    slow.fault = sandbox::AcsFault::stall;
    slow.atMessage = 1;
    slow.stallFor = std::chrono::milliseconds(3000);
    box->setAcsMisbehaviour(slow);
    bool done = false;
    shots.pay(CardPath::challengeText, false, done);
    auto screen = shots.shown<PLTextChallengeController>([](PLTextChallengeController& s) {
      return s.challengeType().has_value();
    });
    if (screen) {
      GtkWidget* entry = display.widgetFor(*screen->challengeEditText());
      GtkWidget* submit = display.widgetFor(*screen->challengeSubmitButton());
      if (entry && submit) {
        gtk_editable_set_text(GTK_EDITABLE(entry), "1234");
        gtk_widget_activate(submit);
      }
      auto appWindow = platform::Application::shared().windows().front();
      platform::runGtkUntil([&] { return appWindow->subviews().size() > 1; }, std::chrono::seconds(2));
      shots.save(*screen, "challenge-progress.png");
      if (!waitFor([&] { return done && !host->presentedViewController(); })) {
        std::printf("  (the payment did not end after the overlay)\n");
        ++shots.failures;
      }
    } else {
      ++shots.failures;
    }
    box->setAcsMisbehaviour({});
  }

  // The issuer pages.
  shots.webPage(CardPath::threeDS1, false, "/acs/3ds1", "web-3ds1.png");
  shots.webPage(CardPath::challengeText, true, "/acs/browser", "web-forced-challenge.png");

  // The checkout, its payment methods loaded.
  {
    PLInput session = example::checkoutInput("shot-checkout");
    bool done = false;
    PeloraLinquo::checkout(PLViewControllerOwner(host), session, nlohmann::json::object(), false,
                           [&](auto) { done = true; });
    auto screen = shots.shown<CheckoutViewController>(
        [](CheckoutViewController& s) { return !s.impl().viewModel()->isLoading(); });
    if (screen) {
      shots.save(*screen, "checkout.png");
      // A row of the checkout, opened as a tap on it opens it, scrolled on screen (only rows on screen have cells)
      // and drawn open.
      auto openRow = [&](auto match) -> std::shared_ptr<BaseTableViewCell> {
        auto table = screen->impl().tableView();
        std::shared_ptr<BaseTableViewCell> cell;
        waitFor([&] {
          const auto& sections = screen->impl().tableViewHandler()->sections;
          for (int s = 0; s < static_cast<int>(sections.size()); ++s)
            for (int r = 0; r < static_cast<int>(sections[s].items.size()); ++r) {
              if (!match(sections[s].items[r].title)) continue;
              if (!sections[s].items[r].state->isSelected) platform::UIDriver::tapRow(table, {s, r});
              table->scrollToRow({s, r});
              cell = std::dynamic_pointer_cast<BaseTableViewCell>(table->cellForRow({s, r}));
              GtkWidget* open = cell && cell->expandedContainer()->isEffectivelyVisible()
                                    ? display.widgetFor(*cell->expandedContainer())
                                    : nullptr;
              return open && gtk_widget_get_mapped(open);
            }
          return false;
        }, std::chrono::seconds(10));
        return cell;
      };
      auto mapped = [&](const platform::ViewController& c) {
        GtkWindow* w = display.windowFor(c);
        return w && gtk_widget_get_mapped(GTK_WIDGET(w));
      };
      // The wallet sheet, opened by the wallet row's pay button.
      auto wallet = std::dynamic_pointer_cast<ApplePayTableViewCell>(openRow([](auto& t) { return t == "Apple Pay"; }));
      GtkWidget* payButton = wallet ? display.widgetFor(*wallet->applePayButton()) : nullptr;
      if (payButton) g_signal_emit_by_name(payButton, "clicked");
      if (payButton && waitFor([&] { auto s = screen->impl().applePaySheet(); return s && mapped(*s); },
                               std::chrono::seconds(10))) {
        auto sheet = screen->impl().applePaySheet();
        shots.save(*sheet, "checkout-wallet-sheet.png");
        sheet->finish();
        waitFor([&] { return !screen->presentedViewController() && !screen->impl().viewModel()->isLoading(); });
      } else {
        std::printf("checkout-wallet-sheet.png: the sheet did not come\n");
        ++shots.failures;
      }
      // The confirmation before a saved card is removed.
      auto saved = std::dynamic_pointer_cast<UPOCardTableViewCell>(
          openRow([](auto& t) { return t.find("****") != std::string::npos; }));
      GtkWidget* remove = saved ? display.widgetFor(*saved->deleteButton()) : nullptr;
      if (remove) g_signal_emit_by_name(remove, "clicked");
      std::shared_ptr<platform::AlertController> alert;
      if (remove && waitFor([&] {
            alert = std::dynamic_pointer_cast<platform::AlertController>(screen->presentedViewController());
            return alert && mapped(*alert);
          }, std::chrono::seconds(10))) {
        shots.save(*alert, "checkout-delete.png");
        platform::UIDriver::tapAlertAction(alert, "Cancel");
        waitFor([&] { return !screen->presentedViewController(); });
      } else {
        std::printf("checkout-delete.png: the confirmation did not come\n");
        ++shots.failures;
      }
      if (auto header = screen->impl().headerView(); header && header->onClose) header->onClose();
      waitFor([&] { return !host->presentedViewController(); }, std::chrono::seconds(60));
    } else {
      std::printf("checkout.png: the screen did not come\n");
      ++shots.failures;
    }
  }

  // The checkout whose lists came after its window showed (held 1.5 s), in the window it showed in: with the sandbox's
  // saved methods, its list scrolled down to its Pay once they came; with 12 and with 20 saved cards (the list down to
  // Pay taller than that window, and than the screen), where it then rests.
  for (const ListShot shot :
       {ListShot{"checkout-lists-late.png", 0, 1500}, ListShot{"checkout-lists-late-12.png", 12, 1500},
        ListShot{"checkout-lists-late-20.png", 20, 1500}})
    shootLists(shot);

  std::printf("first issuer page: %.0f ms from the payment call to its painted frame (gateway calls, the web "
              "engine's processes starting, the page's load)\n",
              shots.firstPageMs);
  std::printf("peak memory of the process tree: %.1f MiB\n", static_cast<double>(example::processTreeKiB("VmHWM:")) / 1024.0);
  return shots.failures == 0 ? 0 : 1;
}
