// Renders the kit's screens, as drawn by the GTK 4 / WebKitGTK display, to PNG files: run by scripts/screenshots.sh.
// Drives each flow against the in-process sandbox to the screen, saves the window, then cancels. Prints the time to
// the first painted frame and the peak memory of the process tree (this process and the web engine's helpers).
#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/flow/WebViewController.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/GtkSnapshot.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"

using namespace pelora;
using Clock = std::chrono::steady_clock;

namespace {

PLInput paymentInput(const std::string& cardNumber, int serial) {
  PLCardDetails card(cardNumber, std::string("Sandbox Tester"), std::string("123"), std::string("12"),
                     std::string("2030"), std::nullopt);
  PLPaymentOption option(std::nullopt, std::nullopt, card, std::nullopt, std::nullopt);
  return PLInput("shot-session-" + std::to_string(serial), "sandbox-merchant", "merchant.com.pelora.example",
                 "sandbox-site", "EUR", "12.34", option, std::string("example-user"), std::nullopt,
                 "shot-request-" + std::to_string(serial), std::nullopt, nullptr, nullptr, std::nullopt, std::nullopt,
                 std::nullopt, 5, 30);
}

// Peak resident memory of this process and every process below it (the web engine's helpers), in KiB.
long treePeakKiB() {
  std::map<int, int> parent;
  std::map<int, long> peak;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (dirent* e = readdir(proc)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream status(std::string("/proc/") + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) parent[pid] = std::atoi(line.c_str() + 5);
      if (line.rfind("VmHWM:", 0) == 0) peak[pid] = std::atol(line.c_str() + 6);
    }
  }
  closedir(proc);
  long total = 0;
  for (auto& [pid, kib] : peak) {
    for (int p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == getpid()) {
        total += kib;
        break;
      }
    }
  }
  return total;
}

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
  const auto& s = box->settings();
  PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, s.gatewayUrl);
  PeloraLinquo::setExtraTrustAnchorsFile(s.trustAnchorPemPath);
  for (const auto& ds : s.directoryServers)
    PeloraLinquo::addDirectoryServerRootCertificatesFile(ds.id, ds.rootCertificatePemPath);
  auto font = platform::Font::system(17);
  PeloraLinquo::setup(
      PeloraLinquo::Environment::integration,
      std::make_shared<PeloraUICustomization>(
          std::nullopt,
          std::make_shared<PeloraToolbarCustomization>("Pelora example", font, platform::Color::white(),
                                                       platform::Color::fromRGBA255(0x40, 0xC1, 0xAC)),
          std::make_shared<PeloraLabelCustomization>(font, platform::Color::black(), platform::Font::boldSystem(17),
                                                     platform::Color::black()),
          std::make_shared<PeloraTextBoxCustomization>(platform::Color::white(), font, platform::Color::black(),
                                                       platform::Color::gray(), 4, 1)));
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  auto showStart = Clock::now();
  auto host = std::make_shared<Host>("Pelora example");
  auto window = platform::showInGtkWindow(host, "Pelora example");
  auto& display = platform::GtkDisplay::shared();
  bool firstFrame = platform::waitForPaintedFrame(display.windows().front(), std::chrono::seconds(10));
  // The sandbox's start-up (key and certificate generation) is no part of the display's: it is left out.
  std::printf("first window painted: %s, %.0f ms (GTK start %.0f ms + window to first frame %.0f ms)\n",
              firstFrame ? "yes" : "no", ms(gtkReady - gtkStart) + ms(Clock::now() - showStart), ms(gtkReady - gtkStart),
              ms(Clock::now() - showStart));

  int serial = 0;
  int failures = 0;
  double firstPage = -1;
  auto webPage = [&](const std::string& file, const std::string& card, bool forceWeb, const std::string& suffix) {
    bool done = false;
    auto payStart = Clock::now();
    if (forceWeb) {
      PeloraLinquo::authenticate3d(PLViewControllerOwner(host), paymentInput(card, ++serial), nlohmann::json::object(),
                                   true, [&](auto) { done = true; });
    } else {
      PeloraLinquo::createPayment(PLViewControllerOwner(host), paymentInput(card, ++serial), nlohmann::json::object(),
                                  false, [&](auto) { done = true; });
    }
    std::shared_ptr<WebViewController> page;
    platform::runGtkUntil(
        [&] {
          auto nav = std::dynamic_pointer_cast<platform::NavigationController>(host->presentedViewController());
          page = nav ? std::dynamic_pointer_cast<WebViewController>(nav->topViewController()) : nullptr;
          if (!page || !page->webView) return false;
          auto url = page->webView->url();
          return url && url->size() >= suffix.size() && url->compare(url->size() - suffix.size(), suffix.size(), suffix) == 0 &&
                 !page->webView->isLoading();
        },
        std::chrono::seconds(20));
    if (!page) {
      std::printf("%s: the page did not come\n", file.c_str());
      ++failures;
      return;
    }
    // Loaded is not painted: the page marks two animation frames, then the window's next frame is saved.
    bool marked = false;
    page->webView->evaluateJavaScript(
        "requestAnimationFrame(() => requestAnimationFrame(() => { window.__peloraPainted = true; })); true",
        [](auto, auto) {});
    for (int i = 0; i < 50 && !marked; ++i) {
      bool answered = false;
      page->webView->evaluateJavaScript("window.__peloraPainted === true", [&](std::optional<nlohmann::json> r, auto) {
        answered = true;
        marked = r && *r == true;
      });
      platform::runGtkUntil([&] { return answered; }, std::chrono::seconds(5));
      if (!marked) platform::runGtkUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    GtkWindow* w = display.windowFor(*page);
    bool saved = w && platform::saveWindowPng(w, out + "/" + file);
    if (firstPage < 0 && saved) firstPage = ms(Clock::now() - payStart);
    std::printf("%s: %s\n", file.c_str(), saved ? "saved" : "NOT saved");
    if (!saved) ++failures;
    if (auto cancel = page->navigationItem().rightBarButtonItem) platform::UIDriver::tap(cancel);
    platform::runGtkUntil([&] { return done && !host->presentedViewController(); }, std::chrono::seconds(10));
  };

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
    display.sync();
    GtkWindow* w = display.windows().back();
    bool saved = platform::saveWindowPng(w, out + "/card-field-error.png");
    std::printf("card-field-error.png: %s\n", saved ? "saved" : "NOT saved");
    if (!saved) ++failures;
  }

  webPage("web-3ds1.png", sandbox::cardFor(sandbox::CardPath::threeDS1), false, "/acs/3ds1");
  webPage("web-forced-challenge.png", sandbox::cardFor(sandbox::CardPath::challengeText), true, "/acs/browser");

  std::printf("first issuer page: %.0f ms from the payment call to its painted frame (gateway calls, the web "
              "engine's processes starting, the page's load)\n",
              firstPage);
  std::printf("peak memory of the process tree: %.1f MiB\n", static_cast<double>(treePeakKiB()) / 1024.0);
  return failures == 0 ? 0 : 1;
}
